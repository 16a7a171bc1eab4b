#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/runtime/Clock.h"
#include "mqtt/MqttConnection.h"
#include "peers/WakeOnLan.h"
#include "switch/NextDue.h"
#include "webapp/ManualPowerActions.h"

class IPowerBackend;
class IUserAccounts;
class TActorBinding;
class TActorSystem;
class TAdminAccount;
struct TCertificateNames;
class TApiTokens;
class TAvatar;
class TConfiguration;
class TDashboardActions;
class TEditorActions;
class TEventLog;
class TFailedLoginEvents;
class TJsonApi;
class TFileIOManager;
class THttpsSetup;
class TLanguageChoice;
class TLanguageTimeSettings;
class TLogActions;
class TLoginActions;
class TLoginThrottle;
class TMailActions;
class TMqttLink;
class TPeerActions;
class TWakeOnLanActions;
class TOwnHostNames;
class TLogger;
class TPagePreparation;
class TProgrammedSwitchList;
struct TSyncPeer;
class TRemoteActorsServerProxy;
class TRecoveryCode;
class TResourceManager;
class TResourcesScript;
class TSettings;
class TSettingsActions;
class TSwitchChanges;
class TSwitchEngine;
class TSwitchTexts;
class TSyncActions;
class TSyncManager;
class TTwitterActions;
class TTwitterLink;
class TWakeScheduleActions;
class TWakeUpSchedule;
class TWebServer;

// What the web application works with; every member must outlive it.
struct TWebApplicationLinks {
  TConfiguration& m_Config;  // nodrix.cfg
  std::string m_ConfigPath;
  std::string m_DataDir;    // sessions.dat, recovery.code; ends with "/"
  TFileIOManager& m_Files;  // writes sessions.dat (encrypted when registered so)
  std::string m_WebDir;     // the documents root
  TSettings& m_Settings;
  TEventLog& m_EventLog;
  TSwitchEngine& m_Engine;
  IPowerBackend& m_Power;
  TWakeUpSchedule& m_WakeUp;  // this computer's own, never synchronised
  const TResourceManager& m_Resources;
  TActorSystem& m_Actors;
  TLogger& m_Logger;  // "server"
  std::string m_Version;
  std::string m_ComputerName;
  std::string m_OSName;
  std::function<std::vector<std::string>()> m_LoggedOnUsers;
  std::function<std::chrono::milliseconds()> m_Uptime;
  const TClock& m_Clock = TClock::System();
  // Executor of the dashboard's power actions; names are unique per process.
  std::string m_PowerActionsExecutor = "SwitchActions";
  TManualPowerDelays m_PowerDelays;
  // The battery's charge in percent, IBatteryStatus::kNoBattery without one.
  std::function<int()> m_BatteryLevel;
  // The users of this computer (those an idle condition may wait for).
  IUserAccounts& m_UserAccounts;
  // The address of the web interface that e-mails name.
  std::function<std::string()> m_WebAddress;
  // The service's Twitter link (shared with the tweet conditions); none: the
  // application makes its own from the configuration.
  TTwitterLink* m_Twitter = nullptr;
  // The peer network's synchronisation.
  TSyncManager& m_Sync;
  // Further names of this computer besides m_ComputerName (its fully
  // qualified name), and the addresses of its interfaces now: requests are
  // served only under these, "localhost" and the configured aliases.
  std::vector<std::string> m_OtherHostNames = {};
  std::function<std::vector<std::string>()> m_LocalAddresses = {};
  // Where wake-on-LAN packets go out (tests record them).
  TWakeOnLanLinks m_WakeOnLan = {};
  // How long the users have been idle (the MQTT state); empty: unknown.
  TIdleMinutes m_IdleMinutes = {};
  // The connection to an MQTT broker; empty: TMqttClient (tests hand a fake).
  std::function<std::unique_ptr<IMqttConnection>(TMqttEvents events)> m_NewMqttConnection = {};
};

// The browser interface of the service on a web server: the context
// "nodrix", its filters, sessions and actions, the administrator account,
// the dashboard's power actions and the actors the helpers talk to.
//
// Start and Stop run on the service thread; actions on request threads.
class TWebApplication {
 public:
  static constexpr int kDefaultPort = 2388;
  // Ports tried after the configured one when it is taken.
  static constexpr int kPortRetries = 1000;

  TWebApplication(TWebServer& server, TWebApplicationLinks links);
  // Stops serving first.
  ~TWebApplication();
  TWebApplication(const TWebApplication&) = delete;
  TWebApplication& operator=(const TWebApplication&) = delete;

  // Configures and starts the web server on "server.port" or the next free
  // port, and records the outcome under "web.server.start.*". A failure is
  // logged; the service goes on without its web interface.
  void InitWebServer();
  // (Re)builds the administrator account from the settings.
  void InitAdminUser();
  // After InitWebServer: the synchronisation takes the settings, the
  // switches and the pass phrase and follows its flags from now on.
  void StartSync();
  // The link to an MQTT broker, when the settings turn it on.
  void StartMqtt();
  // Settings another computer sent: stored and applied as if saved here.
  void SettingsReceived(const TSettings& received, const std::string& peerHost,
                        const std::string& peerAddress);
  // Takes the linked Twitter account from the first tweet switch; after
  // every change of the switch list (here, and by another computer).
  void InitTwitterAccount();
  void SwitchesReceived(const TProgrammedSwitchList& switches, const TSyncPeer& from);
  void PeerFound(const TSyncPeer& peer);
  // Stops serving; actions in progress finish first.
  void Stop();

  // The port served, 0 when the server is not running.
  int ServedPort() const;
  // The HTTPS port served, 0 without HTTPS.
  int ServedHttpsPort() const;
  // The helpers' link; null before InitWebServer.
  TRemoteActorsServerProxy* RemoteActorsForTesting() const { return m_RemoteActors.get(); }

 private:
  void ConfigureServer();
  void RegisterActions();
  void StartListening();
  void RecordStartupStatus();
  TCertificateNames CertificateNames() const;
  // After every change of the switch list here: the other computers and the
  // linked Twitter account follow it.
  void SwitchesChanged();

  TWebServer& m_Server;
  TWebApplicationLinks m_Links;
  std::unique_ptr<TAdminAccount> m_Admin;
  std::unique_ptr<TOwnHostNames> m_OwnHost;
  std::unique_ptr<TRecoveryCode> m_Recovery;
  // Pages write dates and times in the notation of the request's language.
  std::unique_ptr<TLanguageTimeSettings> m_PageTimes;
  std::unique_ptr<TLanguageChoice> m_Language;
  std::unique_ptr<TPagePreparation> m_Pages;
  std::unique_ptr<THttpsSetup> m_Https;
  std::unique_ptr<TAvatar> m_Avatar;
  std::unique_ptr<TSwitchTexts> m_Texts;
  std::unique_ptr<TManualPowerActions> m_PowerActions;
  std::unique_ptr<TSwitchChanges> m_SwitchChanges;
  std::unique_ptr<TFailedLoginEvents> m_FailedLogins;
  // Failed log-ins and failed API authentications per client.
  std::unique_ptr<TLoginThrottle> m_Throttle;
  std::unique_ptr<TApiTokens> m_ApiTokens;
  std::unique_ptr<TJsonApi> m_Api;
  std::unique_ptr<TLoginActions> m_Login;
  std::unique_ptr<TWakeScheduleActions> m_WakeSchedule;  // used by the dashboard and the API
  std::unique_ptr<TDashboardActions> m_Dashboard;
  std::unique_ptr<TLogActions> m_Log;
  std::unique_ptr<TEditorActions> m_Editor;
  std::unique_ptr<TSyncActions> m_SyncPage;
  std::unique_ptr<TSettingsActions> m_SettingsPage;
  std::unique_ptr<TMailActions> m_Mail;
  // Power actions on the other computers of the peer network and from them.
  std::unique_ptr<TPeerActions> m_PeerActions;
  std::unique_ptr<TWakeOnLanActions> m_WakeOnLan;
  std::unique_ptr<TMqttLink> m_Mqtt;
  std::unique_ptr<TTwitterLink> m_OwnTwitter;  // when none came with the links
  TTwitterLink* m_Twitter = nullptr;
  std::unique_ptr<TTwitterActions> m_TwitterActions;
  std::unique_ptr<TResourcesScript> m_ResourcesScript;
  std::vector<std::unique_ptr<TActorBinding>> m_ActorBindings;
  // The helpers' link ("_r", "_s"); shut down before the server stops.
  std::unique_ptr<TRemoteActorsServerProxy> m_RemoteActors;
};
