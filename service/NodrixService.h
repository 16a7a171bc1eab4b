#pragma once

#include <memory>

#include "service/CommandLine.h"
#include "service/WebActions.h"

class TLogger;

// The service object: what the service manager's events do. Create and
// Destroy frame the whole run; Start, Stop and Shutdown create, stop and
// free the application core. All handlers run on the service thread.
class TNodrixService {
 public:
  static constexpr const char* kServiceName = "NodrixService";
  static constexpr const char* kDisplayName = "Vantiro Nodrix";

  explicit TNodrixService(TServiceOptions options);
  ~TNodrixService();

  void ServiceCreate();
  // True when the core started; a failed start leaves no core.
  bool ServiceStart();
  void ServiceStop();
  void ServiceShutdown();
  void ServiceDestroy();

  TLogger& Logger() const { return *m_Logger; }
  bool HasCore() const { return m_WebHandler != nullptr; }
  // The port of the web interface; 0 when it is not served.
  int WebPort() const { return m_WebHandler ? m_WebHandler->WebPort() : 0; }
  // 0 without HTTPS.
  int HttpsPort() const { return m_WebHandler ? m_WebHandler->HttpsPort() : 0; }
  // Why the last start failed; empty after a good start.
  const std::string& StartError() const { return m_StartError; }

 private:
  void StopAndFreeCore();

  const TServiceOptions m_Options;
  std::unique_ptr<TWebActionsHandler> m_WebHandler;
  TLogger* m_Logger = nullptr;  // "server", shared
  std::string m_StartError;
};
