/*
 * Builds the service's browser interface on a given web server. The constructor creates every
 * page, API and link object from the links and wires them together with references and callbacks.
 * InitWebServer then configures the server and the "nodrix" context, registers the actions, starts
 * listening (and HTTPS) and records the outcome in the configuration. The later entry points
 * forward to the objects built here, and every change of the switch list goes on to the
 * synchronisation page and the Twitter link. Stop tears these down in a fixed order, and the
 * destructor runs it.
 */
#include "webapp/WebApplication.h"

#include <algorithm>
#include <cstdlib>

#include "config/Configuration.h"
#include "config/DataFiles.h"
#include "desktop/ActorBinding.h"
#include "desktop/ActorNames.h"
#include "desktop/Actors.h"
#include "desktop/RemoteActors.h"
#include "desktop/RemoteActorsServer.h"
#include "foundation/crypt/TlsCertificate.h"
#include "foundation/i18n/LanguageTimeSettings.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/Exceptions.h"
#include "mqtt/MqttClient.h"
#include "peers/PeerDiscovery.h"
#include "peers/SyncManager.h"
#include "platform/PlatformProbes.h"
#include "switch/SwitchConditions.h"
#include "switch/SwitchSettings.h"
#include "switch/SwitchTexts.h"
#include "webapp/AdminAccount.h"
#include "webapp/ComputerState.h"
#include "webapp/DashboardActions.h"
#include "webapp/EditorActions.h"
#include "webapp/FailedLoginEvents.h"
#include "webapp/HttpsRedirectFilter.h"
#include "webapp/HttpsSetup.h"
#include "webapp/LanguageChoice.h"
#include "webapp/LogActions.h"
#include "webapp/LoginActions.h"
#include "webapp/LoginThrottle.h"
#include "webapp/MailActions.h"
#include "webapp/ManualPowerActions.h"
#include "webapp/MqttLink.h"
#include "webapp/OwnHostNames.h"
#include "webapp/PagePreparation.h"
#include "webapp/PeerActions.h"
#include "webapp/RecoveryCode.h"
#include "webapp/ResourcesScript.h"
#include "webapp/SameOriginFilter.h"
#include "webapp/SettingsActions.h"
#include "webapp/SwitchChanges.h"
#include "webapp/SyncActions.h"
#include "webapp/TwitterActions.h"
#include "webapp/TwitterLink.h"
#include "webapp/WakeOnLanActions.h"
#include "webapp/WakeScheduleActions.h"
#include "webapp/api/ApiTokens.h"
#include "webapp/api/JsonApi.h"
#include "webserver/HttpFilters.h"
#include "webserver/HttpResponse.h"
#include "webserver/PageContext.h"
#include "webserver/PersistentSession.h"
#include "webserver/WebServer.h"

namespace {

// The application context's name: ConfigureServer creates the context under it, while
// RegisterActions, the login registration and the helpers' link all look it up by it, so these
// must agree.
constexpr const char* kContext = "nodrix";
// Used as the default page of the server's default context and as the authentication page, and
// "/nodrix" without a slash is redirected here.
constexpr const char* kLoginPage = "/nodrix/login.do";
// Idle sessions end after 900 seconds, that is fifteen minutes.
constexpr int kSessionTimeoutSeconds = 900;
// One day (24 × 3600 = 86 400 seconds), handed to the caching response filter.
constexpr int kCacheMaxAgeSeconds = 86'400;
// Smallest gap between two answers to helper pings; a ping inside the gap is still logged but gets
// no answer.
constexpr int64_t kPingAnswerEveryMs = 1000;

// Control characters (line breaks) of outside text as "?", so that it
// cannot forge log lines.
std::string OneLine(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }, '?');
  return text;
}

}  // namespace

// The construction order follows the references: an object handed over by reference (*m_PageTimes,
// *m_Texts, *m_PowerActions and so on) must already exist. Callbacks that read m_SyncPage or
// m_WakeOnLan dereference the member only when called, so those members need only exist by then.
TWebApplication::TWebApplication(TWebServer& server, TWebApplicationLinks links)
    : m_Server(server), m_Links(std::move(links)) {
  m_Admin = std::make_unique<TAdminAccount>();
  // The primary name comes first, then the further names. Together with the aliases loaded next,
  // these are the host names that m_OwnHost knows this computer by.
  std::vector<std::string> hostNames{m_Links.m_ComputerName};
  hostNames.insert(hostNames.end(), m_Links.m_OtherHostNames.begin(),
                   m_Links.m_OtherHostNames.end());
  m_OwnHost = std::make_unique<TOwnHostNames>(hostNames, m_Links.m_LocalAddresses, m_Links.m_Clock);
  // The aliases are read once, here. CertificateNames later takes them through Aliases().
  m_OwnHost->LoadAliases(m_Links.m_Config);
  m_PageTimes = std::make_unique<TLanguageTimeSettings>(m_Links.m_Resources);
  m_Language = std::make_unique<TLanguageChoice>(m_Server, m_Links.m_Config, m_Links.m_ConfigPath,
                                                 m_Links.m_Resources);
  m_Pages = std::make_unique<TPagePreparation>(m_Links.m_Version, m_Links.m_ComputerName,
                                               m_Links.m_Power.Mode(), m_Links.m_Resources);
  m_Https = std::make_unique<THttpsSetup>(m_Links.m_Config, m_Links.m_DataDir, m_Links.m_Logger,
                                          m_Links.m_Clock);
  m_Avatar = std::make_unique<TAvatar>(m_Links.m_Config, m_Links.m_ConfigPath, m_Links.m_Settings);
  m_Texts = std::make_unique<TSwitchTexts>(m_Links.m_Resources, *m_PageTimes);
  TActorSystem& actors = m_Links.m_Actors;
  // Each manual power action is reported to the helpers by sending its JSON payload to the
  // ManualAction actor. The lambda keeps a reference to the actor system, which the links require
  // to outlive the application.
  m_PowerActions = std::make_unique<TManualPowerActions>(
      TManualPowerLinks{m_Links.m_Power, m_Links.m_Settings, m_Links.m_Engine, m_Links.m_EventLog,
                        m_Links.m_Logger, m_Links.m_Clock,
                        [&actors](TJSONObjectPtr payload) {
                          actors.Send(TActorNames::ManualAction, std::move(payload));
                        }},
      m_Links.m_PowerActionsExecutor, m_Links.m_PowerDelays);
  // Without a Twitter link in the links, one is built from the configuration and owned here.
  if (m_Links.m_Twitter == nullptr) {
    m_OwnTwitter =
        std::make_unique<TTwitterLink>(TTwitterSettings::FromConfiguration(m_Links.m_Config));
  }
  // m_Twitter points to the link that exists, so it is not null from here on, and every user below
  // shares that one link.
  m_Twitter = m_Links.m_Twitter ? m_Links.m_Twitter : m_OwnTwitter.get();
  m_SwitchChanges = std::make_unique<TSwitchChanges>(
      TSwitchChangesLinks{m_Links.m_Engine, m_Links.m_Settings, m_Links.m_EventLog,
                          m_Links.m_Resources, *m_PageTimes, m_Links.m_UserAccounts,
                          [twitter = m_Twitter](const TSwitchConditionTweet& condition) {
                            return twitter->VerifyCredentials(condition);
                          },
                          m_Twitter, [this] { SwitchesChanged(); }});
  m_WakeSchedule = std::make_unique<TWakeScheduleActions>(TWakeScheduleLinks{
      m_Links.m_WakeUp, m_Links.m_EventLog, m_Links.m_Resources, *m_PageTimes, *m_Texts});
  m_Dashboard = std::make_unique<TDashboardActions>(TDashboardLinks{
      m_Links.m_Engine, *m_PowerActions, m_Links.m_EventLog, m_Links.m_Resources, *m_PageTimes,
      *m_Texts, m_Links.m_Settings, *m_Pages, *m_Avatar, m_Links.m_Logger, m_Links.m_OSName,
      m_Links.m_LoggedOnUsers, m_Links.m_Uptime, *m_SwitchChanges,
      [this](int language) { return m_SyncPage->ComputerList(language); }, *m_WakeSchedule,
      m_Links.m_Clock});
  m_FailedLogins = std::make_unique<TFailedLoginEvents>(m_Links.m_EventLog, m_Links.m_Clock);
  m_Throttle = std::make_unique<TLoginThrottle>(m_Links.m_Clock);
  m_Log = std::make_unique<TLogActions>(
      m_Links.m_EventLog, m_Links.m_Config, m_Links.m_ConfigPath, m_Links.m_Resources, *m_PageTimes,
      *m_Pages, [this] { m_FailedLogins->WriteDue(); }, m_Links.m_Clock);
  m_ApiTokens = std::make_unique<TApiTokens>(m_Links.m_DataDir, m_Links.m_Files, m_Links.m_Logger,
                                             m_Links.m_Clock);
  m_WakeOnLan = std::make_unique<TWakeOnLanActions>(TWakeOnLanActionsLinks{
      m_Links.m_Sync, m_Links.m_Config, m_Links.m_ConfigPath, m_Links.m_EventLog,
      m_Links.m_Resources, m_Links.m_Logger, m_Links.m_WakeOnLan});
  m_Api = std::make_unique<TJsonApi>(
      TJsonApiLinks{m_Links.m_Engine, *m_SwitchChanges, *m_PowerActions, m_Links.m_Settings, *m_Log,
                    *m_Texts, *m_ApiTokens, *m_Throttle, m_Links.m_Power, m_Links.m_Resources,
                    m_Links.m_Logger, m_Links.m_Version, m_Links.m_ComputerName, m_Links.m_Uptime,
                    [this] { return m_SyncPage->Computers(); },
                    [this](const std::string& target, const std::string& origin) {
                      return m_WakeOnLan->Wake(target, origin);
                    },
                    *m_WakeSchedule, m_Links.m_Clock});
  m_SyncPage = std::make_unique<TSyncActions>(
      TSyncActionsLinks{m_Links.m_Sync, m_Links.m_Settings, m_Links.m_Engine, m_Links.m_EventLog,
                        m_Links.m_Config, m_Links.m_ConfigPath, m_Links.m_Resources, *m_Log,
                        *m_Texts, m_Links.m_Version, m_Links.m_Clock});
  m_TwitterActions = std::make_unique<TTwitterActions>(*m_Twitter, m_Links.m_Resources);
  m_Editor = std::make_unique<TEditorActions>(
      TEditorLinks{m_Links.m_Engine, m_Links.m_Settings, *m_SwitchChanges, m_Links.m_Resources,
                   *m_PageTimes, *m_Pages,
                   [level = m_Links.m_BatteryLevel] {
                     // True only when a battery function is linked and it reports a level other
                     // than kNoBattery. An empty function counts as no battery.
                     return level && level() != IBatteryStatus::kNoBattery;
                   },
                   m_Twitter});
  m_Mqtt = std::make_unique<TMqttLink>(TMqttLinkLinks{
      m_Links.m_Config, m_Links.m_Engine, *m_PowerActions, m_Links.m_Settings, m_Links.m_Power,
      m_Links.m_EventLog, *TLogger::GetLogger("mqtt", true),
      [this] {
        // The device is built anew on each call, so a peer id that StartMqtt prepares later is
        // picked up.
        return TMqttDevice{m_Links.m_Sync.OwnPeerId(), m_Links.m_ComputerName, m_Links.m_Version};
      },
      m_Links.m_LoggedOnUsers,
      m_Links.m_IdleMinutes ? m_Links.m_IdleMinutes
                            : [](const std::string&) { return std::optional<int64_t>(); },
      m_Links.m_BatteryLevel ? m_Links.m_BatteryLevel : [] { return IBatteryStatus::kNoBattery; },
      m_Links.m_NewMqttConnection ? m_Links.m_NewMqttConnection
                                  : [](TMqttEvents events) -> std::unique_ptr<IMqttConnection> {
        return std::make_unique<TMqttClient>(std::move(events));
      },
      m_Links.m_Clock});
  // The settings page takes references to most objects above (sync page, host names, language,
  // HTTPS, MQTT), so it must come after all of them.
  m_SettingsPage = std::make_unique<TSettingsActions>(
      m_Server, TSettingsLinks{m_Links.m_Settings, m_Links.m_Config, m_Links.m_ConfigPath, *m_Admin,
                               *m_Avatar, m_Links.m_EventLog, m_Links.m_Resources, *m_Pages,
                               m_Twitter, *m_SyncPage, *m_OwnHost, *m_Language, *m_Https,
                               *m_Mqtt});
  // resources.js is assembled from the page objects. The sync status again comes through a
  // callback into m_SyncPage.
  m_ResourcesScript = std::make_unique<TResourcesScript>(
      *m_Pages, *m_Dashboard, *m_Log, *m_Editor, *m_SettingsPage,
      [this](int language) { return m_SyncPage->SyncStatus(language); });
  m_Mail = std::make_unique<TMailActions>(m_Links.m_Config, m_Links.m_Settings, m_Links.m_Resources,
                                          m_Links.m_WebAddress);
  m_PeerActions = std::make_unique<TPeerActions>(
      TPeerActionsLinks{m_Links.m_Sync, *m_PowerActions, m_Links.m_Settings, m_Links.m_EventLog,
                        m_Links.m_Resources, m_Links.m_Logger});
}

// The actions use the members: no request may run while they go.
TWebApplication::~TWebApplication() {
  // Stop dereferences m_ApiTokens, m_Mqtt, m_PowerActions and m_FailedLogins without checking
  // them. The constructor always sets these, even when InitWebServer never ran.
  Stop();
}

void TWebApplication::InitWebServer() {
  TLogger& logger = m_Links.m_Logger;
  // Any std::exception from these steps is logged with its description and ends the sequence at
  // that point. If ConfigureServer throws, for example, no action is registered, the server does
  // not start and no startup status is recorded.
  try {
    logger.debug("Initializing web server...");
    // Must run first: it creates the "nodrix" context that RegisterActions and the login
    // registration dereference through GetAppContext.
    ConfigureServer();
    logger.debug("Web server registering actions");
    RegisterActions();
    // The helpers' link answers in the "nodrix" context. Its paths _r.do and _s.do are on the list
    // of pages that need no log-in.
    m_RemoteActors = std::make_unique<TRemoteActorsServerProxy>(
        m_Links.m_Actors, m_Server, kContext, TRemoteActors::kReceiveAction,
        TRemoteActors::kSendAction);
    // The recovery code is new at every start and after every use.
    m_Recovery = std::make_unique<TRecoveryCode>(m_Links.m_DataDir);
    m_Login =
        std::make_unique<TLoginActions>(*m_Admin, *m_Recovery, *m_Avatar, *m_Pages, *m_FailedLogins,
                                        *m_Throttle, logger, m_Links.m_DataDir, m_Links.m_Clock);
    // The login actions are built and registered only here, so m_Login and m_Recovery stay null
    // when an earlier step fails.
    m_Login->Register(m_Server, *m_Server.GetAppContext(kContext));
    logger.debug("Web server opening connection...");
    StartListening();
    if (m_Server.IsActive()) {
      // HTTPS starts only once the plain server listens, with a certificate for the names
      // CertificateNames collects.
      m_Https->Start(m_Server, CertificateNames());
    }
    logger.debug("Web server: updating startup status");
    // Runs after the listening attempt, so the port recorded is the one actually bound, which may
    // differ from "server.port".
    RecordStartupStatus();
    if (m_Server.IsActive()) {
      // Once the port is on record: api.token says the API answers there.
      m_ApiTokens->Start();
    }
    logger.debug("Web server initialized.");
  } catch (const std::exception& e) {
    logger.error("Error initializing web server: " + DescribeException(e, " - "));
  }
}

void TWebApplication::ConfigureServer() {
  TLogger& logger = m_Links.m_Logger;
  logger.debug("Web server path & settings");
  // "server.port", by default 2388, is read as a 64-bit value and narrowed to int.
  m_Server.SetPort(static_cast<int>(m_Links.m_Config.GetValueInt64("server.port", kDefaultPort)));
  m_Server.SetSessionCookieName("NodrixSID");
  m_Language->Load();
  m_Server.SetDocumentsRootPath(m_Links.m_WebDir);
  // Clearing first leaves "/nodrix/" as the only alias.
  m_Server.ClearAlias();
  m_Server.AddAlias("/nodrix/", "/nodrix/");
  m_Server.AddApplicationContext(kContext).SetDefaultPage("login.do");
  m_Server.DefaultApplicationContext().SetDefaultPage(kLoginPage);
  // Whether log-in is required follows m_LoginRequired as it stands at this call.
  m_Server.SetAuthenticationRequired(m_Links.m_Settings.Get(&TSettingsValues::m_LoginRequired));
  m_Server.SetAuthenticationPage(kLoginPage);
  // Reachable without log-in: help, the pages before log-in, the icons, the resources script, the
  // online check, the old-browser page and the helpers' link.
  for (const char* path :
       {"/help/*", "/nodrix/prelogin.do", "/nodrix/newuser.do", "/favicon.ico",
        "/nodrix/favicon.ico", "/nodrix/resources.js.do", "/nodrix/checkOnline.do",
        "/nodrix/ie6.do", "/nodrix/_r.do", "/nodrix/_s.do"}) {
    m_Server.AllowNoAuthentication().Add(path);
  }
  // The host-name check is placed before the filter named Authentication, so a request under a
  // foreign name is judged before any log-in redirect.
  m_Server.RequestFilters().InsertFilterBefore(std::make_unique<TSameOriginHttpFilter>(*m_OwnHost),
                                               "Authentication");
  // The HTTPS redirect goes right after the filter named SameOrigin. It reads the HTTPS port
  // through a callback on each request, because HTTPS starts only later in InitWebServer and may
  // serve no port at all.
  m_Server.RequestFilters().InsertFilterAfter(
      std::make_unique<THttpsRedirectFilter>([this] { return m_Https->ServedPort(); }),
      "SameOrigin");
  logger.debug("Web server redirects");
  // GetFilterAs results are dereferenced directly, so the server's filter chains must already hold
  // filters named Redirect, Authentication and Caching.
  m_Server.RequestFilters()
      .GetFilterAs<TGlobalRedirectHttpFilter>("Redirect")
      ->AddRedirect("/nodrix", kLoginPage);
  logger.debug("Web server authentication");
  m_Server.RequestFilters()
      .GetFilterAs<TAuthenticationHttpFilter>("Authentication")
      ->SetFetchAndSetUserOnSessionCreation(false);
  logger.debug("Web server cache");
  m_Server.ResponseFilters().GetFilterAs<TCachingHttpFilter>("Caching")->SetMaxAgeInSeconds(
      kCacheMaxAgeSeconds);
  // m_DataDir ends with "/", so plain concatenation puts the sessions file inside it.
  const std::string sessionsPath = m_Links.m_DataDir + kSessionsFile;
  logger.debug("Web server session persistence: " + sessionsPath);
  m_Server.SetSessionDAO(
      std::make_unique<TFileSessionDAO>(sessionsPath, m_Links.m_Files, m_Server.GetLogger()));
  logger.debug("Web server setting session dao");
  m_Server.SetSessionTimeoutSeconds(kSessionTimeoutSeconds);
}

void TWebApplication::RegisterActions() {
  // The context was created by ConfigureServer. Without it, this dereference has nothing to point
  // to.
  TWebApplicationContext& application = *m_Server.GetAppContext(kContext);
  m_Server.RegisterActionEvent(
      application, "resources.js",
      [this](TWebServer&, TPageContext& context) { m_ResourcesScript->Serve(context); });
  m_Dashboard->Register(m_Server, application);
  m_WakeSchedule->Register(m_Server, application);
  m_Log->Register(m_Server, application);
  m_Editor->Register(m_Server, application);
  // The settings page got the server in its constructor and registers with the context alone. The
  // API registers with the server, not with the context.
  m_SettingsPage->Register(application);
  m_Mail->Register(m_Server, application);
  m_PeerActions->Register(m_Server, application);
  m_WakeOnLan->Register(m_Server, application);
  m_TwitterActions->Register(m_Server, application);
  m_SyncPage->Register(m_Server, application);
  m_Api->Register(m_Server);
  TActorSystem& actors = m_Links.m_Actors;
  TLogger& logger = m_Links.m_Logger;
  // Any local process may ping, and the answer reaches every helper of every
  // user: at most one answer a second, so that pings cannot crowd a countdown
  // out of the helpers' queues; the text is logged on one line.
  m_ActorBindings.push_back(std::make_unique<TActorBinding>(
      actors, TActorNames::HelperPing,
      [&actors, &logger, &clock = m_Links.m_Clock, lastAnswer = TDateTime(0)](
          const std::string& payload, TActorContext&) mutable {
        logger.info("Helper ping msg: " + OneLine(payload));
        const TDateTime now = clock.Now();
        // std::abs also throttles when the clock goes back. Example: answered at 10:00:00.000; a
        // ping at .400 is 400 ms away, so it is only logged; a ping at 10:00:01.000 is 1000 ms
        // away, so it is answered and becomes the new mark.
        if (std::abs(MillisecondsBetween(lastAnswer, now)) >= kPingAnswerEveryMs) {
          lastAnswer = now;
          actors.Send("actor", std::string("msg from server"));
        }
      }));
  m_ActorBindings.push_back(std::make_unique<TActorBinding>(
      actors, TActorNames::SwitchUserCancel, [this](const std::string&, TActorContext& context) {
        // Cancel and snooze hand the message context's JSON to the dashboard, which acts on the
        // counting switch.
        m_Dashboard->UserCancelledSwitch(context.AsJson());
      }));
  m_ActorBindings.push_back(std::make_unique<TActorBinding>(
      actors, TActorNames::SwitchUserSnooze, [this](const std::string&, TActorContext& context) {
        m_Dashboard->UserSnoozedSwitch(context.AsJson());
      }));
}

void TWebApplication::StartListening() {
  // Tries the configured port first, then up to kPortRetries further ports, logging each port it
  // tries.
  const TResult<void> started = m_Server.StartOnFreePort(kPortRetries, [this](int port) {
    m_Links.m_Logger.debug("Web server trying port " + std::to_string(port));
  });
  // A failure is not logged here. RecordStartupStatus writes it down as "web.server.start.OK" =
  // false.
  if (started) {
    m_Links.m_Logger.debug("Web server started on port " + std::to_string(ServedPort()));
  }
}

void TWebApplication::RecordStartupStatus() {
  TConfiguration& config = m_Links.m_Config;
  const bool active = m_Server.IsActive();
  config.SetValueBoolean("web.server.start.OK", active);
  // On failure only the flag changes; the time and port of an earlier successful start stay in the
  // configuration.
  if (active) {
    config.SetValueString("web.server.start.time", FormatISODateTime(m_Links.m_Clock.Now()));
    config.SetValueInt64("web.server.start.port", ServedPort());
  }
  // The file is saved in both cases, so the flag on disk matches this start.
  config.SaveToFile(m_Links.m_ConfigPath);
  m_Links.m_Logger.debug(std::string("Web server: startup status -> ") +
                         (active ? "Ok" : "Failed"));
}

void TWebApplication::InitAdminUser() {
  // Builds the account from the settings' current values; a later call rebuilds it.
  m_Admin->Build(m_Links.m_Settings.GetValues());
}

void TWebApplication::SwitchesReceived(const TProgrammedSwitchList& switches,
                                       const TSyncPeer& from) {
  // The sync page handles the received list first, then the Twitter account is taken from the new
  // list.
  m_SyncPage->SwitchesReceived(switches, from);
  InitTwitterAccount();
}

void TWebApplication::PeerFound(const TSyncPeer& peer) {
  m_SyncPage->PeerFound(peer);
}

void TWebApplication::StartSync() {
  // What the other computers' dashboards show of this one.
  m_Links.m_Sync.Discovery().m_OnOwnState = [this] {
    return ComputerStateToJson(OwnComputerState(m_Links.m_Engine, *m_PowerActions));
  };
  m_SyncPage->StartSync(m_Server);
}

void TWebApplication::StartMqtt() {
  // Home Assistant knows the computer by its peer id, also while the peer
  // network is off.
  if (m_Links.m_Sync.OwnPeerId().empty()) {
    m_Links.m_Sync.Discovery().Prepare();
  }
  m_Mqtt->Apply();
}

void TWebApplication::SettingsReceived(const TSettings& received, const std::string& peerHost,
                                       const std::string& peerAddress) {
  m_SettingsPage->ApplyReceivedSettings(received, peerHost, peerAddress);
}

void TWebApplication::InitTwitterAccount() {
  m_Twitter->InitTwitterAccount(m_Links.m_Engine);
}

void TWebApplication::SwitchesChanged() {
  m_SyncPage->SwitchesChanged();
  InitTwitterAccount();
}

void TWebApplication::Stop() {
  // The API token is stopped before anything else, while the server still runs.
  m_ApiTokens->Stop();
  // Waiting polls end with 503 (the helper hears of the end), not with the
  // 204 the server's stop would give them.
  if (m_RemoteActors) {
    // m_RemoteActors is null until InitWebServer has reached it, hence the check.
    m_RemoteActors->Shutdown();
  }
  // Dropping the bindings unbinds the ping, cancel and snooze handlers, so later helper messages
  // no longer reach the dashboard.
  m_ActorBindings.clear();
  m_Server.Stop();
  m_Mqtt->Stop();
  // Nothing the dashboard started may act while the service stops.
  m_PowerActions->Stop();
  // Flushed last, after the server has stopped, so failed log-ins from the final requests are
  // written too.
  m_FailedLogins->Flush();
}

int TWebApplication::ServedPort() const {
  // 0 whenever the server is not active, for example after a failed start or after Stop.
  return m_Server.IsActive() ? m_Server.GetListeningPort() : 0;
}

int TWebApplication::ServedHttpsPort() const {
  return m_Https->ServedPort();
}

// Our own certificate names this computer as browsers reach it.
TCertificateNames TWebApplication::CertificateNames() const {
  // The other names start with m_OtherHostNames; the aliases are appended after them, and the
  // addresses are filled only when the links carry a function for them.
  TCertificateNames names{m_Links.m_ComputerName, m_Links.m_OtherHostNames, {}};
  for (const std::string& alias : m_OwnHost->Aliases()) {
    names.m_OtherNames.push_back(alias);
  }
  if (m_Links.m_LocalAddresses) {
    names.m_Addresses = m_Links.m_LocalAddresses();
  }
  return names;
}
