/*
 * Checks a value proposed for nodrix.cfg against the key it would be stored under, before the tool
 * writes it. kConfigKeys pairs each key the service reads or writes with a TCheck. A check returns
 * nothing when the value fits, or a short phrase naming what the key takes. Find looks a key up
 * without case, and IsKnownConfigKey only asks whether it is listed. ConfigValueRefusal puts the
 * quoted key and "takes" in front of the phrase, so every check's text must read on from that
 * word. Checks are plain functions or closures made by WholeFrom.
 */
#include "tools/nodrixctl/ConfigKeys.h"

#include <cstdint>
#include <exception>
#include <functional>

#include "config/DataFiles.h"
#include "foundation/crypt/PassPhraseStrength.h"
#include "foundation/json/JSON.h"
#include "foundation/misc/HostNames.h"
#include "foundation/runtime/TextCase.h"
#include "mqtt/MqttUrl.h"
#include "switch/ConditionEvaluators.h"
#include "switch/ProgrammedSwitchList.h"
#include "switch/SwitchEngine.h"
#include "switch/SwitchSettings.h"
#include "switch/WakeSchedule.h"
#include "webapp/MqttConfig.h"

namespace {

using TRefusal = std::optional<std::string>;
using TCheck = std::function<TRefusal(const TJSONObject&)>;

// Refuses anything that is not a number, a number with a fraction, and a number outside
// lowest..highest inclusive. A fraction shows when the value as a double differs from its
// whole-number reading: 2.5 matches no whole number and is refused, while 8080 reads the same both
// ways and passes if it is in range.
TRefusal Whole(const TJSONObject& value, int64_t lowest, int64_t highest) {
  if (!value.IsNumber() || value.AsFloat() != static_cast<double>(value.AsNumber()) ||
      value.AsNumber() < lowest || value.AsNumber() > highest) {
    return "a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest);
  }
  return std::nullopt;
}

// Binds the bounds into a TCheck so a table row can state its range, as WholeFrom(1, 65535) does
// for a port.
TCheck WholeFrom(int64_t lowest, int64_t highest) {
  return [=](const TJSONObject& value) { return Whole(value, lowest, highest); };
}

TRefusal Text(const TJSONObject& value) {
  return value.IsString() ? TRefusal() : TRefusal("a text");
}

TRefusal Boolean(const TJSONObject& value) {
  return value.IsBoolean() ? TRefusal() : TRefusal("true or false");
}

TRefusal DateTime(const TJSONObject& value) {
  return value.JSONType() == TJSONType::jtDateTime ? TRefusal() : TRefusal("a date-time");
}

TRefusal Array(const TJSONObject& value) {
  return value.IsArray() ? TRefusal() : TRefusal("an array");
}

// 0 or -1: the language each browser asks for.
TRefusal Language(const TJSONObject& value) {
  // Whole runs over -1..2, and any refusal it gives is replaced by this key's own phrase; -1, 0, 1
  // and 2 pass.
  return Whole(value, -1, 2) ? TRefusal("0 (the browser's language), 1 (English) or 2 (Spanish)")
                             : TRefusal();
}

TRefusal WebAddress(const TJSONObject& value) {
  const bool web = value.IsString() && (value.AsString().starts_with("https://") ||
                                        value.AsString().starts_with("http://"));
  return web ? TRefusal() : TRefusal("an http:// or https:// address");
}

TRefusal HostNames(const TJSONObject& value) {
  // Runs only for arrays; the first item that is not a text naming a host or address refuses the
  // whole value.
  for (int i = 0; value.IsArray() && i < value.Count(); ++i) {
    const TJSONObject& name = value.GetArrayItem(i);
    if (!name.IsString() || !IsHostNameOrAddress(name.AsString())) {
      return "an array of host names or addresses (\"nodrix.example.org\")";
    }
  }
  // An empty array passes, and a non-array is refused with the same phrase as a bad item.
  return value.IsArray() ? TRefusal()
                         : TRefusal("an array of host names or addresses (\"nodrix.example.org\")");
}

// The network's pass phrase: the service keeps its network off with a weak one.
TRefusal PassPhrase(const TJSONObject& value) {
  if (!value.IsString()) {
    return "a text";
  }
  // Only a strong phrase passes; a short one is told the minimum from kMinPassPhraseCharacters.
  switch (JudgePassPhrase(value.AsString())) {
    case TPassPhraseStrength::psStrong:
      return std::nullopt;
    case TPassPhraseStrength::psTooShort:
      return "a pass phrase of at least " + std::to_string(kMinPassPhraseCharacters) +
             " characters";
    case TPassPhraseStrength::psCommon:
      return "a pass phrase that is not one of the first anybody tries";
  }
  return std::nullopt;
}

// What the service's own readers take.
TRefusal SwitchList(const TJSONObject& value) {
  // Accepts what TProgrammedSwitchList::LoadFromJSON accepts: the value is loaded into a throwaway
  // list, and any std::exception becomes the refusal with the reader's message in parentheses.
  try {
    TProgrammedSwitchList switches;
    switches.LoadFromJSON(value);
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string("a switch list the service can read (") + e.what() + ")";
  }
}

TRefusal Settings(const TJSONObject& value) {
  // Same approach for the settings: a scratch TSettings loads the value, and its exception text
  // explains the refusal.
  try {
    TSettings settings;
    settings.LoadFromJSON(&value);
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string("settings the service can read (") + e.what() + ")";
  }
}

TRefusal WakeData(const TJSONObject& value) {
  // The value passes only when WakeEntriesFromJSON returns as many entries as the array has items,
  // so an array of three items giving two entries is refused.
  if (value.IsArray() && WakeEntriesFromJSON(value).size() == static_cast<size_t>(value.Count())) {
    return std::nullopt;
  }
  return std::string(R"(an array of {"days": "1,2,3", "hour": "07:00:00"})");
}

TRefusal MqttUrl(const TJSONObject& value) {
  // An empty text passes; any other text must parse as an MQTT URL.
  if (value.IsString() && (value.AsString().empty() || ParseMqttUrl(value.AsString()))) {
    return std::nullopt;
  }
  return std::string("mqtt://host[:port] or mqtts://host[:port]");
}

TRefusal MqttTopic(const TJSONObject& value) {
  if (value.IsString() && IsMqttTopic(value.AsString())) {
    return std::nullopt;
  }
  return std::string("a topic without wildcards, of at most 200 characters");
}

TRefusal MqttTopicOrNone(const TJSONObject& value) {
  // The empty text stands for no topic and passes; anything else goes through MqttTopic.
  return value.IsString() && value.AsString().empty() ? std::nullopt : MqttTopic(value);
}

// One row of the key table: the key as the configuration names it, and the check its value must
// pass.
struct TConfigKey {
  const char* m_Key;
  TCheck m_Check;
};

// Keys owned by libraries this tool does not link are written out here.
const TConfigKey kConfigKeys[] = {
    // Set by the user.
    {"server.port", WholeFrom(1, 65535)},
    {"server.hostnames", HostNames},
    {"server.https", Boolean},
    {"server.https.port", WholeFrom(1, 65535)},
    {kTlsCertificatePathKey, Text},
    {kTlsKeyPathKey, Text},
    {"language.code", Language},
    {"log.lines.per.page", WholeFrom(5, 99)},
    {"smtp.cafile", Text},
    {"sync.passphrase", PassPhrase},
    {"mqtt.enabled", Boolean},
    {"mqtt.url", MqttUrl},
    {"mqtt.user", Text},
    {"mqtt.password", Text},
    {"mqtt.cafile", Text},
    {"mqtt.topic", MqttTopicOrNone},
    {"mqtt.commands", Boolean},
    {"mqtt.discovery", Boolean},
    {"mqtt.discovery.prefix", MqttTopic},
    {"twitter.api.url", WebAddress},
    {"twitter.consumer.key", Text},
    {"twitter.consumer.secret", Text},
    {"twitter.ca.file", Text},
    {TConditionProbes::kProcStatPathKey, Text},
    {TConditionProbes::kProcNetDevPathKey, Text},
    {TSettings::kConfigurationKey, Settings},
    {TSwitchEngine::kSwitchDataKey, SwitchList},
    {TWakeUpSchedule::kDataKey, WakeData},
    // A dry run writes the clock alarm only to a file named here.
    {TWakeUpSchedule::kAlarmPathKey, Text},
    // Written by the service.
    {"avatar.random.value", Text},
    {TSwitchEngine::kLastActiveKey, DateTime},
    {"nodrix.version.list", Array},
    {"web.server.start.OK", Boolean},
    {"web.server.start.port", WholeFrom(1, 65535)},
    {"web.server.start.time", Text},
    {"web.server.https.port", WholeFrom(0, 65535)},
};

const TConfigKey* Find(std::string_view key) {
  // Linear scan in table order with SameText, so "Server.Port" finds "server.port"; the first
  // matching row wins.
  for (const TConfigKey& known : kConfigKeys) {
    if (SameText(known.m_Key, key)) {
      return &known;
    }
  }
  return nullptr;
}

}  // namespace

bool IsKnownConfigKey(std::string_view key) {
  // Lets config set decide whether --force may skip checking a key.
  return Find(key) != nullptr;
}

std::optional<std::string> ConfigValueRefusal(std::string_view key, const TJSONObject& value) {
  // Example: "server.port" with 70000 gives "\"server.port\" takes a whole number from 1 to
  // 65535". An unlisted key is refused with a hint about --force and is never checked.
  const TConfigKey* known = Find(key);
  if (known == nullptr) {
    return '"' + std::string(key) + "\" is no key the service reads (--force stores it anyway)";
  }
  if (TRefusal refusal = known->m_Check(value)) {
    return '"' + std::string(key) + "\" takes " + *refusal;
  }
  return std::nullopt;
}
