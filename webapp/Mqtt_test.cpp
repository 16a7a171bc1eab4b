/*
 * Tests the MQTT settings, command parsing, discovery messages and the link itself. The link tests
 * run a real switch engine, manual power actions and event log against a TRecordingMqttConnection
 * that the test drives as the broker. Accept fires the link's connected callback, Deliver hands it
 * a message, and the recorded calls and publications are then checked. MakeLink rebuilds the link
 * with a chosen state-check interval, and Configure stores settings and calls Apply as a save
 * would. A fake clock keeps due times fixed, and Eventually polls for what the state thread
 * publishes on its own.
 */
#include <chrono>
#include <set>

#include <gtest/gtest.h>

#include "config/Configuration.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/logging/Logger.h"
#include "platform/fake/FakeProbes.h"
#include "switch/SwitchEngine.h"
#include "switch/SwitchSettings.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TempDir.h"
#include "webapp/ManualPowerActions.h"
#include "webapp/MqttConfig.h"
#include "webapp/MqttLink.h"
#include "webapp/MqttMessages.h"
#include "webapp/SettingsActions.h"
#include "webapp/api/ApiValues.h"

namespace {

using namespace std::chrono_literals;

// The fake clock's fixed time; the due time of a pending action is derived from it and does not
// move while the test runs.
const TDateTime kNow = EncodeDateTime(2026, 12, 14, 10, 0, 0, 0);

// Reading a configuration with nothing stored gives the defaults. Storing a full set and reading
// it back gives the same values, under the "mqtt.*" keys.
TEST(MqttConfigTest, StoredValuesComeBackAndDefaultsHold) {
  TFileIOManager files;
  TConfigurationFile config(files);
  EXPECT_EQ(ReadMqttConfig(config), TMqttConfig());
  EXPECT_FALSE(TMqttConfig().m_On);
  EXPECT_TRUE(TMqttConfig().m_Discovery);
  EXPECT_EQ(TMqttConfig().m_DiscoveryPrefix, "homeassistant");

  // The values are positional, so they follow TMqttConfig's member order; only the prefix and the
  // enabled flag are checked by key below.
  const TMqttConfig values{
      true, "mqtts://broker.lan", "pc", "secret", "/etc/ca.pem", "home/pc-a", true, false, "ha"};
  StoreMqttConfig(config, values);
  EXPECT_EQ(ReadMqttConfig(config), values);
  EXPECT_EQ(config.GetValueString("mqtt.discovery.prefix"), "ha");
  EXPECT_TRUE(config.GetValueBoolean("mqtt.enabled"));
}

TEST(MqttConfigTest, TheSettingsPageStoresOnlyUsableValues) {
  const auto with = [](auto change) {
    TMqttConfig values;
    values.m_On = true;
    values.m_Url = "mqtt://broker.lan";
    change(values);
    return values;
  };
  const struct {
    const char* name;
    TMqttConfig values;
    // The settings key the refusal names as its first element.
    const char* field;  // nullptr: stored
  } cases[] = {
      {"usable", with([](TMqttConfig&) {}), nullptr},
      {"off without URL", TMqttConfig(), nullptr},
      {"on without URL", with([](TMqttConfig& v) { v.m_Url = ""; }), "mqttUrl"},
      {"off with a bad URL", with([](TMqttConfig& v) {
         // An unusable URL is refused even with the link off, while an empty URL is accepted while
         // off.
         v.m_On = false;
         v.m_Url = "http://broker";
       }),
       "mqttUrl"},
      {"own topic", with([](TMqttConfig& v) { v.m_Topic = "home/office/pc"; }), nullptr},
      {"wildcard topic", with([](TMqttConfig& v) { v.m_Topic = "home/+/pc"; }), "mqttTopic"},
      {"multi-level wildcard", with([](TMqttConfig& v) { v.m_Topic = "home/#"; }), "mqttTopic"},
      {"system topic", with([](TMqttConfig& v) { v.m_Topic = "$SYS/pc"; }), "mqttTopic"},
      {"trailing slash", with([](TMqttConfig& v) { v.m_Topic = "home/"; }), "mqttTopic"},
      {"control character", with([](TMqttConfig& v) { v.m_Topic = "home\npc"; }), "mqttTopic"},
      {"long topic", with([](TMqttConfig& v) { v.m_Topic = std::string(201, 'a'); }), "mqttTopic"},
      {"empty prefix", with([](TMqttConfig& v) { v.m_DiscoveryPrefix = ""; }),
       "mqttDiscoveryPrefix"},
      {"wildcard prefix", with([](TMqttConfig& v) { v.m_DiscoveryPrefix = "#"; }),
       "mqttDiscoveryPrefix"},
      {"relative CA file", with([](TMqttConfig& v) { v.m_CaFile = "ca.pem"; }), "mqttCafile"},
      {"absolute CA file", with([](TMqttConfig& v) { v.m_CaFile = "/etc/ca.pem"; }), nullptr},
  };
  for (const auto& c : cases) {
    // The refusal is empty when the values can be stored; otherwise it names the offending field.
    const auto refusal = MqttConfigRefusal(c.values);
    if (c.field == nullptr) {
      EXPECT_FALSE(refusal) << c.name;
    } else {
      ASSERT_TRUE(refusal) << c.name;
      EXPECT_STREQ(refusal->first, c.field) << c.name;
    }
  }
}

TEST(MqttConfigTest, DefaultTopicIsMadeOfTheHostName) {
  // The host name is lowercased and every byte outside letters, digits and '-' becomes '_'; an
  // empty host name falls back to "computer".
  const std::pair<const char*, const char*> cases[] = {
      {"pc-a", "nodrix/pc-a"},
      {"Office_PC", "nodrix/office_pc"},
      {"host.example.org", "nodrix/host_example_org"},
      {"a+b#c", "nodrix/a_b_c"},
      {"", "nodrix/computer"},
  };
  for (const auto& [host, topic] : cases) {
    EXPECT_EQ(DefaultMqttTopic(host), topic) << host;
    // Whatever the host name, the topic built from it must itself pass the topic check the
    // settings page uses.
    EXPECT_TRUE(IsMqttTopic(DefaultMqttTopic(host))) << host;
  }
}

TEST(MqttCommandTest, ReadsWhatTheButtonsAndScriptsSend) {
  // The defaults let refused cases give only the payload and false.
  const struct {
    const char* payload;
    bool ok;
    bool cancel = false;
    const char* action = "";
    int minutes = 0;
    const char* client = "";
  } cases[] = {
      {R"({"action":"shutdown"})", true, false, "shutdown", 0, ""},
      {R"({"action":"reboot","delayMinutes":10})", true, false, "reboot", 10, ""},
      {R"({"action":"sleep","delayMinutes":null,"client":"Home Assistant"})", true, false, "sleep",
       0, "Home Assistant"},
      {R"({"action":"hibernate","delayMinutes":1440})", true, false, "hibernate", 1440, ""},
      {R"({"cancel":true,"client":"script"})", true, true, "", 0, "script"},
      {R"({"cancel":false})", false},
      {R"({"cancel":true,"action":"shutdown"})", false},
      {R"({"action":"dance"})", false},
      {R"({"action":"Shutdown"})", false},
      {R"({"action":1})", false},
      {R"({})", false},
      {R"([])", false},
      {R"("shutdown")", false},
      {"shutdown", false},
      {"", false},
      {R"({"action":"shutdown","delayMinutes":-1})", false},
      {R"({"action":"shutdown","delayMinutes":1441})", false},
      {R"({"action":"shutdown","delayMinutes":"10"})", false},
      {R"({"action":"shutdown","client":""})", false},
      {R"({"action":"shutdown","client":"a\nb"})", false},
      {R"({"action":"shutdown","client":7})", false},
  };
  for (const auto& c : cases) {
    const TResult<TMqttCommand> command = ParseMqttCommand(c.payload);
    ASSERT_EQ(command.has_value(), c.ok) << c.payload;
    if (!c.ok) {
      // A refusal always explains itself, so the log line is never empty.
      EXPECT_FALSE(command.error().m_Message.empty()) << c.payload;
      continue;
    }
    EXPECT_EQ(command.value().m_Cancel, c.cancel) << c.payload;
    EXPECT_EQ(command.value().m_Action, c.action) << c.payload;
    EXPECT_EQ(command.value().m_DelayMinutes, c.minutes) << c.payload;
    EXPECT_EQ(command.value().m_Client, c.client) << c.payload;
  }
  // An otherwise valid command padded past the byte limit by an unknown key is refused; the size
  // is checked before the JSON is looked at.
  EXPECT_FALSE(ParseMqttCommand(R"({"action":"shutdown","x":")" + std::string(5000, 'x') + "\"}")
                   .has_value());
}

// What Home Assistant requires of each discovery config, by component.
const std::map<std::string, std::vector<std::string>> kRequiredKeys = {
    {"button", {"command_topic"}},
    {"binary_sensor", {"state_topic"}},
    {"sensor", {"state_topic"}},
};

TEST(MqttDiscoveryTest, OneDeviceWithTheEntitiesHomeAssistantNeeds) {
  // The '/' in the peer id checks that NodeId keeps it out of the topic levels.
  const TMqttDevice device{"3f2a-77/x", "pc-a", "1.2.3.4"};
  const TMqttTopics topics{"nodrix/pc-a"};
  // Both ways of building the list are checked: without commands and with them.
  for (bool commands : {false, true}) {
    const std::vector<TMqttMessage> messages =
        MqttDiscoveryMessages(device, topics, "homeassistant", commands);
    std::set<std::string> objects;
    std::set<std::string> uniqueIds;
    for (const TMqttMessage& message : messages) {
      SCOPED_TRACE(message.m_Topic);
      EXPECT_TRUE(message.m_Retain);
      // <prefix>/<component>/<node id>/<object id>/config, ids of [a-zA-Z0-9_-]
      std::vector<std::string> levels;
      // Splits the topic at every '/'. On the last pass find returns npos, and substr then takes
      // the rest of the string.
      for (size_t start = 0, slash = 0; slash != std::string::npos; start = slash + 1) {
        slash = message.m_Topic.find('/', start);
        levels.push_back(message.m_Topic.substr(start, slash - start));
      }
      // Exactly five levels proves that no '/' from the node id leaked into the topic.
      ASSERT_EQ(levels.size(), 5u);
      EXPECT_EQ(levels[0], "homeassistant");
      EXPECT_EQ(levels[2], "nodrix_3f2a-77_x");
      EXPECT_EQ(levels[4], "config");
      objects.insert(levels[3]);
      const TJSONObjectPtr config = TJSONObject::Parse(message.m_Payload);
      ASSERT_TRUE(kRequiredKeys.count(levels[1])) << levels[1];
      for (const std::string& key : kRequiredKeys.at(levels[1])) {
        EXPECT_TRUE(config->HasValue(key)) << key;
      }
      // insert reports a duplicate as false, so two entities sharing a unique id fail here.
      EXPECT_TRUE(uniqueIds.insert(config->GetValueString("unique_id")).second);
      // "object_id": deprecated by Home Assistant, announced to stop working with 2026.4.
      EXPECT_FALSE(config->HasValue("object_id"));
      EXPECT_FALSE(config->GetValueString("name").empty());
      const TJSONObject* ids = config->GetValue("device")->GetValue("identifiers");
      EXPECT_EQ(ids->GetArrayString(0), "nodrix_3f2a-77_x");
      EXPECT_EQ(config->GetValue("device")->GetValueString("name"), "pc-a");
      EXPECT_EQ(config->GetValue("device")->GetValueString("model"), "Nodrix");
      EXPECT_EQ(config->GetValue("device")->GetValueString("sw_version"), "1.2.3.4");
      if (levels[1] == "button") {
        EXPECT_EQ(config->GetValueString("command_topic"), "nodrix/pc-a/command");
        // What a button sends is a command this computer reads.
        EXPECT_TRUE(ParseMqttCommand(config->GetValueString("payload_press")).has_value());
      }
      // Only the online sensor reads the availability as its state; all other entities are made
      // unavailable by it instead.
      if (levels[3] == "online") {
        EXPECT_EQ(config->GetValueString("state_topic"), "nodrix/pc-a/availability");
        EXPECT_FALSE(config->HasValue("availability_topic"));
      } else {
        EXPECT_EQ(config->GetValueString("availability_topic"), "nodrix/pc-a/availability");
      }
    }
    std::set<std::string> expected{"online", "next_switch", "idle"};
    if (commands) {
      expected.insert({"shutdown", "reboot", "sleep", "cancel"});
    }
    EXPECT_EQ(objects, expected);

    // One empty retained message per config, so publishing them clears every retained entity.
    for (const TMqttMessage& removal : MqttDiscoveryRemovals(messages)) {
      EXPECT_TRUE(removal.m_Retain);
      EXPECT_EQ(removal.m_Payload, "");
    }
    EXPECT_EQ(MqttDiscoveryRemovals(messages).size(), messages.size());
  }
}

// A connection that records what the link asks of it; the test plays the broker.
class TRecordingMqttConnection : public IMqttConnection {
 public:
  // Publish fails until Accept and again after Disconnect, so the test can see that the link tried
  // to publish but nothing went out.
  explicit TRecordingMqttConnection(TMqttEvents events) : m_Events(std::move(events)) {}

  void Connect(const TMqttOptions& options) override {
    TMutexLock lock(m_Lock);
    m_Calls.push_back("connect " + options.m_Url);
    m_Options = options;
  }
  void Disconnect() override {
    TMutexLock lock(m_Lock);
    m_Calls.push_back("disconnect");
    m_Connected = false;
  }
  // Every call is counted in m_Attempts, whether it succeeds or not, so the test can tell that no
  // retry happened.
  bool Publish(const TMqttMessage& message) override {
    TMutexLock lock(m_Lock);
    ++m_Attempts;
    if (!m_Connected) {
      return false;
    }
    m_Published.push_back(message);
    return true;
  }
  TMqttStatus Status() const override {
    TMutexLock lock(m_Lock);
    return m_Status;
  }

  // The broker accepted the connection.
  void Accept() {
    {
      TMutexLock lock(m_Lock);
      m_Connected = true;
      m_Status = TMqttStatus{TMqttLinkState::Connected, TMqttError::None, "", 5};
    }
    m_Events.m_OnConnected();
  }
  // Calls the link's message callback on the test's own thread, so the command has been handled by
  // the time Deliver returns.
  void Deliver(const std::string& topic, const std::string& payload) {
    m_Events.m_OnMessage(TMqttMessage{topic, payload, false});
  }
  void SetStatus(TMqttStatus status) {
    TMutexLock lock(m_Lock);
    m_Status = std::move(status);
  }

  std::vector<TMqttMessage> Published() const {
    TMutexLock lock(m_Lock);
    return m_Published;
  }
  // Filters a copy of the published list taken under the lock, so it can be called while the state
  // thread publishes.
  std::vector<TMqttMessage> PublishedOn(const std::string& topic) const {
    std::vector<TMqttMessage> found;
    for (const TMqttMessage& message : Published()) {
      if (message.m_Topic == topic) {
        found.push_back(message);
      }
    }
    return found;
  }
  void ClearPublished() {
    TMutexLock lock(m_Lock);
    m_Published.clear();
  }
  std::vector<std::string> Calls() const {
    TMutexLock lock(m_Lock);
    return m_Calls;
  }
  int Attempts() const {
    TMutexLock lock(m_Lock);
    return m_Attempts;
  }
  TMqttOptions Options() const {
    TMutexLock lock(m_Lock);
    return m_Options;
  }

 private:
  TMqttEvents m_Events;
  mutable TMutex m_Lock;
  bool m_Connected NODRIX_GUARDED_BY(m_Lock) = false;
  TMqttStatus m_Status NODRIX_GUARDED_BY(m_Lock);
  TMqttOptions m_Options NODRIX_GUARDED_BY(m_Lock);
  std::vector<std::string> m_Calls NODRIX_GUARDED_BY(m_Lock);
  std::vector<TMqttMessage> m_Published NODRIX_GUARDED_BY(m_Lock);
  int m_Attempts NODRIX_GUARDED_BY(m_Lock) = 0;  // publications asked for, sent or not
};

class MqttLinkTest : public ::testing::Test {
 protected:
  // The engine and actions take members by reference, so these members are declared before them in
  // the class.
  MqttLinkTest()
      : m_Engine(m_Config, m_Dir.File("nodrix.cfg"), m_Settings, m_Power, TSwitchEngineLinks(),
                 m_Clock),
        m_Actions(TManualPowerLinks{m_Power, m_Settings, m_Engine, m_EventLog, m_Logger, m_Clock},
                  "SwitchActions-mqtt-test", TManualPowerDelays{1h, 60s, 10ms}),
        m_Capture(m_Logger) {
    m_Engine.SetEventLog(&m_EventLog);
    MakeLink(10ms);
  }

  // The link, comparing the state every stateCheck.
  void MakeLink(std::chrono::milliseconds stateCheck) {
    // The old link is destroyed first, ending its state thread and callbacks before the new link
    // replaces m_Connection. The raw pointer belongs to the link's connection and is valid only
    // while that link lives.
    m_Link.reset();
    m_Link = std::make_unique<TMqttLink>(TMqttLinkLinks{
        m_Config, m_Engine, m_Actions, m_Settings, m_Power, m_EventLog, m_Logger,
        [] {
          return TMqttDevice{"peer-1", "pc-a", "1.2.3.4"};
        },
        [] { return std::vector<std::string>{"ana"}; },
        [this](const std::string& user) -> std::optional<int64_t> {
          // Only "ana", or the empty name, has an idle time; any other user gets nullopt.
          return user.empty() || user == "ana" ? std::optional<int64_t>(m_IdleMinutes.load())
                                               : std::nullopt;
        },
        [] { return 80; },
        [this](TMqttEvents events) {
          auto connection = std::make_unique<TRecordingMqttConnection>(std::move(events));
          m_Connection = connection.get();
          return connection;
        },
        m_Clock, stateCheck, 1h});
  }

  // The link goes first, before the engine, actions and event log that it holds references to.
  ~MqttLinkTest() override { m_Link.reset(); }

  // Stores the values and calls Apply as a save of the settings page would. The fixed user and
  // password let the tests check that the password never leaks.
  void Configure(bool on, bool commands = false, bool discovery = true,
                 const std::string& url = "mqtt://broker.lan") {
    TMqttConfig values;
    values.m_On = on;
    values.m_Url = url;
    values.m_User = "pc";
    values.m_Password = "secret";
    values.m_Commands = commands;
    values.m_Discovery = discovery;
    StoreMqttConfig(m_Config, values);
    m_Link->Apply();
  }

  std::vector<std::string> EventIds() const {
    std::vector<std::string> ids;
    for (int i = 0; i < m_EventLog.Count(); ++i) {
      ids.push_back(m_EventLog.Items(i).MessageId());
    }
    return ids;
  }

  // The last state published, once one is there.
  TJSONObjectPtr LastState() const {
    // Waits until the state thread has published at least one state; if none ever comes, the check
    // fails and a JSON null is returned.
    std::vector<TMqttMessage> states;
    EXPECT_TRUE(Eventually([&] {
      states = m_Connection->PublishedOn("nodrix/pc-a/state");
      return !states.empty();
    }));
    return states.empty() ? TJSONObject::CreateNull() : TJSONObject::Parse(states.back().m_Payload);
  }

  // Only the emptiness of payload matters: an empty one selects the removals, any other value such
  // as "config" selects the configs.
  std::vector<std::string> DiscoveryTopics(const std::string& payload) const {
    std::vector<std::string> topics;
    for (const TMqttMessage& message : m_Connection->Published()) {
      if (message.m_Topic.rfind("homeassistant/", 0) == 0 &&
          message.m_Payload.empty() == payload.empty()) {
        topics.push_back(message.m_Topic);
      }
    }
    return topics;
  }

  // Due times are local times: the state thread and the test read them in one zone.
  TScopedTimeZone m_Zone{"Europe/Madrid"};
  TTempDir m_Dir;
  TFakeClock m_Clock{kNow};
  TFileIOManager m_Files;
  TConfigurationFile m_Config{m_Files};
  TSettings m_Settings;
  TRecordingPowerBackend m_Power;
  TEventLog m_EventLog{m_Clock};
  // Declared after the configuration, directory, settings, power backend and clock that its
  // constructor receives.
  TSwitchEngine m_Engine;
  TLogger& m_Logger = *TLogger::GetLogger("webapp-test", true);
  // Declared after m_EventLog and m_Logger, which its links refer to.
  TManualPowerActions m_Actions;
  TScopedCapture m_Capture;
  // Atomic because the state thread reads it through the idle callback while the test thread
  // changes it.
  std::atomic<int64_t> m_IdleMinutes{7};
  TRecordingMqttConnection* m_Connection = nullptr;
  std::unique_ptr<TMqttLink> m_Link;
};

// Off: no calls at all. On: one connect with the will and the online message, both retained. The
// same settings again: no new connect. Commands on: a disconnect, then a connect that subscribes
// to the command topic.
TEST_F(MqttLinkTest, ConnectsWithTheWillAndSubscribesOnlyWhenCommandsAreOn) {
  Configure(false);
  EXPECT_TRUE(m_Connection->Calls().empty());

  Configure(true);
  TMqttOptions options = m_Connection->Options();
  EXPECT_EQ(m_Connection->Calls(), std::vector<std::string>{"connect mqtt://broker.lan"});
  EXPECT_EQ(options.m_User, "pc");
  EXPECT_EQ(options.m_Password, "secret");
  // The client id is built from the peer id, so it stays the same when the host is renamed.
  EXPECT_EQ(options.m_ClientId, "nodrix-peer-1");
  EXPECT_EQ(options.m_Will.m_Topic, "nodrix/pc-a/availability");
  EXPECT_EQ(options.m_Will.m_Payload, "offline");
  EXPECT_TRUE(options.m_Will.m_Retain);
  EXPECT_EQ(options.m_Online.m_Topic, "nodrix/pc-a/availability");
  EXPECT_EQ(options.m_Online.m_Payload, "online");
  EXPECT_TRUE(options.m_Online.m_Retain);
  EXPECT_TRUE(options.m_Subscriptions.empty());

  // Saving the same settings again changes nothing.
  m_Link->Apply();
  EXPECT_EQ(m_Connection->Calls().size(), 1u);

  m_Connection->Accept();
  Configure(true, true);
  EXPECT_EQ(m_Connection->Calls(),
            (std::vector<std::string>{"connect mqtt://broker.lan", "disconnect",
                                      "connect mqtt://broker.lan"}));
  EXPECT_EQ(m_Connection->Options().m_Subscriptions,
            std::vector<std::string>{"nodrix/pc-a/command"});
}

// Without commands, three configs go out. The four button topics get empty retained messages as
// well, so buttons retained from an earlier run are removed.
TEST_F(MqttLinkTest, OnConnectTheDiscoveryAndTheStateGoOut) {
  Configure(true);
  m_Connection->Accept();
  std::vector<std::string> configs = DiscoveryTopics("config");
  EXPECT_EQ(configs.size(), 3u);
  // Buttons an earlier run announced with commands on are taken back.
  EXPECT_EQ(DiscoveryTopics("").size(), 4u);

  const TJSONObjectPtr state = LastState();
  EXPECT_EQ(state->GetValueString("host"), "pc-a");
  EXPECT_EQ(state->GetValueString("version"), "1.2.3.4");
  EXPECT_TRUE(state->GetValue("pendingAction")->IsNull());
  EXPECT_TRUE(state->GetValue("pausedUntil")->IsNull());
  EXPECT_TRUE(state->GetValue("nextSwitch")->IsNull());
  EXPECT_EQ(state->GetValueNumber("idleMinutes"), 7);
  EXPECT_EQ(state->GetValue("users")->GetArrayItem(0).GetValueString("name"), "ana");
  EXPECT_EQ(state->GetValue("users")->GetArrayItem(0).GetValueNumber("idleMinutes"), 7);
  EXPECT_EQ(state->GetValueNumber("battery"), 80);
  // The state is retained, so a client that subscribes later gets the last state at once.
  EXPECT_EQ(m_Connection->PublishedOn("nodrix/pc-a/state").back().m_Retain, true);
}

// 10.0 / 1440 is ten minutes in TDateTime's days, so the due time is kNow plus ten minutes; the
// fake clock does not move, so this value is exact.
TEST_F(MqttLinkTest, AChangeOfStateIsPublishedAndAnUnchangedOneIsNot) {
  Configure(true);
  m_Connection->Accept();
  EXPECT_TRUE(LastState()->GetValue("pendingAction")->IsNull());

  m_Actions.Request("shutdown", 10, false, "Dashboard");
  ASSERT_TRUE(Eventually([&] { return !LastState()->GetValue("pendingAction")->IsNull(); }));
  const TJSONObjectPtr state = LastState();
  EXPECT_EQ(state->GetValue("pendingAction")->GetValueString("action"), "shutdown");
  EXPECT_EQ(state->GetValue("pendingAction")->GetValueString("due"),
            ApiDateTime(kNow + 10.0 / 1440));

  m_IdleMinutes = 8;
  ASSERT_TRUE(Eventually([&] { return LastState()->GetValueNumber("idleMinutes") == 8; }));
  // Many checks later, nothing more: nothing changed.
  const size_t published = m_Connection->PublishedOn("nodrix/pc-a/state").size();
  // At a 10 ms check interval this covers about ten checks, and none of them may publish again.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(m_Connection->PublishedOn("nodrix/pc-a/state").size(), published);
}

// With an hourly check, the first look at Apply time finds the connection not accepted and makes
// one attempt. Nothing retries before the next check, and Accept publishes the state at once.
TEST_F(MqttLinkTest, WithoutABrokerTheStateWaitsForTheNextCheckOrConnect) {
  MakeLink(1h);
  Configure(true);
  // The first look finds no connection; nothing tries again before the next
  // check is due, however long the broker stays away.
  ASSERT_TRUE(Eventually([&] { return m_Connection->Attempts() == 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(m_Connection->Attempts(), 1);
  EXPECT_TRUE(m_Connection->Published().empty());
  // A connect publishes it at once.
  m_Connection->Accept();
  EXPECT_FALSE(LastState()->IsNull());
}

// With commands off, a delivered command is dropped. Then commands on: the link reconnects, so
// Accept is needed again before the delivered reboot counts. The event names the client, the
// broker host and the action with its delay.
TEST_F(MqttLinkTest, CommandsActLikeTheButtonsOnlyWhileAllowed) {
  Configure(true, false);
  m_Connection->Accept();
  m_Connection->Deliver("nodrix/pc-a/command", R"({"action":"reboot","delayMinutes":5})");
  EXPECT_FALSE(m_Actions.Pending());

  Configure(true, true);
  m_Connection->Accept();
  m_Connection->Deliver("nodrix/pc-a/command",
                        R"({"action":"reboot","delayMinutes":5,"client":"Home Assistant"})");
  ASSERT_TRUE(m_Actions.Pending());
  EXPECT_EQ(m_Actions.Pending()->m_Base, "reboot");
  EXPECT_EQ(m_Actions.Pending()->m_Minutes, 5);
  const std::vector<std::string> ids = EventIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), "log-event.mqtt.command"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "log-event.delayed.reboot.minutes"), ids.end());
  for (int i = 0; i < m_EventLog.Count(); ++i) {
    if (m_EventLog.Items(i).MessageId() == "log-event.mqtt.command") {
      EXPECT_EQ(m_EventLog.Items(i).Param(0), "Home Assistant");
      EXPECT_EQ(m_EventLog.Items(i).Param(1), "broker.lan");
      EXPECT_EQ(m_EventLog.Items(i).Param(2), "reboot in 5 min");
    }
  }

  const struct {
    const char* topic;
    const char* payload;
    const char* logged;  // nullptr: nothing
  } ignored[] = {
      {"nodrix/pc-a/command", "not json", "not JSON"},
      {"nodrix/pc-a/command", R"({"action":"format"})", "\"action\" must be"},
      // Sleep hibernates only when the settings say so.
      {"nodrix/pc-a/command", R"({"action":"hibernate"})", "sleep does not hibernate"},
      {"nodrix/pc-b/command", R"({"action":"shutdown"})", nullptr},
  };
  // None of these may replace the pending five-minute reboot; refused ones leave their reason in
  // the log.
  for (const auto& c : ignored) {
    m_Connection->Deliver(c.topic, c.payload);
    EXPECT_EQ(m_Actions.Pending()->m_Base, "reboot") << c.payload;
    EXPECT_EQ(m_Actions.Pending()->m_Minutes, 5) << c.payload;
    if (c.logged) {
      EXPECT_TRUE(m_Capture.Contains(c.logged)) << c.logged;
    }
  }

  m_Connection->Deliver("nodrix/pc-a/command", R"({"cancel":true})");
  EXPECT_FALSE(m_Actions.Pending());
  // The cancel stops the reboot before its due time, so the power backend was never asked for
  // anything.
  EXPECT_TRUE(m_Power.Kinds().empty());
}

// With commands, seven configs go out. Turning discovery off keeps the same connection (still one
// call) and removes all seven. Turning the link off removes them, publishes a retained "offline"
// and disconnects.
TEST_F(MqttLinkTest, TurningThingsOffTakesBackWhatWasAnnounced) {
  Configure(true, true);
  m_Connection->Accept();
  ASSERT_EQ(DiscoveryTopics("config").size(), 7u);

  // Discovery off on the same connection: every entity removed.
  m_Connection->ClearPublished();
  Configure(true, true, false);
  EXPECT_EQ(m_Connection->Calls().size(), 1u);
  EXPECT_EQ(DiscoveryTopics("").size(), 7u);
  EXPECT_TRUE(DiscoveryTopics("config").empty());

  // Back on, then the link off: removed, "offline", disconnected.
  Configure(true, true, true);
  m_Connection->ClearPublished();
  Configure(false, true, true);
  EXPECT_EQ(DiscoveryTopics("").size(), 7u);
  const std::vector<TMqttMessage> availability =
      m_Connection->PublishedOn("nodrix/pc-a/availability");
  ASSERT_EQ(availability.size(), 1u);
  EXPECT_EQ(availability[0].m_Payload, "offline");
  EXPECT_TRUE(availability[0].m_Retain);
  EXPECT_EQ(m_Connection->Calls().back(), "disconnect");
}

// Stopping differs from turning the link off: no removal goes out, only the retained "offline" and
// a disconnect, so the device stays listed but unavailable.
TEST_F(MqttLinkTest, StoppingTheServiceSaysOfflineAndKeepsTheDevice) {
  Configure(true, true);
  m_Connection->Accept();
  m_Connection->ClearPublished();
  m_Link->Stop();
  EXPECT_TRUE(DiscoveryTopics("").empty());
  ASSERT_EQ(m_Connection->PublishedOn("nodrix/pc-a/availability").size(), 1u);
  EXPECT_EQ(m_Connection->PublishedOn("nodrix/pc-a/availability")[0].m_Payload, "offline");
  EXPECT_EQ(m_Connection->Calls().back(), "disconnect");
}

// Each connection status maps to a line of text and a failed flag. The stored password "secret"
// never appears in the page data; the placeholder stands in for it, and the default topic is built
// from the host name "pc-a".
TEST_F(MqttLinkTest, TheSettingsPageSeesTheStatusAndNeverThePassword) {
  const TResourceManager& resources = TResourceManager::Instance();
  const int english = resources.GetLanguageId("en");
  Configure(true);
  const struct {
    TMqttStatus status;
    const char* text;
    bool failed;
  } cases[] = {
      {{TMqttLinkState::Connecting, TMqttError::None, "", 0},
       "Connecting to mqtt://broker.lan",
       false},
      {{TMqttLinkState::Connected, TMqttError::None, "", 4},
       "Connected to mqtt://broker.lan (MQTT 3.1.1).",
       false},
      // The detail only where it says more than the kind.
      {{TMqttLinkState::Failed, TMqttError::NotAuthorised,
        "The broker refused the user name or password", 0},
       "mqtt://broker.lan: the broker refused the user name or password. Nodrix keeps trying.",
       true},
      {{TMqttLinkState::Connecting, TMqttError::TlsUntrusted,
        "The broker's certificate is not trusted for the host name broker.lan", 0},
       "not trusted (name the CA file that signed it; the address must be a name the "
       "certificate holds). Nodrix",
       true},
      {{TMqttLinkState::Connecting, TMqttError::Unreachable,
        "Cannot reach broker.lan:1883: Connection refused", 0},
       "cannot be reached (Cannot reach broker.lan:1883: Connection refused)",
       true},
  };
  for (const auto& c : cases) {
    // The status is set on the fake directly, so no broker traffic is needed to reach each state.
    m_Connection->SetStatus(c.status);
    TJSONObjectPtr data = TJSONObject::CreateObject();
    m_Link->AddScriptData(resources, english, *data);
    EXPECT_NE(data->GetValueString("mqttStatus").find(c.text), std::string::npos)
        << data->GetValueString("mqttStatus");
    EXPECT_EQ(data->GetValueBoolean("mqttFailed"), c.failed) << c.text;
    // The whole serialized object is searched, so no key at all may carry the password.
    EXPECT_EQ(data->Serialize().find("secret"), std::string::npos);
    EXPECT_EQ(data->GetValueString("mqttPassword"), TSettingsActions::kPasswordPlaceholder);
    EXPECT_EQ(data->GetValueString("mqttTopicDefault"), "nodrix/pc-a");
  }
}

}  // namespace
