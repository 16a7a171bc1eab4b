/*
 * Builds and runs the service's core. The constructor keys the data files and loads the
 * configuration, settings, date and time formats, version list and event log. It then creates the
 * mail service, switch engine, sync manager and web application in that order, because each later
 * part takes references to earlier ones. Start brings the web server, mail, helper reports, switch
 * engine, sync and MQTT into service. Stop unhooks and halts them, and the destructor frees them
 * so that no part outlives something it refers to.
 */
#include "service/WebActions.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "config/Configuration.h"
#include "config/DataFiles.h"
#include "desktop/ActorNames.h"
#include "desktop/Actors.h"
#include "desktop/DesktopService.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/eventlog/EventLogFiles.h"
#include "foundation/i18n/DateTimeSettings.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/io/FileErrors.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/io/PassPhrase.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/Diagnostics.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/misc/SystemInfo.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/NoDestructor.h"
#include "mail/MailPersistence.h"
#include "mail/MailService.h"
#include "mail/NotificationMail.h"
#include "peers/SyncManager.h"
#include "platform/PlatformNetwork.h"
#include "platform/PlatformPower.h"
#include "platform/PlatformProbes.h"
#include "platform/WakeAlarm.h"
#include "switch/ConditionEvaluators.h"
#include "switch/SwitchEngine.h"
#include "switch/SwitchSettings.h"
#include "switch/SwitchTexts.h"
#include "switch/WakeSchedule.h"
#include "twitter/TwitterClient.h"
#include "webapp/TwitterLink.h"
#include "webapp/WebApplication.h"
#include "webserver/WebServer.h"

namespace fs = std::filesystem;

// The machine's probes for the switch conditions.
struct TMachineProbes {
  // Each probe comes from a platform factory and is owned here. The condition evaluators and the
  // web application keep references to them.
  std::unique_ptr<IProcessList> m_Processes = CreateProcessList();
  std::unique_ptr<IBatteryStatus> m_Battery = CreateBatteryStatus();
  std::unique_ptr<IIcmpEcho> m_Icmp = CreateIcmpEcho();
  std::unique_ptr<IHttpProbe> m_Http = CreateHttpProbe();
  // The users an idle condition may wait for.
  std::unique_ptr<IUserAccounts> m_UserAccounts = CreateUserAccounts();
};

namespace {

// These lines are logged as one multi-line info entry when the constructor runs.
const std::vector<std::string> kBanner = {
    R"( _   _           _      _      )", R"(| \ | | ___   __| |_ __(_)_  __)",
    R"(|  \| |/ _ \ / _` | '__| \ \/ /)", R"(| |\  | (_) | (_| | |  | |>  < )",
    R"(|_| \_|\___/ \__,_|_|  |_/_/\_\)", R"(                               )",
    R"(        Vantiro Nodrix         )",
};

// The value is a JSON array of objects, each holding a version under "v" and its first start time
// under "t".
constexpr const char* kVersionListKey = "nodrix.version.list";
// A PEM file of CAs the SMTP server's certificate may chain to, besides the
// system's.
constexpr const char* kSmtpCAFileKey = "smtp.cafile";
// This is the number of times the event log code tries a file another process holds before giving
// up on it.
constexpr int kEventLogAttempts = 4;

// The value is atomic so a test can set it from any thread. It is read again before each retry
// sleep.
std::atomic<int64_t> g_EventLogRetryDelayMs{1000};

// The service's view of the desktop users, on the process's actors. Created
// with the first core and never destroyed: the actors it registers live as
// long as the process, and so do the helpers' reports.
TDesktopService& Desktop() {
  // The function-local static is built once, on the first call and safely across threads.
  // TNoDestructor keeps it from being destroyed at exit.
  static TNoDestructor<TDesktopService> desktop(TActors::Instance());
  return *desktop;
}

}  // namespace

// Only the millisecond count is stored, and it applies to every later retry in the process.
void TWebActionsHandler::SetEventLogRetryDelayForTesting(std::chrono::milliseconds delay) {
  g_EventLogRetryDelayMs = delay.count();
}

TWebActionsHandler::TWebActionsHandler(const TServiceOptions& options)
    : m_Logger(TLogger::GetLogger("server", true)),
      m_Options(options),
      m_Files(TFileIOManager::Instance()),
      m_Config(m_Files),
      m_Settings(TSettings::Instance()),
      m_PortFile(options.m_RuntimeDir, *m_Logger),
      m_HelperTimeSettings(DataFile(kHelperConfigFile), m_Files, *m_Logger) {
  m_Logger->SetDefaultThreadName("Nodrix-Server");
  m_Logger->info(kBanner);
  m_Logger->info("Initializing Server...");
  m_Logger->info("Build: " + TDiagnostics::GetBuildVersion());
  m_Logger->info("Operating System: " + GetOSName(false));
  m_Logger->info("CPU: " + TDiagnostics::GetCPUDetails());
  m_Logger->info("Data folder: " + m_Options.m_DataDir);
  m_Logger->info(std::string("Power actions: ") + PowerModeName(m_Options.m_PowerMode));
  // This stopwatch measures initialisation. Start stops it, logs the time and restarts it, and the
  // destructor reports it as the total running time.
  m_InitStopWatch.Start();

  // Every program keys the data-file manager the same way, so each reads the
  // others' files.
  RegisterDataFiles(m_Files, m_Options.m_DataDir, ResolvePassPhrase(m_Options.m_KeyFile, nullptr));
  LoadConfigurationFile();
  // The settings are read from the configuration just loaded, or from an empty store when it was
  // missing or set aside.
  m_Settings.LoadFromConfiguration(m_Config);
  // United States formats are the fallback. LoadTimeSettings replaces them when the helper config
  // holds formats.
  m_TimeSettings = TDateTimeSettings::CreateUnitedStates();
  LoadTimeSettings();
  UpdateVersionList();
  InitEventLog();
  CreateMailService();
  CreateSwitchEngine();
  CreateSyncManager();
  CreateWebServer();
}

// The web application is released before the web server it was built on. The switch engine goes
// before the event log it keeps a pointer to.
TWebActionsHandler::~TWebActionsHandler() {
  m_Logger->info("Stopping server");
  m_WebApplication.reset();
  if (m_WebServer) {
    m_Logger->info("Free HTTP server");
    m_WebServer.reset();
  }
  if (m_SwitchEngine) {
    m_Logger->info("Free Switch Engine");
    m_SwitchEngine.reset();
  }
  m_EventLog.reset();
  // m_StopWatch was started in Stop, so this covers the time from the stop request to the end of
  // destruction.
  m_StopWatch.Stop();
  m_Logger->info("Server stopped in " + m_StopWatch.ToString());
  m_InitStopWatch.Stop();
  m_Logger->info("Total server running time: " + m_InitStopWatch.ToString());
}

// Any exception is logged as fatal and then rethrown, so the caller sees the start fail.
void TWebActionsHandler::Start() {
  try {
    m_Logger->debug("Starting server...");
    m_Logger->debug("Starting web server");
    m_WebApplication->InitWebServer();
    m_WebApplication->InitAdminUser();
    // A served port of 0 means no web interface, and then no port file is written.
    if (WebPort() > 0) {
      m_PortFile.Write(WebPort());
    }
    m_Logger->debug("Init email");
    InitMail();
    // Registers the actors through which the helpers report their users.
    Desktop().SetOnTimeSettings([this](const std::string& userId, const TJSONObject& settings) {
      m_HelperTimeSettings.Store(userId, settings);
    });
    // Mail is started before the switch engine, which can send activation notices through
    // m_Notifier to the mail service.
    m_SwitchEngine->Start();
    m_WebApplication->InitTwitterAccount();
    m_WebApplication->StartSync();
    m_WebApplication->StartMqtt();
    m_Logger->debug("Server started");
    m_InitStopWatch.Stop();
    const std::string text = "==== Server started in " + m_InitStopWatch.ToString() + " ====";
    m_InitStopWatch.Reset().Start();
    // The rule is as long as the text, so a 40-character line gets 40 '=' above and below it.
    const std::string rule(text.size(), '=');
    m_Logger->info(std::vector<std::string>{rule, text, rule});
  } catch (const std::exception& e) {
    m_Logger->fatal("Fatal error starting server. " + DescribeException(e));
    throw;
  }
}

void TWebActionsHandler::Stop() {
  m_StopWatch.Start();
  // Written first: should a part hang, the stop is on record all the same.
  m_EventLog->Log(
      m_EventLog->New("log-event.stopped", TLogCategory::lcApp, TLogSeverityLevel::slNormal));
  // Helpers that start from now on find no service.
  m_PortFile.Remove();
  // The desktop service is never destroyed, and this callback captures this. Clearing it keeps
  // helper reports from reaching a handler that is going away.
  Desktop().SetOnTimeSettings(nullptr);
  if (m_WebApplication) {
    m_WebApplication->Stop();
  }
  if (m_SyncManager) {
    m_SyncManager->Shutdown();
  }
  if (m_SwitchEngine) {
    m_SwitchEngine->Stop();
  }
}

// This builds the chain the engine acts through. The wake alarm file feeds the wake schedule,
// which wraps the power backend for the power mode. The probes, the Twitter link and the
// evaluators supply the switch conditions.
void TWebActionsHandler::CreateSwitchEngine() {
  TLogger& switchLogger = *TLogger::GetLogger("switch", true);
  // A dry run writes only an alarm file named in nodrix.cfg, never the real clock's.
  m_WakeAlarm = std::make_unique<TWakeAlarmFile>(
      WakeAlarmPath(m_Config.GetValueString(TWakeUpSchedule::kAlarmPathKey, ""),
                    m_Options.m_PowerMode),
      switchLogger);
  m_WakeUp = std::make_unique<TWakeUpSchedule>(m_Config, DataFile(kMainConfigFile), *m_WakeAlarm);
  m_Power = std::make_unique<TWakeUpPowerBackend>(
      CreatePowerBackend(m_Options.m_PowerMode, m_Options.m_DataDir, switchLogger), *m_WakeUp);
  m_Probes = std::make_unique<TMachineProbes>();
  m_Twitter = std::make_unique<TTwitterLink>(TTwitterSettings::FromConfiguration(m_Config));
  // The evaluators keep references to the probes and the Twitter link, so those must stay alive as
  // long as the evaluators. The two /proc paths can be overridden in nodrix.cfg.
  m_Evaluators = std::make_unique<TConditionEvaluators>(
      TConditionProbes{
          *m_Probes->m_Processes, *m_Probes->m_Battery, *m_Probes->m_Icmp, *m_Probes->m_Http,
          [](uint32_t idleMilliseconds) { return Desktop().UsersIdleTimeFor(idleMilliseconds); },
          [](const std::string& user, uint32_t idleMilliseconds) {
            return Desktop().UserIdleTimeFor(user, idleMilliseconds);
          },
          [&twitter = *m_Twitter](const TSwitchConditionTweet& condition) {
            return twitter.ReadTweets(condition);
          },
          m_Config.GetValueString(TConditionProbes::kProcStatPathKey, "/proc/stat"),
          m_Config.GetValueString(TConditionProbes::kProcNetDevPathKey, "/proc/net/dev")},
      TDiagnostics::GetBuildVersion());
  TSwitchEngineLinks links;
  links.m_Evaluate = m_Evaluators->AsEvaluator();
  // m_Notifier is looked up through this when a switch fires. It already exists because
  // CreateMailService runs first.
  links.m_SendNotification = [this](const TProgrammedSwitch& activated) {
    m_Notifier->Notify(activated);
  };
  links.m_AnnounceActivation = [](TJSONObjectPtr payload) {
    TActors::Instance().Send(TActorNames::SwitchActivated, std::move(payload));
  };
  // The lambda keeps a reference to the lock object, which stays owned by m_InhibitorLocks.
  m_InhibitorLocks = CreateInhibitorLocks(switchLogger);
  links.m_BlockingLocks = [&locks = *m_InhibitorLocks](TPowerKind kind) {
    return locks.BlockingLocks(kind);
  };
  links.m_IdleMinutes = [](const std::string& user) { return Desktop().IdleMinutes(user); };
  links.m_LoadMinutes = [&evaluators = *m_Evaluators](const TSwitchConditionLoad& condition) {
    return evaluators.LoadMinutesSoFar(condition);
  };
  m_SwitchEngine = std::make_unique<TSwitchEngine>(m_Config, DataFile(kMainConfigFile), m_Settings,
                                                   *m_Power, std::move(links));
  // The event log already exists here, because InitEventLog runs before this in the constructor.
  m_SwitchEngine->SetEventLog(m_EventLog.get());
}

// The peer network; it runs only while a synchronisation flag is on.
void TWebActionsHandler::CreateSyncManager() {
  // The system info object lives only for this call, and its host name is read once, now.
  std::unique_ptr<ISystemInfo> system = CreateSystemInfo();
  TPeerDiscoveryLinks discovery{
      *TLogger::GetLogger("p2p", true),
      TClock::System(),
      system->GetHostName(),
      LocalIPv4Addresses,
      [] { return CreateMulticastReceiver(TPeerDiscovery::kGroup, TPeerDiscovery::kPort); },
      [] {
        return CreateMulticastSender(TPeerDiscovery::kGroup, TPeerDiscovery::kPort,
                                     TPeerDiscovery::kTimeToLive);
      }};
  TSyncManagerLinks links{*m_Logger, std::move(discovery), m_Options.m_DataDir, m_Files};
  // Lets a test of the explorer see it at work without waiting two minutes.
  if (const char* delay = std::getenv("NODRIX_SYNC_EXPLORER_DELAY_MS")) {
    // atoll gives 0 for text that is not a number, so a bad value means no first delay. For
    // example, "500" gives 500 ms.
    links.m_ExplorerFirstDelay = std::chrono::milliseconds(std::atoll(delay));
  }
  m_SyncManager = std::make_unique<TSyncManager>(std::move(links));
  // These callbacks use m_WebApplication, which CreateWebServer creates after this. The sync
  // manager starts only through StartSync in Start, so the application exists by then.
  m_SyncManager->m_OnSettingsReceived = [this](const TSettings& settings, const TSyncPeer& from) {
    m_WebApplication->SettingsReceived(settings, from.m_Host, from.m_Ip);
  };
  m_SyncManager->m_OnSwitchesReceived = [this](const TProgrammedSwitchList& switches,
                                               const TSyncPeer& from) {
    m_WebApplication->SwitchesReceived(switches, from);
  };
  m_SyncManager->m_OnPeerFound = [this](const TSyncPeer& peer) {
    m_WebApplication->PeerFound(peer);
  };
  // Empty MAC addresses are skipped, and an address shared by two interfaces is listed once, in
  // the order of its first appearance.
  m_SyncManager->m_MacAddresses = [] {
    std::vector<std::string> macs;
    for (const TNetworkInterface& item : LocalNetworkInterfaces()) {
      if (!item.m_MacAddress.empty() &&
          std::find(macs.begin(), macs.end(), item.m_MacAddress) == macs.end()) {
        macs.push_back(item.m_MacAddress);
      }
    }
    return macs;
  };
  m_SyncManager->SetCurrentVersion(TDiagnostics::GetBuildVersion());
  m_SyncManager->LoadFromFile();
}

// The SMTP values are read from the settings at every send, so a saved
// change applies to the next one.
void TWebActionsHandler::CreateMailService() {
  // m_System is created here and used later by WebAddress, the notifier and CreateWebServer.
  m_System = CreateSystemInfo();
  m_MailService = std::make_unique<TMailService>([this] {
    const TSettingsValues values = m_Settings.GetValues();
    return TSmtpAccount{values.m_SmtpServer,   values.m_SmtpServerPort,
                        values.m_SmtpUsername, values.m_SmtpPassword,
                        values.m_SmtpSSL,      m_Config.GetValueString(kSmtpCAFileKey, "")};
  });
  // The texts use m_TimeSettings, which LoadTimeSettings has already filled.
  m_MailSwitchTexts = std::make_unique<TSwitchTexts>(TResourceManager::Instance(), *m_TimeSettings);
  m_Notifier = std::make_unique<TSwitchNotifier>(
      *m_MailService, m_Settings,
      TMailTexts{TResourceManager::Instance(), *m_MailSwitchTexts, *m_TimeSettings},
      [this] { return m_System->GetHostName(); }, [this] { return WebAddress(); });
}

// The messages left in the queue folder by an earlier run are queued again.
void TWebActionsHandler::InitMail() {
  // The persistence is set before Start, so the start can find the folder's earlier messages.
  m_MailService->SetPersistence(
      std::make_unique<TMailPersistenceFile>(DataFile(kMailQueueFolder), m_Files));
  m_MailService->Start();
}

// The e-mails link to HTTPS while it is served.
std::string TWebActionsHandler::WebAddress() const {
  const std::vector<std::string> addresses = m_System->GetIPv4Addresses();
  const std::string host = addresses.empty() ? m_System->GetHostName() : addresses.front();
  if (const int httpsPort = HttpsPort(); httpsPort > 0) {
    return WebInterfaceAddress(host, httpsPort, true);
  }
  // Without HTTPS, the port comes from the configured start port, or kDefaultPort, rather than
  // from the served port.
  return WebInterfaceAddress(
      host, m_Config.GetValueInt64("web.server.start.port", TWebApplication::kDefaultPort));
}

int TWebActionsHandler::WebPort() const {
  // The result is 0 while no web application exists, and callers treat 0 as no port.
  return m_WebApplication ? m_WebApplication->ServedPort() : 0;
}

int TWebActionsHandler::HttpsPort() const {
  return m_WebApplication ? m_WebApplication->ServedHttpsPort() : 0;
}

// The web server and the application on it; Start configures and starts
// them.
void TWebActionsHandler::CreateWebServer() {
  // This is created last because its links take references to the event log, switch engine, power
  // backend, wake schedule, sync manager, probes and m_System.
  m_WebServer = std::make_unique<TWebServer>(TResourceManager::Instance());
  m_WebApplication = std::make_unique<TWebApplication>(
      *m_WebServer, TWebApplicationLinks{m_Config,
                                         DataFile(kMainConfigFile),
                                         m_Options.m_DataDir,
                                         m_Files,
                                         m_Options.m_WebDir,
                                         m_Settings,
                                         *m_EventLog,
                                         *m_SwitchEngine,
                                         *m_Power,
                                         *m_WakeUp,
                                         TResourceManager::Instance(),
                                         TActors::Instance(),
                                         *m_Logger,
                                         TDiagnostics::GetBuildVersion(),
                                         m_System->GetHostName(),
                                         GetOSName(false),
                                         [] { return Desktop().UsersLoggedIn(); },
                                         QueryUptime,
                                         TClock::System(),
                                         "SwitchActions",
                                         TManualPowerDelays(),
                                         [&battery = *m_Probes->m_Battery] {
                                           return battery.GetBatteryLevel();
                                         },
                                         *m_Probes->m_UserAccounts,
                                         [this] { return WebAddress(); },
                                         m_Twitter.get(),
                                         *m_SyncManager,
                                         {m_System->GetFullyQualifiedHostName()},
                                         [this] { return m_System->GetAllAddresses(); },
                                         {},
                                         [](const std::string& user) {
                                           return Desktop().IdleMinutes(user);
                                         }});
}

// An existing file that loads is kept. One that fails is set aside and the store emptied, and an
// exception from setting it aside fails the constructor. A missing file is created empty, and
// failing to save it is only logged.
void TWebActionsHandler::LoadConfigurationFile() {
  const std::string path = DataFile(kMainConfigFile);
  if (fs::exists(path)) {
    if (const TResult<void> loaded = m_Config.LoadFromFile(path)) {
      m_Logger->debug("Configuration loaded.");
    } else {
      m_Logger->warn("Could not load configuartion: " + loaded.error().Text());
      SetAsideUnreadableConfiguration(path);
      // The store is emptied so that nothing from the failed load stays in it.
      m_Config.Clear();
    }
    return;
  }
  m_Logger->info("Configuration file not found. Creating file...");
  m_Config.Clear();
  try {
    m_Config.SaveToFile(path);
  } catch (const std::exception& e) {
    m_Logger->error("Could not create configuration file: " + DescribeException(e, " - "));
  }
}

// The service goes on with an empty store and saves it soon (the version
// list), so a file it cannot read (another key, damage) is first moved aside
// where an administrator can recover it. Should that fail, the start fails:
// nothing may overwrite the file.
void TWebActionsHandler::SetAsideUnreadableConfiguration(const std::string& path) {
  // Hyphens and colons are removed from the stamp, so the file name holds no colons.
  std::string stamp = FormatISODateTime(TClock::System().Now());
  std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
  const std::string base = path + ".unreadable-" + stamp;
  std::string aside = base;
  // The first free name is taken. If the stamped name exists, "-2" is appended, then "-3", and so
  // on.
  for (int n = 2; fs::exists(aside); ++n) {
    aside = base + "-" + std::to_string(n);
  }
  std::error_code error;
  // The error_code overload of rename does not throw, so a failure is turned into an EFileError
  // here.
  fs::rename(path, aside, error);
  if (error) {
    throw EFileError("Could not move the unreadable configuration aside: " + error.message());
  }
  m_Logger->warn("The unreadable configuration was kept as " + aside);
}

// The helper writes the user's date and time formats into helper.cfg.
void TWebActionsHandler::LoadTimeSettings() {
  // When the file is missing, unreadable or has no formats key, the United States defaults stay in
  // place.
  const std::string path = DataFile(kHelperConfigFile);
  if (!fs::exists(path)) {
    m_Logger->info("Could not find helper config. Using default date time settings.");
  } else {
    try {
      TConfigurationFile helperConfig(m_Files);
      if (const TResult<void> loaded = helperConfig.LoadFromFile(path); !loaded) {
        m_Logger->warn("Unable to load helper config. " + loaded.error().Text());
      } else if (TJSONObjectPtr settings = helperConfig.GetValueJSON(kHelperTimeSettingsKey)) {
        m_TimeSettings->LoadFromJSON(*settings);
        m_Logger->info("Date time settings loaded from helper config.");
      }
    } catch (const std::exception& e) {
      m_Logger->warn("Unable to load helper config. " + DescribeException(e));
    }
  }
  m_Logger->info("Current Date/Time settings: " + m_TimeSettings->ToString());
}

// Every version that ever started with this configuration, oldest first.
void TWebActionsHandler::UpdateVersionList() {
  const std::string version = TDiagnostics::GetBuildVersion();
  TJSONObjectPtr versions = m_Config.GetValueJSON(kVersionListKey);
  if (versions && !versions->IsArray()) {
    m_Logger->warn("Invalid versions: " + versions->Serialize());
    versions.reset();
  }
  if (!versions) {
    versions = TJSONObject::CreateArray();
  }
  // Array items that are not objects, or that have no matching "v", are passed over.
  for (int i = 0; i < versions->Count(); ++i) {
    const TJSONObject& item = versions->GetArrayItem(i);
    if (item.IsObject() && item.GetValueString("v", "") == version) {
      m_Logger->info("Versions: " + versions->Serialize());
      // A version already in the list writes nothing, so the file is saved only on the first start
      // of a new version.
      return;
    }
  }
  auto entry = TJSONObject::CreateObject();
  entry->SetValueString("v", version);
  entry->SetValueString("t", FormatISODateTime(TClock::System().Now()));
  versions->AddArrayItem(std::move(entry));
  m_Logger->info("Versions: " + versions->Serialize());
  m_Config.SetValueJSON(kVersionListKey, std::move(versions));
  m_Config.SaveToFile(DataFile(kMainConfigFile));
}

void TWebActionsHandler::InitEventLog() {
  m_EventLog = std::make_unique<TEventLog>();
  m_EventLog->SetLogger(m_Logger);
  const std::string mainPath = DataFile(kEventLogFile);
  // Rolled files are read before the main file. A rolled file that cannot be opened is skipped and
  // does not stop the main file.
  for (const std::string& rolled : ListRolledEventLogFiles(mainPath)) {
    LoadEventLogFile(rolled, false);
  }
  LoadEventLogFile(mainPath, true);
  // This runs after LoadEventLogFile has set the main path, or has disabled the log.
  m_EventLog->InitialRollFile();
  m_EventLog->Log(
      m_EventLog->New("log-event.started", TLogCategory::lcApp, TLogSeverityLevel::slNormal));
}

// A file another process holds is tried four times, a second apart; then the
// main file is given up (the log works in memory only) or a rolled file
// skipped. A file whose content is rejected fails the start.
void TWebActionsHandler::LoadEventLogFile(const std::string& path, bool mainFile) {
  m_Logger->debug("[main] Loading event log " + path + " ...");
  // A success ends the loop. A held file, EFOpenError, is tried again, and any other exception is
  // rethrown at once.
  for (int attempt = 1; attempt <= kEventLogAttempts; ++attempt) {
    try {
      // A missing file is not an error: the main path is still set, so new events are written
      // there.
      if (fs::exists(path)) {
        m_EventLog->LoadFromFile(path);
      }
      if (mainFile) {
        m_EventLog->SetFilePath(path);
      }
      break;
    } catch (const EFOpenError& e) {
      m_Logger->warn("[main] Error loading event log " + path + ": " + DescribeException(e));
      const bool givingUp = attempt == kEventLogAttempts;
      // After the fourth failure the main file is given up and the log works in memory only, while
      // a rolled file is only skipped.
      if (givingUp && mainFile) {
        m_EventLog->Disable();
      } else if (givingUp) {
        m_Logger->warn("[main] Error loading event log, skipping file: " + path);
      }
      m_Logger->warn("[main] Retrying(" + std::to_string(attempt) + ")... ");
      std::this_thread::sleep_for(std::chrono::milliseconds(g_EventLogRetryDelayMs.load()));
    } catch (const std::exception& e) {
      m_Logger->error("[main] Error loading event log " + path + ": " + DescribeException(e));
      throw;
    }
  }
  m_Logger->debug("[main] Event log loaded " + path);
}
