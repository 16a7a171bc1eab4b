#pragma once

#include <optional>
#include <string>

// A broker's address as the settings give it: "mqtt://host[:port]" (plain,
// port 1883) or "mqtts://host[:port]" (TLS, port 8883); host names, IPv4
// and "[IPv6]" literals.
struct TMqttUrl {
  std::string m_Host;
  int m_Port = 0;
  bool m_Tls = false;

  bool operator==(const TMqttUrl&) const = default;
};

// None for anything else: another scheme, a path, user information, an
// empty host, a port outside 1..65535.
std::optional<TMqttUrl> ParseMqttUrl(const std::string& text);
