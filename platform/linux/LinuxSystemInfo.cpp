/*
 * Reports facts about the local machine: its host name, the canonical name the resolver gives for
 * it, the textual addresses of its network interfaces and the name of the user the process runs
 * as. Each call asks the system afresh and keeps no state between calls. A failing system call
 * yields an empty string or list, except for the fully qualified name, which falls back to the
 * plain host name.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "platform/PlatformProbes.h"

namespace {

class TLinuxSystemInfo : public ISystemInfo {
 public:
  std::string GetHostName() override {
    // The buffer is zeroed and gethostname may fill all but its last byte, so the result stays
    // NUL-terminated even when the name is truncated.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
      return "";
    }
    return name;
  }

  std::string GetFullyQualifiedHostName() override {
    const std::string name = GetHostName();
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (name.empty() || ::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) {
      return name;
    }
    // The canonical name of the first result wins, and a null or empty one falls back to the plain
    // host name; an empty host name is never resolved.
    const std::string canonical =
        found->ai_canonname != nullptr && *found->ai_canonname != '\0' ? found->ai_canonname : name;
    ::freeaddrinfo(found);
    return canonical;
  }

  std::vector<std::string> GetAllAddresses() override {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
      return addresses;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      // Entries without an address and interfaces that are down are skipped; IPv4 and IPv6 are
      // kept, and any other family gives a null address and is dropped.
      if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0) {
        continue;
      }
      char text[INET6_ADDRSTRLEN] = {};
      const int family = entry->ifa_addr->sa_family;
      const void* address =
          family == AF_INET ? static_cast<const void*>(
                                  &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr)
          : family == AF_INET6
              ? static_cast<const void*>(
                    &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr)
              : nullptr;
      if (address != nullptr && ::inet_ntop(family, address, text, sizeof text) != nullptr) {
        addresses.emplace_back(text);
      }
    }
    ::freeifaddrs(list);
    return addresses;
  }

  // The IPv4 addresses of the interfaces that are up, loopback last.
  std::vector<std::string> GetIPv4Addresses() override {
    std::vector<std::string> addresses;
    std::vector<std::string> loopback;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
      return addresses;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
        continue;
      }
      char text[INET_ADDRSTRLEN] = {};
      const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
        (std::string(text).starts_with("127.") ? loopback : addresses).push_back(text);
      }
    }
    ::freeifaddrs(list);
    addresses.insert(addresses.end(), loopback.begin(), loopback.end());
    return addresses;
  }

  std::string GetUserName() override { return LocalUserName(::getuid()); }
};

}  // namespace

std::unique_ptr<ISystemInfo> CreateSystemInfo() {
  return std::make_unique<TLinuxSystemInfo>();
}
