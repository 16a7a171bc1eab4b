/*
 * Builds the messages a computer exchanges with the broker, apart from the connection itself: Home
 * Assistant discovery configs, their removals, and the reading of commands. MqttDiscoveryMessages
 * turns a device and its topics into retained config messages through NodeId, DeviceJson,
 * Available, Button and Config, and every entity shares one device block keyed by the node id.
 * MqttDiscoveryRemovals mirrors a list of published messages with empty retained payloads on the
 * same topics. ParseMqttCommand checks size, JSON shape, client, then either cancel or action and
 * delay, and returns a TMqttCommand or a refusal whose message never quotes the payload.
 */
#include "webapp/MqttMessages.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "foundation/json/JSON.h"
#include "webapp/ManualPowerActions.h"

namespace {

// Checked on the raw payload before any parsing, so an oversized message costs no JSON work; the
// refusal names this limit, not the payload.
constexpr size_t kMaxCommandBytes = 4096;
// Bounds the "client" name that ends up in the event log: a name of 64 bytes is accepted, one of
// 65 is refused.
constexpr size_t kMaxClientLength = 64;

// Home Assistant takes [a-zA-Z0-9_-] in the node id of a discovery topic.
std::string NodeId(const std::string& peerId) {
  std::string node = "nodrix_";
  for (char c : peerId) {
    node += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
  }
  return node;
}

// The device block shared by every entity; all of them carry the node id as their only identifier,
// which is what makes Home Assistant list them under one device.
TJSONObjectPtr DeviceJson(const TMqttDevice& device, const std::string& node) {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValue("identifiers", TJSONObject::CreateArray({node}));
  json->SetValueString("name", device.m_Name);
  json->SetValueString("manufacturer", "Nodrix");
  json->SetValueString("model", "Nodrix");
  json->SetValueString("sw_version", device.m_Version);
  return json;
}

struct TEntity {
  const char* m_Component;
  const char* m_Object;
  const char* m_Name;
};

// Completes an entity's JSON with name, unique id, device, origin and qos, and wraps it as a
// retained message. For node "nodrix_peer-1", entity {"sensor", "idle"} and prefix
// "homeassistant", the topic is "homeassistant/sensor/nodrix_peer-1/idle/config" and the unique id
// is "nodrix_peer-1_idle". The json parameter is filled in place, so callers hand it over with
// std::move.
TMqttMessage Config(const TEntity& entity, const std::string& prefix, const std::string& node,
                    const TMqttDevice& device, TJSONObjectPtr json) {
  json->SetValueString("name", entity.m_Name);
  json->SetValueString("unique_id", node + "_" + entity.m_Object);
  json->SetValue("device", DeviceJson(device, node));
  TJSONObjectPtr origin = TJSONObject::CreateObject();
  origin->SetValueString("name", "Nodrix");
  origin->SetValueString("sw_version", device.m_Version);
  json->SetValue("origin", std::move(origin));
  json->SetValueNumber("qos", 1);
  return TMqttMessage{
      prefix + "/" + entity.m_Component + "/" + node + "/" + entity.m_Object + "/config",
      json->Serialize(), true};
}

// The availability, for the entities that are unavailable while the
// computer is offline.
TJSONObjectPtr Available(const TMqttTopics& topics) {
  // Entities built on this object follow the retained availability, which reads "offline" after
  // the broker's last will or a stop.
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValueString("availability_topic", topics.Availability());
  json->SetValueString("payload_available", "online");
  json->SetValueString("payload_not_available", "offline");
  return json;
}

TMqttMessage Button(const TEntity& entity, const std::string& payload, const char* icon,
                    const std::string& prefix, const std::string& node, const TMqttDevice& device,
                    const TMqttTopics& topics) {
  // Pressing the button publishes payload on the command topic, so what Home Assistant sends is a
  // command that ParseMqttCommand reads.
  TJSONObjectPtr json = Available(topics);
  json->SetValueString("command_topic", topics.Command());
  json->SetValueString("payload_press", payload);
  json->SetValueString("icon", icon);
  return Config(entity, prefix, node, device, std::move(json));
}

TFailure Refusal(std::string message) {
  // A failure that carries only a message; the other two fields stay empty.
  return TFailure{"", {}, std::move(message)};
}

}  // namespace

std::vector<TMqttMessage> MqttDiscoveryMessages(const TMqttDevice& device,
                                                const TMqttTopics& topics,
                                                const std::string& prefix, bool commands) {
  const std::string node = NodeId(device.m_Id);
  std::vector<TMqttMessage> messages;

  // The online sensor reads the availability topic as its own state and gets no availability_topic
  // of its own, so "offline" shows as off instead of making this sensor unavailable too.
  TJSONObjectPtr online = TJSONObject::CreateObject();
  online->SetValueString("state_topic", topics.Availability());
  online->SetValueString("payload_on", "online");
  online->SetValueString("payload_off", "offline");
  online->SetValueString("device_class", "connectivity");
  messages.push_back(
      Config({"binary_sensor", "online", "Online"}, prefix, node, device, std::move(online)));

  // Next switch: the due time of nextSwitch in the state JSON, or None while there is none; the
  // whole nextSwitch object, or {} when it is null, becomes its attributes.
  TJSONObjectPtr next = Available(topics);
  next->SetValueString("state_topic", topics.State());
  next->SetValueString("value_template",
                       "{{ value_json.nextSwitch.due if value_json.nextSwitch else None }}");
  next->SetValueString("json_attributes_topic", topics.State());
  next->SetValueString("json_attributes_template", "{{ (value_json.nextSwitch or {}) | tojson }}");
  next->SetValueString("device_class", "timestamp");
  next->SetValueString("icon", "mdi:timer-outline");
  messages.push_back(
      Config({"sensor", "next_switch", "Next switch"}, prefix, node, device, std::move(next)));

  TJSONObjectPtr idle = Available(topics);
  idle->SetValueString("state_topic", topics.State());
  idle->SetValueString("value_template", "{{ value_json.idleMinutes }}");
  idle->SetValueString("unit_of_measurement", "min");
  idle->SetValueString("device_class", "duration");
  idle->SetValueString("state_class", "measurement");
  messages.push_back(Config({"sensor", "idle", "Idle"}, prefix, node, device, std::move(idle)));

  // Without commands the buttons are left out. Retained button configs published earlier stay on
  // the broker until empty messages go to their topics.
  if (commands) {
    // Each payload names "Home Assistant" as the client, so the event for a press names it. None
    // of them sets delayMinutes, so each parses with a delay of 0.
    messages.push_back(Button({"button", "shutdown", "Shut down"},
                              R"({"action":"shutdown","client":"Home Assistant"})", "mdi:power",
                              prefix, node, device, topics));
    messages.push_back(Button({"button", "reboot", "Reboot"},
                              R"({"action":"reboot","client":"Home Assistant"})", "mdi:restart",
                              prefix, node, device, topics));
    messages.push_back(Button({"button", "sleep", "Sleep"},
                              R"({"action":"sleep","client":"Home Assistant"})", "mdi:power-sleep",
                              prefix, node, device, topics));
    messages.push_back(Button({"button", "cancel", "Cancel"},
                              R"({"cancel":true,"client":"Home Assistant"})", "mdi:cancel", prefix,
                              node, device, topics));
  }
  return messages;
}

// Only the topics are taken from the list, so this takes back exactly what one
// MqttDiscoveryMessages call produced, in the same order. A list built with commands also covers
// the buttons.
std::vector<TMqttMessage> MqttDiscoveryRemovals(const std::vector<TMqttMessage>& published) {
  std::vector<TMqttMessage> removals;
  for (const TMqttMessage& message : published) {
    removals.push_back(TMqttMessage{message.m_Topic, "", true});
  }
  return removals;
}

TResult<TMqttCommand> ParseMqttCommand(const std::string& payload) {
  if (payload.size() > kMaxCommandBytes) {
    return Refusal("the command is longer than " + std::to_string(kMaxCommandBytes) + " bytes");
  }
  TJSONObjectPtr json;
  // Parse throws on malformed input, for example the bare word shutdown or an empty payload. The
  // exception text is dropped, so the refusal never echoes the payload.
  try {
    json = TJSONObject::Parse(payload);
  } catch (const std::exception&) {
    return Refusal("the command is not JSON");
  }
  // Valid JSON of another shape, such as [] or a bare string, is refused here.
  if (!json->IsObject()) {
    return Refusal("the command is not a JSON object");
  }
  TMqttCommand command;
  // The client is checked first, so a bad "client" refuses even an otherwise valid cancel. Without
  // the key, m_Client stays empty.
  if (const TJSONObject* client = json->GetValue("client")) {
    // Printable means no control byte: "a\nb" fails, and so does a non-string such as 7. The 64
    // limit is counted by size(), in bytes.
    const bool printable =
        client->IsString() &&
        std::none_of(client->AsString().begin(), client->AsString().end(),
                     [](char c) { return std::iscntrl(static_cast<unsigned char>(c)); });
    if (!printable || client->AsString().empty() || client->AsString().size() > kMaxClientLength) {
      return Refusal("\"client\" must be a name of 1 to " + std::to_string(kMaxClientLength) +
                     " printable characters");
    }
    command.m_Client = client->AsString();
  }
  const TJSONObject* cancel = json->GetValue("cancel");
  const TJSONObject* action = json->GetValue("action");
  // A present "cancel" decides the branch: it must be the literal true and stand alone, so
  // {"cancel":false} and {"cancel":true,"action":"shutdown"} are both refused rather than read as
  // actions.
  if (cancel != nullptr) {
    if (!cancel->IsBoolean() || !cancel->AsBoolean() || action != nullptr) {
      return Refusal("\"cancel\" must be true, without an action");
    }
    command.m_Cancel = true;
    return command;
  }
  // Names must match exactly and case-sensitively, so "Shutdown" fails. "hibernate" is accepted
  // here although no button sends it; whether the settings allow it is not checked here.
  static constexpr std::array kActions{"shutdown", "reboot", "sleep", "hibernate"};
  if (action == nullptr || !action->IsString() ||
      std::find(kActions.begin(), kActions.end(), action->AsString()) == kActions.end()) {
    return Refusal(
        "\"action\" must be \"shutdown\", \"reboot\", \"sleep\" or \"hibernate\", or "
        "\"cancel\" true");
  }
  command.m_Action = action->AsString();
  // A missing or null delayMinutes leaves the default of 0. A string such as "10" is refused
  // rather than converted.
  if (const TJSONObject* delay = json->GetValue("delayMinutes"); delay && !delay->IsNull()) {
    // The range check comes before the cast, so the value fits an int: 1440 passes, while 1441 and
    // -1 fail.
    if (!delay->IsNumber() || delay->AsNumber() < 0 || delay->AsNumber() > kMaxDelayMinutes) {
      return Refusal("\"delayMinutes\" must be a whole number from 0 to " +
                     std::to_string(kMaxDelayMinutes));
    }
    command.m_DelayMinutes = static_cast<int>(delay->AsNumber());
  }
  return command;
}
