#pragma once

#include <optional>
#include <string>
#include <utility>

class TConfiguration;

// The link to an MQTT broker as the settings page sets it: top-level keys
// of nodrix.cfg, this computer's own (never synchronised), in force as soon
// as they are saved.
struct TMqttConfig {
  static constexpr const char* kDefaultDiscoveryPrefix = "homeassistant";

  bool m_On = false;        // "mqtt.enabled"
  std::string m_Url;        // "mqtt.url": mqtt://host:1883 or mqtts://host:8883
  std::string m_User;       // "mqtt.user"
  std::string m_Password;   // "mqtt.password": never in page data
  std::string m_CaFile;     // "mqtt.cafile": trusted besides the system's authorities
  std::string m_Topic;      // "mqtt.topic"; empty: "nodrix/<host name>"
  bool m_Commands = false;  // "mqtt.commands": obey <topic>/command
  bool m_Discovery = true;  // "mqtt.discovery": Home Assistant's discovery
  std::string m_DiscoveryPrefix = kDefaultDiscoveryPrefix;  // "mqtt.discovery.prefix"

  bool operator==(const TMqttConfig&) const = default;
};

TMqttConfig ReadMqttConfig(const TConfiguration& config);
// Into nodrix.cfg (the caller saves it).
void StoreMqttConfig(TConfiguration& config, const TMqttConfig& values);

// Field and resource id of the first value the settings page may not
// store: a URL ParseMqttUrl refuses (while the link is on), a topic or a
// discovery prefix that is no topic to publish under, a CA file that is not
// an absolute path.
std::optional<std::pair<const char*, const char*>> MqttConfigRefusal(const TMqttConfig& values);

// True for a topic one may publish under: 1 ... 200 characters, no
// wildcard ("+", "#"), no control character, not starting with "$" or "/"
// and not ending with "/".
bool IsMqttTopic(const std::string& topic);
// The topic of a computer whose settings name none: "nodrix/<host name>",
// the name in lower case with anything but letters, digits, "-" and "_"
// replaced by "_".
std::string DefaultMqttTopic(const std::string& hostName);
