/*
 * Maps TMqttConfig to and from its top-level configuration keys and checks values before the
 * settings page stores them. IsMqttTopic does the topic checks for both the topic and the
 * discovery prefix, and DefaultMqttTopic gives the topic used when none is set.
 */
#include "webapp/MqttConfig.h"

#include <algorithm>
#include <cctype>

#include "config/Configuration.h"
#include "mqtt/MqttUrl.h"

namespace {

constexpr const char* kOnKey = "mqtt.enabled";
constexpr const char* kUrlKey = "mqtt.url";
constexpr const char* kUserKey = "mqtt.user";
constexpr const char* kPasswordKey = "mqtt.password";
constexpr const char* kCaFileKey = "mqtt.cafile";
constexpr const char* kTopicKey = "mqtt.topic";
constexpr const char* kCommandsKey = "mqtt.commands";
constexpr const char* kDiscoveryKey = "mqtt.discovery";
constexpr const char* kDiscoveryPrefixKey = "mqtt.discovery.prefix";

// Counted in bytes of the std::string, so a topic with multibyte characters reaches it sooner.
constexpr size_t kMaxTopicLength = 200;

}  // namespace

// A missing key yields the struct's own defaults: link and commands off, discovery on under the
// default prefix, the other strings empty.
TMqttConfig ReadMqttConfig(const TConfiguration& config) {
  TMqttConfig values;
  values.m_On = config.GetValueBoolean(kOnKey, false);
  values.m_Url = config.GetValueString(kUrlKey, "");
  values.m_User = config.GetValueString(kUserKey, "");
  values.m_Password = config.GetValueString(kPasswordKey, "");
  values.m_CaFile = config.GetValueString(kCaFileKey, "");
  values.m_Topic = config.GetValueString(kTopicKey, "");
  values.m_Commands = config.GetValueBoolean(kCommandsKey, false);
  values.m_Discovery = config.GetValueBoolean(kDiscoveryKey, true);
  values.m_DiscoveryPrefix =
      config.GetValueString(kDiscoveryPrefixKey, TMqttConfig::kDefaultDiscoveryPrefix);
  return values;
}

// Every key is written, empty strings and false values included.
void StoreMqttConfig(TConfiguration& config, const TMqttConfig& values) {
  config.SetValueBoolean(kOnKey, values.m_On);
  config.SetValueString(kUrlKey, values.m_Url);
  config.SetValueString(kUserKey, values.m_User);
  config.SetValueString(kPasswordKey, values.m_Password);
  config.SetValueString(kCaFileKey, values.m_CaFile);
  config.SetValueString(kTopicKey, values.m_Topic);
  config.SetValueBoolean(kCommandsKey, values.m_Commands);
  config.SetValueBoolean(kDiscoveryKey, values.m_Discovery);
  config.SetValueString(kDiscoveryPrefixKey, values.m_DiscoveryPrefix);
}

// E.g. "nodrix/pc" passes, while "/pc", "pc/", "$SYS/x" and "pc/+/state" fail.
bool IsMqttTopic(const std::string& topic) {
  if (topic.empty() || topic.size() > kMaxTopicLength || topic.front() == '$' ||
      topic.front() == '/' || topic.back() == '/') {
    return false;
  }
  return std::none_of(topic.begin(), topic.end(), [](char c) {
    return c == '+' || c == '#' || std::iscntrl(static_cast<unsigned char>(c));
  });
}

// E.g. "My PC.local" becomes "nodrix/my_pc_local"; an empty host name gives "nodrix/computer".
std::string DefaultMqttTopic(const std::string& hostName) {
  std::string name = hostName.empty() ? "computer" : hostName;
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    c = std::isalnum(byte) || c == '-' || c == '_' ? static_cast<char>(std::tolower(byte)) : '_';
  }
  return "nodrix/" + name;
}

// The checks run in order and the first failure wins. The URL is checked while the link is on or
// once one was entered; an empty topic passes because the default applies; the discovery prefix is
// checked even with discovery off.
std::optional<std::pair<const char*, const char*>> MqttConfigRefusal(const TMqttConfig& values) {
  if ((values.m_On || !values.m_Url.empty()) && !ParseMqttUrl(values.m_Url)) {
    return std::pair{"mqttUrl", "err.settings.mqtt.url"};
  }
  if (!values.m_Topic.empty() && !IsMqttTopic(values.m_Topic)) {
    return std::pair{"mqttTopic", "err.settings.mqtt.topic"};
  }
  if (!IsMqttTopic(values.m_DiscoveryPrefix)) {
    return std::pair{"mqttDiscoveryPrefix", "err.settings.mqtt.topic"};
  }
  if (!values.m_CaFile.empty() && values.m_CaFile.front() != '/') {
    return std::pair{"mqttCafile", "err.settings.mqtt.cafile"};
  }
  return std::nullopt;
}
