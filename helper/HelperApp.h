#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <string>

#include "helper/HelperOptions.h"

class IIdleSource;
class TLogger;
class THelperSession;
class THelperTray;
class TNotificationWindow;
class TRemoteActorsClientProxy;
class TServiceStatus;

// The running tray helper: the link to the service, the idle reports, the
// tray icon and the countdown window, wired together at start.
class THelperApp : public QObject {
  Q_OBJECT

 public:
  // programFolder: where the helper's executable is (for the help pages).
  THelperApp(const THelperOptions& options, std::string programFolder);
  ~THelperApp() override;

 private:
  void ReportIdle();
  void OpenNodrix();
  void OpenHelp();

  TLogger* m_Logger;
  const std::string m_ProgramFolder;
  const int m_Port;
  int m_Language = 1;
  std::unique_ptr<TNotificationWindow> m_Window;
  std::unique_ptr<THelperSession> m_Session;
  std::unique_ptr<TRemoteActorsClientProxy> m_RemoteClient;
  std::unique_ptr<IIdleSource> m_IdleSource;  // null: none of the desktop's sources answers
  QTimer m_IdleTimer;
  std::unique_ptr<TServiceStatus> m_Status;
  std::unique_ptr<THelperTray> m_Tray;
};

// "/open": the web interface when the service answers, else the local help
// page. Returns false when neither could be opened.
bool OpenWebInterface(int port, const std::string& programFolder);
