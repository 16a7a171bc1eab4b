#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pwd.h>
#include <unistd.h>

#include <climits>

#include "platform/PlatformProbes.h"

namespace {

class TLinuxSystemInfo : public ISystemInfo {
 public:
  std::string GetHostName() override {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
      return "";
    }
    return name;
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

  std::string GetUserName() override {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "";
  }
};

}  // namespace

std::unique_ptr<ISystemInfo> CreateSystemInfo() {
  return std::make_unique<TLinuxSystemInfo>();
}
