#include "service/WebActions.h"

#include "config/DataFiles.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/io/PassPhrase.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/Diagnostics.h"
#include "foundation/runtime/Exceptions.h"

namespace {

const std::vector<std::string> kBanner = {
    R"( _   _           _      _      )",
    R"(| \ | | ___   __| |_ __(_)_  __)",
    R"(|  \| |/ _ \ / _` | '__| \ \/ /)",
    R"(| |\  | (_) | (_| | |  | |>  < )",
    R"(|_| \_|\___/ \__,_|_|  |_/_/\_\)",
    R"(                               )",
    R"(        Vantiro Nodrix         )",
};

}  // namespace

TWebActionsHandler::TWebActionsHandler(const TServiceOptions& options)
    : m_Logger(TLogger::GetLogger("server", true)), m_Options(options) {
  m_Logger->SetDefaultThreadName("Nodrix-Server");
  m_Logger->info(kBanner);
  m_Logger->info("Initializing Server...");
  m_Logger->info("Build: " + TDiagnostics::GetBuildVersion());
  m_Logger->info("Operating System: " + GetOSName(false));
  m_Logger->info("CPU: " + TDiagnostics::GetCPUDetails());
  m_Logger->info("Data folder: " + m_Options.m_DataDir);
  m_Logger->info(std::string("Power actions: ") + PowerModeName(m_Options.m_PowerMode));
  m_InitStopWatch.Start();

  // Every program keys the data-file manager the same way, so each reads the
  // others' files.
  RegisterDataFiles(TFileIOManager::Instance(), m_Options.m_DataDir,
                    ResolvePassPhrase(m_Options.m_KeyFile, nullptr));
}

TWebActionsHandler::~TWebActionsHandler() {
  m_Logger->info("Stopping server");
  m_StopWatch.Stop();
  m_Logger->info("Server stopped in " + m_StopWatch.ToString());
  m_InitStopWatch.Stop();
  m_Logger->info("Total server running time: " + m_InitStopWatch.ToString());
}

void TWebActionsHandler::Start() {
  try {
    m_Logger->debug("Starting server...");
    m_Logger->debug("Server started");
    m_InitStopWatch.Stop();
    const std::string text = "==== Server started in " + m_InitStopWatch.ToString() + " ====";
    m_InitStopWatch.Reset().Start();
    const std::string rule(text.size(), '=');
    m_Logger->info(std::vector<std::string>{rule, text, rule});
  } catch (const std::exception& e) {
    m_Logger->fatal("Fatal error starting server. " + ExceptionClassName(e) + ": " + e.what());
    throw;
  }
}

void TWebActionsHandler::Stop() { m_StopWatch.Start(); }
