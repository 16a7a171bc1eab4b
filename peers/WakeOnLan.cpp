#include "peers/WakeOnLan.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "foundation/runtime/Exceptions.h"

namespace {

// The address as a number, none for anything but dotted IPv4.
std::optional<uint32_t> Ipv4(const std::string& text) {
  uint32_t value = 0;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int part = 0; part < 4; ++part) {
    unsigned byte = 0;
    const auto [next, error] = std::from_chars(at, end, byte);
    const bool last = part == 3;
    if (error != std::errc() || next == at || byte > 255 ||
        (last ? next != end : next == end || *next != '.')) {
      return std::nullopt;
    }
    value = value << 8 | byte;
    at = last ? next : next + 1;
  }
  return value;
}

bool SameNetwork(const TNetworkInterface& item, uint32_t address) {
  const std::optional<uint32_t> own = Ipv4(item.m_Address);
  if (!own || item.m_PrefixLength <= 0 || item.m_PrefixLength > 32) {
    return false;
  }
  const uint32_t mask =
      item.m_PrefixLength == 32 ? ~uint32_t{0} : ~(~uint32_t{0} >> item.m_PrefixLength);
  return (*own & mask) == (address & mask);
}

}  // namespace

std::optional<TMacAddress> ParseMacAddress(const std::string& text) {
  if (text.size() != 17) {
    return std::nullopt;
  }
  const char separator = text[2];
  if (separator != ':' && separator != '-') {
    return std::nullopt;
  }
  TMacAddress mac{};
  for (size_t i = 0; i < mac.size(); ++i) {
    const char* at = text.data() + i * 3;
    const auto [end, error] = std::from_chars(at, at + 2, mac[i], 16);
    if (error != std::errc() || end != at + 2 || (i < 5 && at[2] != separator)) {
      return std::nullopt;
    }
  }
  const TMacAddress none{};
  const TMacAddress broadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (mac == none || mac == broadcast) {
    return std::nullopt;
  }
  return mac;
}

std::string MacAddressText(const TMacAddress& mac) {
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

std::string MagicPacket(const TMacAddress& mac) {
  std::string packet(6, '\xFF');
  for (int i = 0; i < 16; ++i) {
    packet.append(mac.begin(), mac.end());
  }
  return packet;
}

std::vector<std::string> WakeTargets(const std::vector<TNetworkInterface>& interfaces,
                                     const std::string& lastAddress) {
  std::vector<std::string> targets;
  if (const std::optional<uint32_t> address = Ipv4(lastAddress)) {
    for (const TNetworkInterface& item : interfaces) {
      if (!item.m_Broadcast.empty() && SameNetwork(item, *address) &&
          std::find(targets.begin(), targets.end(), item.m_Broadcast) == targets.end()) {
        targets.push_back(item.m_Broadcast);
      }
    }
  }
  if (targets.empty()) {
    targets.emplace_back("255.255.255.255");
  }
  return targets;
}

std::vector<std::string> SendWakeOnLan(const TMacAddress& mac, const std::string& lastAddress,
                                       const TWakeOnLanLinks& links) {
  const std::string packet = MagicPacket(mac);
  std::vector<std::string> sent;
  std::string firstFailure;
  for (const std::string& target : WakeTargets(links.m_Interfaces(), lastAddress)) {
    try {
      links.m_Send(target, kWakeOnLanPort, packet);
      sent.push_back(target);
    } catch (const std::exception& e) {
      if (firstFailure.empty()) {
        firstFailure = e.what();
      }
    }
  }
  if (sent.empty()) {
    throw Exception(firstFailure);
  }
  return sent;
}
