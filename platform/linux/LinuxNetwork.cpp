/*
 * Linux side of the platform network functions, all over IPv4: multicast receive and send, one-off
 * UDP broadcasts, a TCP reachability probe with a timeout, and a list of local interfaces built
 * from getifaddrs. System-call failures in the multicast and broadcast paths throw Exception
 * carrying the errno text. The probe and the interface list report failure by return value
 * instead: false or an empty list. Each socket opened here is held by a TSocket for the lifetime
 * of its object or call.
 */
#include "platform/PlatformNetwork.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "foundation/runtime/Exceptions.h"
#include "platform/linux/Socket.h"

namespace {

// Reads errno, so it must be called right after the failing call, before anything else can change
// it.
[[noreturn]] void ThrowSystemError(const std::string& what) {
  throw Exception(what + ": " + std::strerror(errno));
}

// Accepts dotted IPv4 text only; anything inet_pton refuses, a host name included, throws.
in_addr ParseAddress(const std::string& text) {
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) {
    throw Exception("Invalid IPv4 address: " + text);
  }
  return address;
}

class TLinuxMulticastReceiver : public IMulticastReceiver {
 public:
  // Binds the port on every local address and joins the group on an interface the kernel picks
  // (INADDR_ANY). SO_REUSEADDR lets several receivers on one machine bind the same port. The
  // results of the two option calls are not checked.
  TLinuxMulticastReceiver(const std::string& group, int port)
      : m_Socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    const int fd = m_Socket.Fd();
    if (fd < 0) {
      ThrowSystemError("Multicast socket");
    }
    const int one = 1;
    const unsigned char off = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ThrowSystemError("Multicast bind");
    }
    ip_mreq membership{};
    membership.imr_multiaddr = ParseAddress(group);
    membership.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
      ThrowSystemError("Multicast join");
    }
  }

  // Returns nullopt on timeout, poll error, receive error, or a datagram longer than maxBytes.
  std::optional<std::string> Receive(int timeoutMs, size_t maxBytes) override {
    pollfd poll{m_Socket.Fd(), POLLIN, 0};
    if (::poll(&poll, 1, timeoutMs) <= 0) {
      return std::nullopt;
    }
    // One byte more than allowed tells a datagram that was too long.
    std::string buffer(maxBytes + 1, '\0');
    // With MSG_TRUNC, a UDP recv returns the datagram's full length even when it did not fit.
    // Example: maxBytes 4 and a 10-byte datagram give 10 > 4, so nullopt; the datagram is consumed
    // either way.
    const ssize_t length = ::recv(m_Socket.Fd(), buffer.data(), buffer.size(), MSG_TRUNC);
    if (length < 0 || static_cast<size_t>(length) > maxBytes) {
      return std::nullopt;
    }
    buffer.resize(static_cast<size_t>(length));
    return buffer;
  }

 private:
  TSocket m_Socket;
};

class TLinuxMulticastSender : public IMulticastSender {
 public:
  // connect fixes the group and port as the only destination, so Send passes no address.
  TLinuxMulticastSender(const std::string& group, int port, int timeToLive)
      : m_Socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    const int fd = m_Socket.Fd();
    if (fd < 0) {
      ThrowSystemError("Multicast socket");
    }
    const unsigned char ttl = static_cast<unsigned char>(timeToLive);
    const unsigned char off = 0;
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr = ParseAddress(group);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
      ThrowSystemError("Multicast connect");
    }
  }

  void Send(const std::string& datagram) override {
    if (::send(m_Socket.Fd(), datagram.data(), datagram.size(), 0) < 0) {
      ThrowSystemError("Multicast send");
    }
  }

 private:
  TSocket m_Socket;
};

// Empty for a null or non-IPv4 address, or a failed conversion.
std::string AddressText(const sockaddr* address) {
  char text[INET_ADDRSTRLEN] = {};
  if (address == nullptr || address->sa_family != AF_INET ||
      ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text) == nullptr) {
    return "";
  }
  return text;
}

// The broadcast address of an interface that has one: the network's
// highest address. (getifaddrs' broadcast field is not it for an address
// added without "brd": glibc puts the address itself there.)
std::string BroadcastAddress(const ifaddrs* entry) {
  if (entry->ifa_netmask == nullptr || entry->ifa_netmask->sa_family != AF_INET) {
    return "";
  }
  const in_addr_t mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
  // A set-bit count is the same in either byte order. Masks of 31 or 32 bits give an empty result.
  if (std::popcount(ntohl(mask)) > 30) {
    return "";  // a point-to-point or single-address network has none
  }
  sockaddr_in broadcast{};
  broadcast.sin_family = AF_INET;
  broadcast.sin_addr.s_addr =
      reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr | ~mask;
  return AddressText(reinterpret_cast<const sockaddr*>(&broadcast));
}

// The hardware addresses of the interfaces by name (the AF_PACKET entries).
std::map<std::string, std::string> MacAddresses(const ifaddrs* list) {
  std::map<std::string, std::string> macs;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // Only link-layer entries carry the hardware address. They are matched to the IPv4 entries by
    // interface name later.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) {
      continue;
    }
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    // Only 6-byte addresses are formatted; the 18-byte buffer fits 17 characters plus the
    // terminator.
    if (link->sll_halen != 6) {
      continue;
    }
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", link->sll_addr[0],
                  link->sll_addr[1], link->sll_addr[2], link->sll_addr[3], link->sll_addr[4],
                  link->sll_addr[5]);
    // An all-zero address is not stored, so that interface gets no MAC.
    if (std::string(text) != "00:00:00:00:00:00") {
      macs[entry->ifa_name] = text;
    }
  }
  return macs;
}

}  // namespace

// Yields one item per IPv4 address of an interface that is up and not loopback, so an interface
// with two addresses yields two items sharing name and MAC. A getifaddrs failure gives an empty
// list.
std::vector<TNetworkInterface> LocalNetworkInterfaces() {
  std::vector<TNetworkInterface> interfaces;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    return interfaces;
  }
  const std::map<std::string, std::string> macs = MacAddresses(list);
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
        (entry->ifa_flags & IFF_LOOPBACK) != 0 || (entry->ifa_flags & IFF_UP) == 0) {
      continue;
    }
    TNetworkInterface item;
    item.m_Name = entry->ifa_name;
    if (const auto mac = macs.find(item.m_Name); mac != macs.end()) {
      item.m_MacAddress = mac->second;
    }
    item.m_Address = AddressText(entry->ifa_addr);
    if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET) {
      item.m_PrefixLength =
          std::popcount(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
    }
    // Filled only for interfaces flagged IFF_BROADCAST; it stays empty for /31 and /32 masks.
    if ((entry->ifa_flags & IFF_BROADCAST) != 0) {
      item.m_Broadcast = BroadcastAddress(entry);
    }
    interfaces.push_back(std::move(item));
  }
  ::freeifaddrs(list);
  return interfaces;
}

// Addresses from LocalNetworkInterfaces, skipping empty ones and 127.0.0.1.
std::vector<std::string> LocalIPv4Addresses() {
  std::vector<std::string> addresses;
  for (const TNetworkInterface& item : LocalNetworkInterfaces()) {
    if (!item.m_Address.empty() && item.m_Address != "127.0.0.1") {
      addresses.push_back(item.m_Address);
    }
  }
  return addresses;
}

// The address is parsed before a socket is opened, so bad text throws without opening one. Sending
// to a broadcast address needs SO_BROADCAST; without it, sendto fails.
void SendUdpBroadcast(const std::string& address, int port, const std::string& datagram) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  target.sin_addr = ParseAddress(address);
  TSocket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socket.Fd() < 0) {
    ThrowSystemError("UDP socket");
  }
  const int one = 1;
  if (::setsockopt(socket.Fd(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
    ThrowSystemError("UDP broadcast");
  }
  if (::sendto(socket.Fd(), datagram.data(), datagram.size(), 0,
               reinterpret_cast<const sockaddr*>(&target), sizeof target) < 0) {
    ThrowSystemError("Sending to " + address);
  }
}

// True only when a TCP connection to host:port completes within timeoutMs. host must be dotted
// IPv4, since no lookup is done; a bad address or a failed socket gives false.
bool ProbeTcpPort(const std::string& host, int port, int timeoutMs) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &target.sin_addr) != 1) {
    return false;
  }
  TSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.Fd() < 0) {
    return false;
  }
  // A non-blocking connect may finish at once. Otherwise EINPROGRESS means it is under way, and
  // any other errno means failure.
  if (::connect(socket.Fd(), reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
    return true;
  }
  if (errno != EINPROGRESS) {
    return false;
  }
  pollfd poll{socket.Fd(), POLLOUT, 0};
  // Writable means the attempt has ended, for good or ill. A timeout or poll error counts as
  // unreachable.
  if (::poll(&poll, 1, timeoutMs) <= 0) {
    return false;
  }
  int error = 0;
  socklen_t length = sizeof error;
  // SO_ERROR tells whether the finished attempt succeeded; e.g. ECONNREFUSED for a closed port
  // gives false.
  return ::getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// Constructor failures reach the caller as Exception; no object is returned then.
std::unique_ptr<IMulticastReceiver> CreateMulticastReceiver(const std::string& group, int port) {
  return std::make_unique<TLinuxMulticastReceiver>(group, port);
}

std::unique_ptr<IMulticastSender> CreateMulticastSender(const std::string& group, int port,
                                                        int timeToLive) {
  return std::make_unique<TLinuxMulticastSender>(group, port, timeToLive);
}
