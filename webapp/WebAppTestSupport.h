#pragma once

// A web application on a real web server (127.0.0.1, a free port) over a
// small template folder whose pages print the parameters they are given,
// with its own actor system, a fake clock and a recording power backend.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/Configuration.h"
#include "desktop/Actors.h"
#include "foundation/crypt/Crypt.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Mutex.h"
#include "peers/SyncManager.h"
#include "platform/WakeAlarm.h"
#include "platform/fake/FakeProbes.h"
#include "switch/SwitchEngine.h"
#include "switch/SwitchSettings.h"
#include "switch/WakeSchedule.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/TempDir.h"
#include "twitter/TwitterClient.h"
#include "users/PasswordHash.h"
#include "webapp/TwitterLink.h"
#include "webapp/WebAppTestDocRoot.h"
#include "webapp/WebApplication.h"
#include "webserver/WebServer.h"
#include "webserver/WebTestClient.h"

class WebAppTest : public ::testing::Test {
 protected:
  static constexpr const char* kFormType = "application/x-www-form-urlencoded";
  // What e-mails name as the address of the web interface.
  static constexpr const char* kWebAddress = "http://192.0.2.7:2388/nodrix";

  WebAppTest()
      : m_Engine(m_Config, m_Dir.File("nodrix.cfg"), m_Settings, m_Power,
                 TSwitchEngineLinks{[this](TSwitchCondition&) { return m_ConditionsHold.load(); },
                                    [this](TJSONObjectPtr) { ++m_Announced; }, nullptr,
                                    [this](TPowerKind) { return HeldLocks(); }, nullptr, nullptr},
                 m_Clock),
        m_Capture(m_Logger) {
    m_Config.SetValueInt64("server.port", 0);
    m_UserAccounts.Set({"root", "ana"});
    m_Engine.SetEventLog(&m_EventLog);
  }

  ~WebAppTest() override {
    if (m_App) {
      m_App->Stop();
    }
  }

  // Builds and starts the application with the settings as they are now.
  void StartApp() {
    m_Server = std::make_unique<TWebServer>(TResourceManager::Instance(), m_Clock);
    m_Twitter = std::make_unique<TTwitterLink>(TTwitterSettings::FromConfiguration(m_Config));
    m_App = std::make_unique<TWebApplication>(
        *m_Server,
        TWebApplicationLinks{
            m_Config,
            m_Dir.File("nodrix.cfg"),
            m_Dir.Path(),
            m_Files,
            WebAppTestDocRoot(),
            m_Settings,
            m_EventLog,
            m_Engine,
            m_Power,
            m_WakeUp,
            TResourceManager::Instance(),
            m_Actors,
            m_Logger,
            "1.2.3.4",
            "a-computer-with-a-long-name",
            "TestOS 1",
            [this] { return m_LoggedOnUsers; },
            [] { return std::chrono::milliseconds((26 * 60 + 5) * 60'000); },
            m_Clock,
            "SwitchActions-webapp-test",
            {std::chrono::milliseconds(10), std::chrono::minutes(6), std::chrono::milliseconds(10)},
            [this] { return m_HasBattery ? 80 : IBatteryStatus::kNoBattery; },
            m_UserAccounts,
            [] { return std::string(kWebAddress); },
            m_Twitter.get(),
            m_Sync,
            {},
            {},
            // Nothing leaves the machine: the packets are recorded.
            TWakeOnLanLinks{[] { return kWakeInterfaces; },
                            [this](const std::string& address, int port, const std::string& data) {
                              TMutexLock lock(m_WakeLock);
                              m_WakeSent.push_back({address, port, data});
                            }}});
    m_App->InitWebServer();
    m_App->InitAdminUser();
    ASSERT_GT(m_App->ServedPort(), 0);
  }

  // Names a Twitter API for the next StartApp, with a consumer key and secret.
  void UseTwitterApi(const std::string& apiUrl) {
    m_Config.SetValueString("twitter.api.url", apiUrl);
    m_Config.SetValueString("twitter.consumer.key", "consumer-key");
    m_Config.SetValueString("twitter.consumer.secret", "consumer-secret");
  }

  // The administrator's account in the settings, log-in required.
  void SetPassword(const std::string& name, const std::string& password) {
    const int64_t salt = 1234567890123456789;
    m_Settings.Update([&](TSettingsValues& values) {
      values.m_UserName = name;
      values.m_UserSalt = salt;
      values.m_UserPassw = PasswordHash(password, salt);
      values.m_LoginRequired = true;
    });
  }

  TTestClient Client() const { return TTestClient(m_App->ServedPort()); }

  // The block locks programs hold on every power action, as logind lists them.
  void HoldLocks(std::vector<TInhibitorLock> locks) {
    TMutexLock lock(m_LocksLock);
    m_Locks = std::move(locks);
  }
  std::vector<TInhibitorLock> HeldLocks() {
    TMutexLock lock(m_LocksLock);
    return m_Locks;
  }

  // The challenge of prelogin for a name: salt and token.
  static std::pair<std::string, std::string> Challenge(TTestClient& client,
                                                       const std::string& name) {
    TTestReply reply = client.Post("/nodrix/prelogin.do", "u=" + name, kFormType);
    TJSONObjectPtr json = TJSONObject::Parse(reply.m_Body);
    return {json->GetValueString("s"), json->GetValueString("t")};
  }

  // What the login page sends for a password.
  static std::string LoginForm(const std::string& name, const std::string& password,
                               const std::string& salt, const std::string& token,
                               bool remember = false) {
    const std::string stored = TCipherKeySha256(password + salt).ToString();
    const std::string hash = TCipherKeySha256(token + stored).ToString();
    return "username=" + name + "&passwdhash=" + hash + "&token=" + token +
           "&rememberme=" + (remember ? "true" : "false");
  }

  // The whole log-in as the page does it.
  static TTestReply LogIn(TTestClient& client, const std::string& name, const std::string& password,
                          bool remember = false) {
    auto [salt, token] = Challenge(client, name);
    return client.Post("/nodrix/login.do", LoginForm(name, password, salt, token, remember),
                       kFormType);
  }

  // The JSON objects a resources.js script defines as window.NodrixPage and
  // window.NodrixMessages.
  static TJSONObjectPtr PageData(const std::string& script) {
    return ScriptObject(script, "window.NodrixPage = ");
  }
  static TJSONObjectPtr PageLabels(const std::string& script) {
    return ScriptObject(script, "window.NodrixMessages = ");
  }
  static TJSONObjectPtr ScriptObject(const std::string& script, const std::string& marker) {
    const size_t start = script.find(marker) + marker.size();
    const size_t lineEnd = script.find(";\n", start);
    const size_t end = lineEnd == std::string::npos ? script.rfind(';') : lineEnd;
    return TJSONObject::Parse(script.substr(start, end - start));
  }

  // A peer the discovery checked: in its table and, verified, in the
  // registry; additional: what it advertised ({"st": its state}).
  void KnowPeer(const std::string& name, const std::string& host, TPeerStatus status,
                TDateTime lastSeen, const std::string& additional = "") {
    TPeer peer;
    peer.m_Additional = additional;
    peer.m_GlobalId = "id-" + name;
    peer.m_Name = name;
    peer.m_Verified = true;
    peer.m_Status = status;
    peer.m_LastSeen = lastSeen;
    peer.AddEndPoint({host, 2388, lastSeen, true, status});
    m_PeerTable[peer.m_GlobalId] = peer;
    m_Sync.Discovery().LoadFromJson(*PeerMapToJSON(m_PeerTable));
    m_Sync.RegisterPeer(peer, TPeerStatus::psUnknown, 0);
  }
  std::vector<std::string> Events() const {
    std::vector<std::string> ids;
    for (int i = 0; i < m_EventLog.Count(); ++i) {
      ids.push_back(m_EventLog.Items(i).MessageId());
    }
    return ids;
  }

  TTempDir m_Dir;
  TFakeClock m_Clock{EncodeDateTime(2026, 12, 13, 10, 0, 0, 0)};
  TFileIOManager m_Files;
  TConfigurationFile m_Config{m_Files};
  TSettings m_Settings;
  TRecordingPowerBackend m_Power;
  TEventLog m_EventLog{m_Clock};
  // Switches that started their countdown.
  std::atomic<int> m_Announced{0};
  // What the engine's evaluator answers for every condition.
  std::atomic<bool> m_ConditionsHold{true};
  TMutex m_LocksLock;
  std::vector<TInhibitorLock> m_Locks NODRIX_GUARDED_BY(m_LocksLock);
  TSwitchEngine m_Engine;
  TActorSystem m_Actors{"Actors-webapp-test"};
  TLogger& m_Logger = *TLogger::GetLogger("webapp-test", true);
  // The wake-up schedule's alarm: a file of the test's folder.
  TWakeAlarmFile m_WakeAlarm{m_Dir.File("wakealarm"), m_Logger};
  TWakeUpSchedule m_WakeUp{m_Config, m_Dir.File("nodrix.cfg"), m_WakeAlarm, m_Clock};
  TScopedCapture m_Capture;
  std::vector<std::string> m_LoggedOnUsers;
  bool m_HasBattery = false;
  // The users of this computer.
  TFakeUserAccounts m_UserAccounts;
  // The Twitter API the configuration names when StartApp runs.
  std::unique_ptr<TTwitterLink> m_Twitter;
  // Never started here: no peer network.
  TSyncManager m_Sync{
      TSyncManagerLinks{.m_Logger = m_Logger,
                        .m_Discovery = TPeerDiscoveryLinks{m_Logger, m_Clock, "a-computer", nullptr,
                                                           nullptr, nullptr, "p2p-webapp-test"},
                        .m_DataDir = m_Dir.Path(),
                        .m_Files = m_Files,
                        .m_Clock = m_Clock,
                        .m_ExecutorName = "sync-webapp-test",
                        // Saving a pass phrase derives the key: cheaply here.
                        .m_KeyCost = {16, 1, 1}}};
  // The interfaces wake-on-LAN sees, and what it sent.
  inline static const std::vector<TNetworkInterface> kWakeInterfaces{
      {"eth0", "02:00:00:00:00:01", "192.168.1.20", 24, "192.168.1.255"}};
  struct TWakePacket {
    std::string m_Address;
    int m_Port;
    std::string m_Data;
  };
  TMutex m_WakeLock;
  std::vector<TWakePacket> m_WakeSent NODRIX_GUARDED_BY(m_WakeLock);
  // What the discovery's table holds (KnowPeer).
  TPeerMap m_PeerTable;
  std::unique_ptr<TWebServer> m_Server;
  std::unique_ptr<TWebApplication> m_App;
};
