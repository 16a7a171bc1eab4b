/*
 * Starts and runs the helper of the user's session. It logs the machine, turns the locale into
 * date settings and a language, then wires the notification window, the session to the service,
 * the remote actor client, a five-second idle report, the service status checks and the tray. The
 * window's buttons go to the session, and activations from the session come back to the window on
 * the user-interface thread. Status checks feed both the tray and the window. Members are made in
 * the order their callbacks and connections need, and the status checks start last.
 */
#include "helper/HelperApp.h"

#include <QDesktopServices>
#include <QLocale>
#include <QSystemTrayIcon>
#include <QUrl>
#include <cstdlib>

#include "desktop/Actors.h"
#include "desktop/RemoteActorsClient.h"
#include "foundation/i18n/DateTimeSettings.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/json/JSON.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/Diagnostics.h"
#include "foundation/runtime/Clock.h"
#include "helper/HelperPaths.h"
#include "helper/HelperSession.h"
#include "helper/HelperTray.h"
#include "helper/IdleSource.h"
#include "helper/LocaleSettings.h"
#include "helper/NotificationWindow.h"
#include "helper/ServiceAddress.h"
#include "helper/ServiceStatus.h"
#include "platform/PlatformProbes.h"

namespace {

const std::vector<std::string> kBanner = {
    R"( _   _      _                 )", R"(| | | | ___| |_ __   ___ _ __ )",
    R"(| |_| |/ _ \ | '_ \ / _ \ '__|)", R"(|  _  |  __/ | |_) |  __/ |   )",
    R"(|_| |_|\___|_| .__/ \___|_|   )", R"(             |_|             )",
};

constexpr int kIdleIntervalMs = 5000;
// How long the single status ask in OpenWebInterface waits before it falls back to the help page.
constexpr int kOpenCheckTimeoutMs = 2000;

// False when there is no local page or the desktop cannot open it.
bool OpenHelpPage(const std::string& programFolder) {
  const std::filesystem::path page = LocalHelpPage(programFolder);
  return !page.empty() &&
         QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page.string())));
}

bool OpenServiceUrl(int port) {
  const std::string url = WebInterfaceUrl(CreateSystemInfo()->GetIPv4Addresses(), port);
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

}  // namespace

THelperApp::THelperApp(const THelperOptions& options, std::string programFolder)
    : m_Logger(TLogger::GetLogger("helper", true)),
      m_ProgramFolder(std::move(programFolder)),
      m_Port(DiscoverServicePort(options)) {
  m_Logger->SetDefaultThreadName("Nodrix-Helper");
  m_Logger->info(kBanner);
  m_Logger->info("Initializing Nodrix Helper...");
  m_Logger->info("Build: " + TDiagnostics::GetBuildVersion());
  m_Logger->info("Operating System: " + GetOSName(false));
  m_Logger->info("CPU: " + TDiagnostics::GetCPUDetails());
  MarkHelperRunning(std::getenv("XDG_RUNTIME_DIR"));

  // The service formats its dates as the user does: the settings travel with
  // the start message.
  const QLocale locale;
  const std::unique_ptr<TDateTimeSettings> timeSettings = DateTimeSettingsForLocale(locale);
  const TDateTime now = TClock::System().Now();
  m_Logger->info("System time/date format: " + timeSettings->ToString());
  m_Logger->info("Current date time formatted: " + timeSettings->FormatDate(now) + " ; " +
                 timeSettings->FormatTime(now));
  TJSONObjectPtr timeSettingsJson = TJSONObject::CreateObject();
  timeSettings->SaveToJSON(*timeSettingsJson);
  m_Language = LanguageForLocale(locale);

  const TResourceManager& resources = TResourceManager::Instance();
  // These callbacks read m_Session when called, not when made, so it needs only be set, in the
  // next step, before the first press.
  m_Window = std::make_unique<TNotificationWindow>(
      resources, m_Language, [this] { m_Session->SendUserCancel(); },
      [this] { m_Session->SendUserSnooze(); });
  const std::string user = CreateSystemInfo()->GetUserName();
  // The activation is captured by value, so the queued call keeps its own copy after the session's
  // call returns.
  m_Session = std::make_unique<THelperSession>(
      TActors::Instance(), TClock::System(), user, [this](const TSwitchActivation& activation) {
        // Windows are touched on the user-interface thread only.
        QMetaObject::invokeMethod(
            m_Window.get(), [this, activation] { m_Window->ShowAction(activation); },
            Qt::QueuedConnection);
      });
  m_Logger->info("Service port: " + std::to_string(m_Port) + ", user: " + user);
  // Registered before the link polls, so that no countdown request finds
  // the names unknown and bounces back to the service.
  m_Session->RegisterActors();
  m_RemoteClient = std::make_unique<TRemoteActorsClientProxy>(TActors::Instance(), "127.0.0.1",
                                                              m_Port, "/nodrix/", user);
  // The date settings go with the start message, after the actors are registered and the client
  // exists.
  m_Session->SendStarted(*timeSettingsJson);

  // Null when no source answers; ReportIdle then sends 0.
  m_IdleSource = ChooseIdleSource(DesktopIdleSources());
  m_Logger->info("Idle time from: " +
                 (m_IdleSource ? m_IdleSource->Name() : std::string("nowhere (reported as 0)")));
  m_IdleTimer.setInterval(kIdleIntervalMs);
  connect(&m_IdleTimer, &QTimer::timeout, this, &THelperApp::ReportIdle);
  m_IdleTimer.start();

  m_Status = std::make_unique<TServiceStatus>(m_Port);
  // Made even without a tray: the icon shows once a tray host appears (the
  // session's panel may start after the helper).
  m_Tray = std::make_unique<THelperTray>(
      resources, m_Language, [this] { OpenNodrix(); }, [this] { OpenHelp(); });
  // Both connections exist before Start below, so the first check already reaches the tray and the
  // window.
  connect(m_Status.get(), &TServiceStatus::Answered, m_Tray.get(), &THelperTray::SetServiceRunning);
  // A service that stopped ended its countdown: the window must not go on.
  connect(m_Status.get(), &TServiceStatus::Checked, m_Window.get(),
          &TNotificationWindow::ServiceChecked);
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    // The balloon waits for a start with a tray.
    m_Logger->info("No system tray on this desktop yet; the icon appears when one starts.");
  } else if (TakeWelcomeFlag(
                 UserConfigFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")))) {
    m_Tray->ShowWelcome();
    m_Logger->info("Welcome balloon shown.");
  }
  m_Status->Start();
}

THelperApp::~THelperApp() {
  m_IdleTimer.stop();
  m_RemoteClient->Shutdown();
}

void THelperApp::ReportIdle() {
  // Without a source the user still counts as present, never as idle.
  const uint32_t idle = m_IdleSource ? m_IdleSource->IdleMillis().value_or(0) : 0;
  m_Session->SendIdle(idle);
}

void THelperApp::OpenNodrix() {
  // Nothing opens unless the status object reports the service online and the URL opens; either
  // failure only logs.
  if (m_Status->Online() && OpenServiceUrl(m_Port)) {
    m_Logger->info("Nodrix opened from menu");
  } else {
    m_Logger->info("Nodrix cannot be opened -- Service not running or web not started.");
  }
}

void THelperApp::OpenHelp() {
  OpenHelpPage(m_ProgramFolder);
}

// One blocking ask of up to 2 seconds. If the service does not answer or its URL cannot open, the
// local help page opens instead, so the result is false only when both fail.
bool OpenWebInterface(int port, const std::string& programFolder) {
  if (TServiceStatus::AskOnce(port, kOpenCheckTimeoutMs) && OpenServiceUrl(port)) {
    return true;
  }
  return OpenHelpPage(programFolder);
}
