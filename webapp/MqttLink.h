#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/json/JSON.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/Mutex.h"
#include "mqtt/MqttConnection.h"
#include "switch/NextDue.h"
#include "webapp/MqttConfig.h"
#include "webapp/MqttMessages.h"

class IPowerBackend;
class TConfiguration;
class TEventLog;
class TLogger;
class TManualPowerActions;
class TResourceManager;
class TSettings;
class TSwitchEngine;

// What the MQTT link works with; every member must outlive it.
struct TMqttLinkLinks {
  TConfiguration& m_Config;  // nodrix.cfg: the "mqtt.*" keys
  TSwitchEngine& m_Engine;
  TManualPowerActions& m_PowerActions;  // what commands start and cancel
  const TSettings& m_Settings;          // sleep hibernates?
  const IPowerBackend& m_Power;
  TEventLog& m_EventLog;
  TLogger& m_Logger;
  std::function<TMqttDevice()> m_Device;  // this computer: peer id, host name, version
  std::function<std::vector<std::string>()> m_LoggedOnUsers;
  TIdleMinutes m_IdleMinutes;
  std::function<int()> m_BatteryLevel;  // IBatteryStatus::kNoBattery without one
  // The connection to the broker (tests hand a fake).
  std::function<std::unique_ptr<IMqttConnection>(TMqttEvents events)> m_NewConnection;
  const TClock& m_Clock = TClock::System();
  // How often the state is compared with what was published, and the
  // longest time between two publications of it.
  std::chrono::milliseconds m_StateCheck{2'000};
  std::chrono::milliseconds m_StateRefresh{60'000};
};

// This computer on an MQTT broker (settings "mqtt.*", MqttConfig.h): its
// availability ("online", the last will "offline", both retained), its state
// as retained JSON, published when it changes and every minute, Home
// Assistant's discovery, and with "mqtt.commands" the power actions asked
// for on <topic>/command, carried out as the dashboard's buttons are, with
// the event "log-event.mqtt.command" naming the client. The broker may be
// down or slow: nothing here waits for it, and local actions never depend on
// it.
//
// Threading: Apply and Stop run one at a time (m_ApplyLock); the
// connection's callbacks and the state thread read the applied settings
// under m_Lock, which is never held while calling the connection.
class TMqttLink {
 public:
  explicit TMqttLink(TMqttLinkLinks links);
  // Stop.
  ~TMqttLink();
  TMqttLink(const TMqttLink&) = delete;
  TMqttLink& operator=(const TMqttLink&) = delete;

  // Follows the stored settings: connects, reconnects with other options,
  // publishes or removes the discovery, or says "offline" and disconnects
  // when the link was turned off.
  void Apply();
  // The service stops: "offline", then a clean disconnect; the discovery
  // stays, so that Home Assistant shows the computer unavailable.
  void Stop();

  TMqttStatus Status() const;
  // The state as <topic>/state carries it.
  TJSONObjectPtr StateJson() const;

  // The settings page's values ("mqtt", "mqttUrl", ... the password as the
  // placeholder when one is stored) and "mqttStatus"/"mqttFailed".
  void AddScriptData(const TResourceManager& resources, int language, TJSONObject& data) const;
  // The status line of the settings page: {"text", "failed"}.
  TJSONObjectPtr StatusJson(const TResourceManager& resources, int language) const;

 private:
  TMqttTopics TopicsOf(const TMqttConfig& config) const;
  TMqttOptions OptionsOf(const TMqttConfig& config) const;
  // The discovery messages config asks for (none without discovery).
  std::vector<TMqttMessage> Discovery(const TMqttConfig& config) const;
  void PublishAll(const std::vector<TMqttMessage>& messages);
  void Connected();
  void Received(const TMqttMessage& message);
  void Carry(const TMqttCommand& command, const std::string& brokerHost);
  // Wakes the state thread; evenUnchanged: publish the state even if it is
  // what was published last (a new connection, new topics).
  void LookAtStateNow(bool evenUnchanged);
  void PublishState();
  void RunStateThread();
  void StopStateThread() NODRIX_REQUIRES(m_ApplyLock);

  TMqttLinkLinks m_Links;
  TMutex m_ApplyLock;
  TMqttOptions m_Options NODRIX_GUARDED_BY(m_ApplyLock);  // last connected with
  bool m_Connecting NODRIX_GUARDED_BY(m_ApplyLock) = false;
  std::thread m_StateThread NODRIX_GUARDED_BY(m_ApplyLock);

  mutable TMutex m_Lock;
  TMqttConfig m_Applied NODRIX_GUARDED_BY(m_Lock);
  bool m_StopState NODRIX_GUARDED_BY(m_Lock) = false;
  bool m_StateWanted NODRIX_GUARDED_BY(m_Lock) = false;  // publish even if unchanged
  bool m_LookNow NODRIX_GUARDED_BY(m_Lock) = false;      // before the next check is due
  std::string m_PublishedState NODRIX_GUARDED_BY(m_Lock);
  std::chrono::steady_clock::time_point m_PublishedAt NODRIX_GUARDED_BY(m_Lock);
  std::condition_variable m_StateSignal;

  // Made once, thread safe; declared last so that its callbacks end first.
  std::unique_ptr<IMqttConnection> m_Connection;
};
