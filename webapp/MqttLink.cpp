/*
 * Connects this computer to an MQTT broker as the stored settings say and keeps what it published
 * there current. Apply reads the configuration, swaps it into m_Applied under m_Lock, then
 * reconnects, replaces discovery messages over the same connection, or turns the link off; Stop
 * ends the link with a retained "offline". The connection calls Connected and Received on its own
 * thread: the first republishes discovery, the second turns messages on the command topic into
 * requests to TManualPowerActions. A state thread publishes a retained JSON state when asked, when
 * its text changed, or once the refresh interval passed. m_ApplyLock serialises Apply and Stop,
 * the only methods that touch m_Connecting and m_Options.
 */
#include "webapp/MqttLink.h"

#include <algorithm>

#include "config/Configuration.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Exceptions.h"
#include "mqtt/MqttUrl.h"
#include "platform/PlatformPower.h"
#include "platform/PlatformProbes.h"
#include "switch/SwitchEngine.h"
#include "switch/SwitchSettings.h"
#include "webapp/ComputerState.h"
#include "webapp/ManualPowerActions.h"
#include "webapp/SettingsActions.h"
#include "webapp/api/ApiValues.h"

namespace {

// Retained availability payloads; "offline" is also the connection's will, which the broker
// publishes when the link drops without a goodbye.
constexpr const char* kOnline = "online";
constexpr const char* kOffline = "offline";

// Home Assistant's node ids and MQTT client ids take these characters.
std::string ClientId(const std::string& peerId) {
  // E.g. peer id "ab:cd.1" gives "nodrix-ab_cd_1".
  std::string id = "nodrix-";
  for (char c : peerId) {
    id += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
  }
  return id;
}

// The messages of before that now would not be published: removed.
std::vector<TMqttMessage> Withdrawn(const std::vector<TMqttMessage>& before,
                                    const std::vector<TMqttMessage>& now) {
  // Messages are matched by topic only, so one whose payload changed is not withdrawn; turning
  // commands off, for instance, leaves the command buttons' topics only in before.
  std::vector<TMqttMessage> gone;
  for (const TMqttMessage& message : before) {
    if (std::none_of(now.begin(), now.end(),
                     [&](const TMqttMessage& kept) { return kept.m_Topic == message.m_Topic; })) {
      gone.push_back(message);
    }
  }
  return MqttDiscoveryRemovals(gone);
}

TJSONObjectPtr OrNull(TJSONObjectPtr value) {
  // A JSON null keeps the key present when there is no value.
  return value ? std::move(value) : TJSONObject::CreateNull();
}

TJSONObjectPtr ComingActionJson(const TComingAction& coming, bool sleepHibernates) {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValueString("action", ApiActionName(coming.m_Action, sleepHibernates));
  json->SetValueString("due", ApiDateTime(coming.m_Due));
  // Id and name only when the coming action names a switch.
  if (!coming.m_Switch.empty()) {
    json->SetValueNumber("id", coming.m_SwitchId);
    json->SetValueString("name", coming.m_Switch);
  }
  return json;
}

// "shutdown", "reboot in 10 min", "cancel": what a command asked for, for its event.
std::string CommandText(const TMqttCommand& command) {
  if (command.m_Cancel) {
    return "cancel";
  }
  if (command.m_DelayMinutes == 0) {
    return command.m_Action;
  }
  // E.g. reboot with 10 minutes gives "reboot in 10 min".
  return command.m_Action + " in " + std::to_string(command.m_DelayMinutes) + " min";
}

const char* ErrorResource(TMqttError error) {
  switch (error) {
    case TMqttError::BadUrl:
      return "w.sett.mqtt.err.url";
    case TMqttError::Unreachable:
      return "w.sett.mqtt.err.unreachable";
    case TMqttError::NotAuthorised:
      return "w.sett.mqtt.err.auth";
    case TMqttError::TlsUntrusted:
      return "w.sett.mqtt.err.untrusted";
    case TMqttError::Tls:
      return "w.sett.mqtt.err.tls";
    // A protocol failure and no error at all both fall back to the generic refusal text.
    case TMqttError::Protocol:
    case TMqttError::None:
      break;
  }
  return "w.sett.mqtt.err.refused";
}

}  // namespace

TMqttLink::TMqttLink(TMqttLinkLinks links) : m_Links(std::move(links)) {
  // The callbacks capture this; the connection is made once and reused by every later connect.
  m_Connection = m_Links.m_NewConnection(
      TMqttEvents{[this] { Connected(); },
                  [this](const TMqttMessage& message) { Received(message); }, nullptr});
}

TMqttLink::~TMqttLink() {
  // Joins the state thread and says "offline" before the members these steps use are destroyed.
  Stop();
}

TMqttTopics TMqttLink::TopicsOf(const TMqttConfig& config) const {
  // An empty configured topic falls back to the one derived from the device name.
  return TMqttTopics{config.m_Topic.empty() ? DefaultMqttTopic(m_Links.m_Device().m_Name)
                                            : config.m_Topic};
}

TMqttOptions TMqttLink::OptionsOf(const TMqttConfig& config) const {
  // Apply compares these options with the ones in use to decide on a reconnect, so any change here
  // reconnects, including commands switched on or off through the subscription.
  const TMqttTopics topics = TopicsOf(config);
  TMqttOptions options;
  options.m_Url = config.m_Url;
  options.m_User = config.m_User;
  options.m_Password = config.m_Password;
  options.m_CaFile = config.m_CaFile;
  options.m_ClientId = ClientId(m_Links.m_Device().m_Id);
  options.m_Will = TMqttMessage{topics.Availability(), kOffline, true};
  options.m_Online = TMqttMessage{topics.Availability(), kOnline, true};
  if (config.m_Commands) {
    options.m_Subscriptions.push_back(topics.Command());
  }
  return options;
}

std::vector<TMqttMessage> TMqttLink::Discovery(const TMqttConfig& config) const {
  // Empty while the link or discovery is off, so comparing before and now then withdraws all that
  // was published before.
  if (!config.m_On || !config.m_Discovery) {
    return {};
  }
  return MqttDiscoveryMessages(m_Links.m_Device(), TopicsOf(config), config.m_DiscoveryPrefix,
                               config.m_Commands);
}

void TMqttLink::PublishAll(const std::vector<TMqttMessage>& messages) {
  for (const TMqttMessage& message : messages) {
    m_Connection->Publish(message);
  }
}

void TMqttLink::Apply() {
  // m_Lock is held only to swap the configuration, so the connection's callbacks see either the
  // old one or the new one.
  TMutexLock apply(m_ApplyLock);
  const TMqttConfig next = ReadMqttConfig(m_Links.m_Config);
  TMqttConfig previous;
  {
    TMutexLock lock(m_Lock);
    previous = m_Applied;
    m_Applied = next;
  }
  // Computed before any reconnect, from the discovery of the previous and the next configuration.
  const std::vector<TMqttMessage> withdrawn = Withdrawn(Discovery(previous), Discovery(next));
  // E.g. a changed URL, user or topic changes the options and reconnects; a changed discovery
  // prefix alone keeps the connection.
  const bool reconnect = m_Connecting && (!next.m_On || OptionsOf(next) != m_Options);
  if (reconnect) {
    // Said on the broker of before, under the topics of before.
    PublishAll(withdrawn);
    m_Connection->Publish(TMqttMessage{TopicsOf(previous).Availability(), kOffline, true});
    m_Connection->Disconnect();
    m_Connecting = false;
  }
  // If the link was connected, the block above has already said offline and disconnected.
  if (!next.m_On) {
    StopStateThread();
    m_Links.m_Logger.info("MQTT link off");
    return;
  }
  // Still set here only when the options did not change.
  if (m_Connecting) {
    // The same connection: only the discovery changed.
    PublishAll(withdrawn);
    PublishAll(Discovery(next));
  } else {
    // A new connection: its discovery and state follow from Connected once it is up.
    m_Options = OptionsOf(next);
    m_Connecting = true;
    m_Links.m_Logger.info("MQTT link to " + next.m_Url + " as " + m_Options.m_ClientId + " under " +
                          TopicsOf(next).m_Base);
    m_Connection->Connect(m_Options);
  }
  // An earlier StopStateThread left m_StopState set, so it is cleared before the thread starts.
  if (!m_StateThread.joinable()) {
    {
      TMutexLock lock(m_Lock);
      m_StopState = false;
    }
    m_StateThread = std::thread([this] { RunStateThread(); });
  }
  // With true, the next round publishes even if the text equals the last one sent.
  LookAtStateNow(true);
}

void TMqttLink::LookAtStateNow(bool evenUnchanged) {
  {
    TMutexLock lock(m_Lock);
    // m_StateWanted only gains true here and PublishState clears it after a successful
    // publication, so a later call with false never cancels an earlier request.
    m_LookNow = true;
    m_StateWanted = m_StateWanted || evenUnchanged;
  }
  m_StateSignal.notify_all();
}

void TMqttLink::Stop() {
  TMutexLock apply(m_ApplyLock);
  // The state thread stops first, so no state publication follows the offline message.
  StopStateThread();
  if (m_Connecting) {
    TMqttConfig applied;
    {
      TMutexLock lock(m_Lock);
      applied = m_Applied;
    }
    m_Connection->Publish(TMqttMessage{TopicsOf(applied).Availability(), kOffline, true});
    m_Connection->Disconnect();
    m_Connecting = false;
  }
}

void TMqttLink::StopStateThread() {
  // The join runs without m_Lock, which the thread needs to see m_StopState and leave its wait.
  if (!m_StateThread.joinable()) {
    return;
  }
  {
    TMutexLock lock(m_Lock);
    m_StopState = true;
  }
  m_StateSignal.notify_all();
  m_StateThread.join();
}

TMqttStatus TMqttLink::Status() const {
  return m_Connection->Status();
}

// On the connection's thread, after every connect: the discovery (or its
// removal, which also clears what an earlier run left), then the state.
void TMqttLink::Connected() {
  TMqttConfig applied;
  {
    TMutexLock lock(m_Lock);
    applied = m_Applied;
  }
  if (applied.m_Discovery) {
    PublishAll(Discovery(applied));
    // Buttons of a time when commands were on.
    TMqttConfig withCommands = applied;
    withCommands.m_Commands = true;
    // What only commands add to discovery; its removals are sent whether or not it was ever
    // published.
    PublishAll(Withdrawn(Discovery(withCommands), Discovery(applied)));
  } else {
    // Discovery off: removals for every message discovery would publish with commands on.
    TMqttConfig everything = applied;
    everything.m_Discovery = true;
    everything.m_Commands = true;
    PublishAll(MqttDiscoveryRemovals(Discovery(everything)));
  }
  // After each connect the state goes out even if unchanged, which also retries one that failed
  // while disconnected.
  LookAtStateNow(true);
}

void TMqttLink::Received(const TMqttMessage& message) {
  TMqttConfig applied;
  {
    TMutexLock lock(m_Lock);
    applied = m_Applied;
  }
  // A message on any other topic, or one arriving while commands are off, is dropped.
  if (!applied.m_Commands || message.m_Topic != TopicsOf(applied).Command()) {
    return;
  }
  const std::optional<TMqttUrl> url = ParseMqttUrl(applied.m_Url);
  // The broker's host names the source in logs and events; a URL that does not parse is used as it
  // stands.
  const std::string brokerHost = url ? url->m_Host : applied.m_Url;
  const TResult<TMqttCommand> command = ParseMqttCommand(message.m_Payload);
  if (!command) {
    m_Links.m_Logger.warn("MQTT: ignored a command on " + message.m_Topic + " from " + brokerHost +
                          ": " + command.error().m_Message);
    return;
  }
  // An exception from carrying the command is logged here rather than thrown into the connection's
  // thread.
  try {
    Carry(command.value(), brokerHost);
  } catch (const std::exception& e) {
    m_Links.m_Logger.error("MQTT: a command failed: " + DescribeException(e, " - "));
  }
  // Only a look: the state goes out if the command changed it or a refresh is due.
  LookAtStateNow(false);
}

void TMqttLink::Carry(const TMqttCommand& command, const std::string& brokerHost) {
  const bool sleepHibernates = m_Links.m_Settings.Get(&TSettingsValues::m_Hibernate);
  // The name is resolved under the hibernate setting; when it maps to no action, the command is
  // refused with a warning.
  const std::optional<TSwitchActionType> action =
      command.m_Cancel ? std::nullopt : ApiActionFromName(command.m_Action, sleepHibernates);
  if (!command.m_Cancel && !action) {
    m_Links.m_Logger.warn("MQTT: ignored a command for " + command.m_Action +
                          ": sleep does not hibernate on this computer");
    return;
  }
  const std::string client = command.m_Client.empty() ? "-" : command.m_Client;
  // The event names the client ("-" when none), the broker host and the command text, and is
  // logged before the command is carried out, a cancel included.
  TEventLogEntryPtr event = m_Links.m_EventLog.New("log-event.mqtt.command", TLogCategory::lcApp,
                                                   TLogSeverityLevel::slNormal);
  event->AddParam(client);
  event->AddParam(brokerHost);
  event->AddParam(CommandText(command));
  m_Links.m_EventLog.Log(std::move(event));
  if (command.m_Cancel) {
    m_Links.m_PowerActions.CancelDelayed();
    return;
  }
  // Not forced, so a block lock may hold off an immediate action, which is then only warned about;
  // the origin reads "MQTT (<client> via <host>)".
  const TPowerRequestOutcome outcome =
      m_Links.m_PowerActions.Request(SwitchActionName(*action), command.m_DelayMinutes, false,
                                     "MQTT (" + client + " via " + brokerHost + ")");
  if (!outcome.m_HeldOffBy.empty()) {
    m_Links.m_Logger.warn("MQTT: " + CommandText(command) +
                          " not carried out: " + outcome.m_HeldOffBy + " asks to hold it off");
  }
}

TJSONObjectPtr TMqttLink::StateJson() const {
  const bool sleepHibernates = m_Links.m_Settings.Get(&TSettingsValues::m_Hibernate);
  TJSONObjectPtr state = TJSONObject::CreateObject();
  state->SetValueString("host", m_Links.m_Device().m_Name);
  state->SetValueString("version", m_Links.m_Device().m_Version);
  state->SetValueString("powerMode", PowerModeName(m_Links.m_Power.Mode()));

  const TComputerState computer = OwnComputerState(m_Links.m_Engine, m_Links.m_PowerActions);
  // pendingAction, pausedUntil and nextSwitch are always present, null when there is none.
  state->SetValue("pendingAction",
                  OrNull(computer.m_Pending ? ComingActionJson(*computer.m_Pending, sleepHibernates)
                                            : nullptr));
  TDateTime pausedUntil = 0;
  state->SetValue("pausedUntil", m_Links.m_Engine.IsGracePeriodActive(pausedUntil)
                                     ? TJSONObject::Create(ApiDateTime(pausedUntil))
                                     : TJSONObject::CreateNull());
  state->SetValue(
      "nextSwitch",
      OrNull(computer.m_Next ? ComingActionJson(*computer.m_Next, sleepHibernates) : nullptr));

  std::unique_ptr<TProgrammedSwitchList> switches = m_Links.m_Engine.GetSwitches();
  const std::map<int64_t, TNextDue> nextDue = m_Links.m_Engine.NextDueTimes();
  TJSONObjectPtr list = TJSONObject::CreateArray();
  for (int i = 0; i < switches->GetCount(); ++i) {
    const TProgrammedSwitch& item = *switches->GetItem(i);
    TJSONObjectPtr json = TJSONObject::CreateObject();
    json->SetValueNumber("id", item.GetId());
    json->SetValueString("name", item.GetName());
    json->SetValueString("action", ApiActionName(item.GetAction(), sleepHibernates));
    // A switch without a due time gets no nextDue; a time is added only for the ndAt kind.
    if (const auto due = nextDue.find(item.GetId()); due != nextDue.end()) {
      TJSONObjectPtr next = TJSONObject::CreateObject();
      next->SetValueString("kind", NextDueKindName(due->second.m_Kind));
      if (due->second.m_Kind == TNextDueKind::ndAt) {
        next->SetValueString("time", ApiDateTime(due->second.m_At));
      }
      json->SetValue("nextDue", std::move(next));
    }
    list->AddArrayItem(std::move(json));
  }
  state->SetValue("switches", std::move(list));

  TJSONObjectPtr users = TJSONObject::CreateArray();
  for (const std::string& user : m_Links.m_LoggedOnUsers()) {
    TJSONObjectPtr json = TJSONObject::CreateObject();
    json->SetValueString("name", user);
    const std::optional<int64_t> idle = m_Links.m_IdleMinutes(user);
    // Null when that user's idle time is not known.
    json->SetValue("idleMinutes", idle ? TJSONObject::Create(*idle) : TJSONObject::CreateNull());
    users->AddArrayItem(std::move(json));
  }
  state->SetValue("users", std::move(users));
  // Idle minutes asked for with an empty user name, shown at the top level.
  const std::optional<int64_t> idle = m_Links.m_IdleMinutes("");
  state->SetValue("idleMinutes", idle ? TJSONObject::Create(*idle) : TJSONObject::CreateNull());
  const int battery = m_Links.m_BatteryLevel();
  // kNoBattery becomes null, any other level a number.
  state->SetValue("battery", battery == IBatteryStatus::kNoBattery
                                 ? TJSONObject::CreateNull()
                                 : TJSONObject::Create(static_cast<int64_t>(battery)));
  return state;
}

void TMqttLink::PublishState() {
  std::string text;
  try {
    // Built outside m_Lock; a failure is logged and nothing is published this round.
    text = StateJson()->Serialize();
  } catch (const std::exception& e) {
    m_Links.m_Logger.error("MQTT: the state could not be made: " + DescribeException(e, " - "));
    return;
  }
  TMqttTopics topics;
  {
    TMutexLock lock(m_Lock);
    const bool due = std::chrono::steady_clock::now() - m_PublishedAt >= m_Links.m_StateRefresh;
    // Skips only when nobody asked for a publication, the refresh interval has not passed and the
    // text equals the last one sent.
    if (!m_StateWanted && !due && text == m_PublishedState) {
      return;
    }
    topics = TopicsOf(m_Applied);
  }
  // Publish runs outside m_Lock; the flag and text change only when it succeeded, so a failed
  // publication is repeated later.
  if (m_Connection->Publish(TMqttMessage{topics.State(), text, true})) {
    TMutexLock lock(m_Lock);
    m_StateWanted = false;
    m_PublishedState = std::move(text);
    m_PublishedAt = std::chrono::steady_clock::now();
  }
}

void TMqttLink::RunStateThread() {
  while (true) {
    {
      TUniqueLock lock(m_Lock);
      // A publication that failed (no connection) is tried again at the
      // next check, or at once after the next connect.
      lock.WaitFor(m_StateSignal, m_Links.m_StateCheck,
                   [this]() NODRIX_REQUIRES(m_Lock) { return m_StopState || m_LookNow; });
      // Wakes after m_StateCheck at the latest; a timeout also leads to PublishState, which
      // decides whether to send.
      if (m_StopState) {
        return;
      }
      // Cleared before publishing, so a request arriving meanwhile brings another round.
      m_LookNow = false;
    }
    PublishState();
  }
}

void TMqttLink::AddScriptData(const TResourceManager& resources, int language,
                              TJSONObject& data) const {
  // Shows the stored settings, which may differ from the applied ones until Apply runs.
  const TMqttConfig stored = ReadMqttConfig(m_Links.m_Config);
  data.SetValueBoolean("mqtt", stored.m_On);
  data.SetValueString("mqttUrl", stored.m_Url);
  data.SetValueString("mqttUser", stored.m_User);
  // The password itself never reaches the page: a placeholder when one is set, else empty.
  data.SetValueString("mqttPassword",
                      stored.m_Password.empty() ? "" : TSettingsActions::kPasswordPlaceholder);
  data.SetValueString("mqttCafile", stored.m_CaFile);
  data.SetValueString("mqttTopic", stored.m_Topic);
  data.SetValueString("mqttTopicDefault", DefaultMqttTopic(m_Links.m_Device().m_Name));
  data.SetValueBoolean("mqttCommands", stored.m_Commands);
  data.SetValueBoolean("mqttDiscovery", stored.m_Discovery);
  data.SetValueString("mqttDiscoveryPrefix", stored.m_DiscoveryPrefix);
  TJSONObjectPtr status = StatusJson(resources, language);
  data.SetValueString("mqttStatus", status->GetValueString("text"));
  data.SetValueBoolean("mqttFailed", status->GetValueBoolean("failed"));
}

TJSONObjectPtr TMqttLink::StatusJson(const TResourceManager& resources, int language) const {
  std::string url;
  {
    TMutexLock lock(m_Lock);
    url = m_Applied.m_Url;
  }
  const TMqttStatus status = Status();
  std::string text;
  bool failed = false;
  // A connected link wins; next a recorded error is shown ahead of the connecting state, and a
  // link in neither state gets empty text.
  if (status.m_State == TMqttLinkState::Connected) {
    // The protocol version shows as "5", or else "3.1.1".
    text = resources.FormatString("w.sett.mqtt.connected", language, url,
                                  status.m_ProtocolVersion == 5 ? "5" : "3.1.1");
  } else if (status.m_Error != TMqttError::None) {
    std::string reason = resources.GetString(ErrorResource(status.m_Error), language);
    // The system's or OpenSSL's own words say more than the kind of failure;
    // for the other kinds the detail only says the reason again, in English.
    const bool telling = status.m_Error == TMqttError::Unreachable ||
                         status.m_Error == TMqttError::Tls ||
                         status.m_Error == TMqttError::Protocol;
    if (telling && !status.m_Detail.empty()) {
      reason += " (" + status.m_Detail + ")";
    }
    text = resources.FormatString("w.sett.mqtt.failed", language, url, reason);
    failed = true;
  } else if (status.m_State == TMqttLinkState::Connecting) {
    text = resources.FormatString("w.sett.mqtt.connecting", language, url);
  }
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValueString("text", text);
  json->SetValueBoolean("failed", failed);
  return json;
}
