#pragma once

#include <string>

#include "platform/PlatformProbes.h"

// Which sockets an echo may use. An unprivileged ICMP datagram socket works
// for users whose group is in net.ipv4.ping_group_range; a raw socket needs
// root (CAP_NET_RAW).
enum class TIcmpSockets { isDatagramThenRaw, isDatagramOnly, isRawOnly };

// ICMP echo over IPv4. Host names are resolved with getaddrinfo (IPv4 only);
// names with characters no host name has are refused before any lookup. The
// reply's TTL comes from IP_RECVTTL (or the raw packet's IP header). Each
// call has its own socket; any thread may call.
class TLinuxIcmpEcho : public IIcmpEcho {
 public:
  explicit TLinuxIcmpEcho(TIcmpSockets sockets = TIcmpSockets::isDatagramThenRaw)
      : m_Sockets(sockets) {}

  TPingReply Ping(const std::string& host, int timeoutMs) override;

 private:
  const TIcmpSockets m_Sockets;
};
