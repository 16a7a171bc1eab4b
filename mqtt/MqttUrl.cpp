/*
 * Turns a settings URL into host, port and TLS flag, or nothing. The scheme prefix is matched
 * case-sensitively and sets the default port and TLS, and one trailing slash is dropped. The rest
 * is then read as a bracketed IPv6 literal or a host name, each checked against its own character
 * set by the helpers, and an optional ":port" replaces the default.
 */
#include "mqtt/MqttUrl.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

bool IsHostNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

bool IsIPv6LiteralChar(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

// from_chars must use up the whole text, so "18x3" fails at the x and an empty text (from
// "broker.lan:") fails too; only 1..65535 pass.
std::optional<int> ParsePort(const std::string& text) {
  int port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 1 ||
      port > 65535)
    return std::nullopt;
  return port;
}

}  // namespace

std::optional<TMqttUrl> ParseMqttUrl(const std::string& text) {
  TMqttUrl url;
  std::string rest;
  if (text.rfind("mqtt://", 0) == 0) {
    rest = text.substr(7);
    url.m_Port = 1883;
  } else if (text.rfind("mqtts://", 0) == 0) {
    rest = text.substr(8);
    url.m_Port = 8883;
    url.m_Tls = true;
  } else {
    return std::nullopt;
  }
  if (!rest.empty() && rest.back() == '/')
    rest.pop_back();

  // Split "host[:port]" or "[v6][:port]"; what follows the host must be
  // nothing or ":port".
  std::string afterHost;
  if (rest.rfind('[', 0) == 0) {
    auto close = rest.find(']');
    if (close == std::string::npos)
      return std::nullopt;
    url.m_Host = rest.substr(1, close - 1);
    afterHost = rest.substr(close + 1);
    if (url.m_Host.find(':') == std::string::npos ||
        !std::all_of(url.m_Host.begin(), url.m_Host.end(), IsIPv6LiteralChar))
      return std::nullopt;
  } else {
    auto colon = rest.find(':');
    url.m_Host = rest.substr(0, colon);
    if (colon != std::string::npos)
      afterHost = rest.substr(colon);
    if (url.m_Host.empty() || !std::all_of(url.m_Host.begin(), url.m_Host.end(), IsHostNameChar))
      return std::nullopt;
  }
  if (!afterHost.empty()) {
    auto port = afterHost[0] == ':' ? ParsePort(afterHost.substr(1)) : std::nullopt;
    if (!port)
      return std::nullopt;
    url.m_Port = *port;
  }
  return url;
}
