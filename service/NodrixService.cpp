/*
 * Ties the service manager's events to the application core: Start builds and starts a
 * TWebActionsHandler from the options, and Stop and Shutdown stop and free it through
 * StopAndFreeCore. ServiceCreate must run first, since Start, Shutdown and Destroy log through
 * m_Logger, null until then.
 */
#include "service/NodrixService.h"

#include "foundation/logging/Logger.h"
#include "foundation/runtime/Exceptions.h"
#include "platform/os/PlatformSystem.h"

TNodrixService::TNodrixService(TServiceOptions options) : m_Options(std::move(options)) {}

TNodrixService::~TNodrixService() = default;

void TNodrixService::ServiceCreate() {
  // Logging was set up by the program (SetUpLogging in Program.cpp).
  m_Logger = TLogger::GetLogger("server", true);
  m_Logger->info("Init service");
  m_WebHandler.reset();
}

bool TNodrixService::ServiceStart() {
  m_Logger->info("Starting service...");
  // Cleared so StartError reflects only this attempt.
  m_StartError.clear();
  try {
    m_WebHandler = std::make_unique<TWebActionsHandler>(m_Options);
    m_WebHandler->Start();
    // The start's passing buffers (the decrypted configuration, its parse)
    // go back to the system rather than stay with a service that runs for
    // months.
    ReleaseFreeMemory();
    m_Logger->info("Service started.");
    return true;
  } catch (const std::exception& e) {
    m_StartError = DescribeException(e, " - ");
    m_Logger->fatal("Unable to start service: " + m_StartError);
    m_Logger->fatal("Shutting down...");
    // A core that threw in Start is stopped and freed, so a failed start leaves HasCore false.
    if (m_WebHandler) {
      try {
        m_WebHandler->Stop();
      } catch (const std::exception& stopError) {
        m_Logger->fatal("Exception stopping service: " + DescribeException(stopError, " - "));
      }
      m_WebHandler.reset();
    }
    return false;
  }
}

void TNodrixService::StopAndFreeCore() {
  // Without a core this is a no-op, so Stop followed by Shutdown stops the core once.
  if (!m_WebHandler) {
    return;
  }
  try {
    m_WebHandler->Stop();
  } catch (const std::exception& e) {
    m_Logger->error("Exception stopping service: " + DescribeException(e, " - "));
  }
  // Freed even when Stop threw.
  m_WebHandler.reset();
}

void TNodrixService::ServiceStop() {
  StopAndFreeCore();
}

void TNodrixService::ServiceShutdown() {
  m_Logger->info("Shutting down service...");
  StopAndFreeCore();
  m_Logger->info("Service shutted down");
}

void TNodrixService::ServiceDestroy() {
  m_Logger->info("End service");
}
