/*
 * Reduces a client address to the part one party controls. IPv4-mapped IPv6 addresses yield their
 * IPv4 text, and colon-free text is returned unchanged. Other text loses its zone and is split
 * into colon groups, with "::" expanded to zero groups up to eight. Its first four groups, written
 * in canonical form, become a /64 network.
 */
#include "foundation/misc/ClientAddress.h"

#include <vector>

#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/TextCase.h"

namespace {

constexpr size_t kGroups = 8;
constexpr size_t kNetworkGroups = 4;

// Empty text gives no groups, and a trailing colon adds no empty group.
std::vector<std::string_view> Groups(std::string_view text) {
  std::vector<std::string_view> groups;
  while (!text.empty()) {
    const size_t colon = text.find(':');
    groups.push_back(text.substr(0, colon));
    text = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  }
  return groups;
}

// "00AB" -> "ab", "" or "0000" -> "0".
std::string CanonicalGroup(std::string_view group) {
  const size_t first = group.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : LowerCase(group.substr(first));
}

}  // namespace

std::string ClientAddressGroup(std::string_view address) {
  constexpr std::string_view kMapped = "::ffff:";
  // The size test requires some text after the prefix.
  if (address.size() > kMapped.size() && SameText(address.substr(0, kMapped.size()), kMapped) &&
      IsIPv4Address(address.substr(kMapped.size()))) {
    return std::string(address.substr(kMapped.size()));
  }
  if (address.find(':') == std::string_view::npos) {
    return std::string(address);
  }
  address = address.substr(0, address.find('%'));  // a zone names a link, not a host
  const size_t gap = address.find("::");
  std::vector<std::string_view> groups = Groups(address.substr(0, gap));
  if (gap != std::string_view::npos) {
    const std::vector<std::string_view> tail = Groups(address.substr(gap + 2));
    // An embedded IPv4 address at the end counts for two groups.
    const size_t tailGroups = tail.size() + (!tail.empty() && IsIPv4Address(tail.back()) ? 1 : 0);
    while (groups.size() + tailGroups < kGroups) {
      groups.push_back("0");
    }
    groups.insert(groups.end(), tail.begin(), tail.end());
  }
  // With too few groups to name a network, as in "1:2", the text is returned without its zone.
  if (groups.size() < kNetworkGroups) {
    return std::string(address);
  }
  std::string network;
  for (size_t i = 0; i < kNetworkGroups; ++i) {
    network += CanonicalGroup(groups[i]) + ':';
  }
  return network + ":/64";
}
