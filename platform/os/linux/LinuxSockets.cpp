/*
 * Opens, closes and describes TCP sockets with the BSD socket calls. OpenListenSocket parses the
 * text address into a sockaddr_storage, binds and listens, then reads the address back.
 * SocketAddressText turns that address into text and a port. LocalAddressText uses the same path
 * for the local end of a connected socket.
 */
#include "platform/os/PlatformSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

int OpenListenSocket(const std::string& ip, int port, int queueLength, int& boundPort,
                     std::error_code& error) {
  sockaddr_storage address{};
  socklen_t length = 0;
  auto* ipv4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (::inet_pton(AF_INET, ip.c_str(), &ipv4->sin_addr) == 1) {
    ipv4->sin_family = AF_INET;
    ipv4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof *ipv4;
  } else if (::inet_pton(AF_INET6, ip.c_str(), &ipv6->sin6_addr) == 1) {
    ipv6->sin6_family = AF_INET6;
    ipv6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *ipv6;
  } else {
    error = std::make_error_code(std::errc::invalid_argument);
    return -1;
  }
  const int listenSocket =
      ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenSocket < 0) {
    error = {errno, std::system_category()};
    return -1;
  }
  // SO_REUSEADDR only: with SO_REUSEPORT a second server could bind a port
  // that is already in use.
  int yes = 1;
  ::setsockopt(listenSocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (address.ss_family == AF_INET6) {
    // "::" takes IPv4 clients too (dual stack), whatever the system's default.
    int no = 0;
    ::setsockopt(listenSocket, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
  }
  // getsockname after bind yields the port actually assigned when port was 0. Any failure closes
  // the socket before returning.
  if (::bind(listenSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listenSocket, queueLength) != 0 ||
      ::getsockname(listenSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error = {errno, std::system_category()};
    ::close(listenSocket);
    return -1;
  }
  // Only the port is wanted here, so the returned text is discarded.
  SocketAddressText(reinterpret_cast<sockaddr*>(&address), boundPort);
  error.clear();
  return listenSocket;
}

void CloseSocket(int socket) {
  ::close(socket);
}

std::string SocketAddressText(const sockaddr* address, int& port) {
  // The buffer starts empty, so an unknown family returns empty text and leaves port unchanged.
  char text[INET6_ADDRSTRLEN] = "";
  if (address == nullptr) {
    return {};
  }
  if (address->sa_family == AF_INET) {
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
    ::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text);
    port = ntohs(ipv4->sin_port);
  } else if (address->sa_family == AF_INET6) {
    const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(address);
    // On a dual-stack socket an IPv4 client appears as ::ffff:a.b.c.d. Bytes 12 to 15 hold the
    // IPv4 address, which is printed as a.b.c.d.
    if (IN6_IS_ADDR_V4MAPPED(&ipv6->sin6_addr)) {
      ::inet_ntop(AF_INET, &ipv6->sin6_addr.s6_addr[12], text, sizeof text);
    } else {
      ::inet_ntop(AF_INET6, &ipv6->sin6_addr, text, sizeof text);
    }
    port = ntohs(ipv6->sin6_port);
  }
  return text;
}

std::string LocalAddressText(int socket, int& port) {
  sockaddr_storage local{};
  // getsockname reads length as the buffer size and writes back the size actually used.
  socklen_t length = sizeof local;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return {};
  }
  return SocketAddressText(reinterpret_cast<sockaddr*>(&local), port);
}
