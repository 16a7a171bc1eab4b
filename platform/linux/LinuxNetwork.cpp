#include "platform/PlatformNetwork.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/runtime/Exceptions.h"
#include "platform/linux/Socket.h"

namespace {

[[noreturn]] void ThrowSystemError(const std::string& what) {
  throw Exception(what + ": " + std::strerror(errno));
}

in_addr ParseAddress(const std::string& text) {
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) {
    throw Exception("Invalid IPv4 address: " + text);
  }
  return address;
}

class TLinuxMulticastReceiver : public IMulticastReceiver {
 public:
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

  std::optional<std::string> Receive(int timeoutMs, size_t maxBytes) override {
    pollfd poll{m_Socket.Fd(), POLLIN, 0};
    if (::poll(&poll, 1, timeoutMs) <= 0) {
      return std::nullopt;
    }
    // One byte more than allowed tells a datagram that was too long.
    std::string buffer(maxBytes + 1, '\0');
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

}  // namespace

std::vector<std::string> LocalIPv4Addresses() {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    return addresses;
  }
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
        (entry->ifa_flags & IFF_LOOPBACK) != 0 || (entry->ifa_flags & IFF_UP) == 0) {
      continue;
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr &&
        std::string(text) != "127.0.0.1") {
      addresses.emplace_back(text);
    }
  }
  ::freeifaddrs(list);
  return addresses;
}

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
  if (::connect(socket.Fd(), reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
    return true;
  }
  if (errno != EINPROGRESS) {
    return false;
  }
  pollfd poll{socket.Fd(), POLLOUT, 0};
  if (::poll(&poll, 1, timeoutMs) <= 0) {
    return false;
  }
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

std::unique_ptr<IMulticastReceiver> CreateMulticastReceiver(const std::string& group, int port) {
  return std::make_unique<TLinuxMulticastReceiver>(group, port);
}

std::unique_ptr<IMulticastSender> CreateMulticastSender(const std::string& group, int port,
                                                        int timeToLive) {
  return std::make_unique<TLinuxMulticastSender>(group, port, timeToLive);
}
