/*
 * Sends one ICMP echo request to an IPv4 host and turns the answer into a TPingReply. Ping checks
 * and resolves the name, then opens a datagram ICMP socket or a raw one as m_Sockets allows, and
 * hands it to a TEcho for one Run. Run builds and sends the request, then polls until the
 * deadline. Readable data goes to ReadReply, which filters replies by sequence, id, payload and
 * source. POLLERR goes to ReadError for queued ICMP or local errors. Every failure is returned as
 * text in m_ErrorDescription.
 */
#include "platform/linux/LinuxIcmpEcho.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/linux/Socket.h"

namespace {

using std::chrono::steady_clock;

// The longest host name in text form; longer input is rejected before any lookup.
constexpr std::size_t kMaxHostLength = 253;
constexpr std::size_t kPayloadSize = 32;
// The 8-byte ICMP header plus the 32 payload bytes, 40 bytes in all.
constexpr std::size_t kEchoSize = sizeof(icmphdr) + kPayloadSize;
constexpr std::size_t kReceiveSize = 2048;

TPingReply Failure(std::string description) {
  TPingReply reply;
  reply.m_ErrorDescription = std::move(description);
  return reply;
}

// Only letters, digits, dots, hyphens and underscores pass. Dotted IPv4 addresses therefore pass
// too, while spaces, colons and every other character fail before getaddrinfo is called.
bool IsHostNameText(const std::string& host) {
  if (host.empty() || host.size() > kMaxHostLength) {
    return false;
  }
  for (const char c : host) {
    const bool letterOrDigit =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && c != '.' && c != '-' && c != '_') {
      return false;
    }
  }
  return true;
}

std::optional<sockaddr_in> Resolve(const std::string& host, std::string& error) {
  if (!IsHostNameText(host)) {
    error = "Invalid host name: \"" + host + "\"";
    return std::nullopt;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // Only IPv4 results are asked for, and only the first result is used.
  const int r = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (r != 0) {
    // With EAI_SYSTEM the reason is in errno; every other code has its own text.
    error = "Cannot resolve " + host + ": " +
            (r == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(r));
    return std::nullopt;
  }
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof(address));
  freeaddrinfo(found);
  return address;
}

// Sums the data as big-endian 16-bit words, padding an odd last byte with a zero low byte, folds
// the carries back into 16 bits and inverts the result. E.g. 0xFFFF + 0x0002 = 0x10001, which
// folds to 0x0002 and inverts to 0xFFFD. The value is returned in network order, ready for the
// header.
uint16_t InternetChecksum(const uint8_t* data, std::size_t size) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  }
  if (size % 2) {
    sum += static_cast<uint32_t>(data[size - 1] << 8);
  }
  while (sum >> 16) {
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return htons(static_cast<uint16_t>(~sum));
}

std::string DescribeIcmpError(int type, int code) {
  // Indexed by the destination-unreachable code. Codes outside 0 to 15 get the generic text.
  static constexpr std::array<const char*, 16> kUnreachable = {
      "Destination network unreachable",
      "Destination host unreachable",
      "Destination protocol unreachable",
      "Destination port unreachable",
      "Fragmentation needed",
      "Source route failed",
      "Destination network unknown",
      "Destination host unknown",
      "Source host isolated",
      "Destination network prohibited",
      "Destination host prohibited",
      "Network unreachable for type of service",
      "Host unreachable for type of service",
      "Communication administratively prohibited",
      "Host precedence violation",
      "Precedence cutoff in effect"};
  switch (type) {
    case ICMP_DEST_UNREACH:
      return code >= 0 && code < static_cast<int>(kUnreachable.size()) ? kUnreachable[code]
                                                                       : "Destination unreachable";
    case ICMP_TIME_EXCEEDED:
      // Code 0 is the TTL case; every other code is reported as a reassembly time-out.
      return code == 0 ? "TTL expired in transit" : "Fragment reassembly time exceeded";
    case ICMP_PARAMETERPROB:
      return "Parameter problem";
    case ICMP_SOURCE_QUENCH:
      return "Source quench";
    default:
      return "ICMP error type " + std::to_string(type) + " code " + std::to_string(code);
  }
}

// Only these types count as errors about our request when ReadReply reads from a raw socket; any
// other type that is not our reply is skipped.
bool IsIcmpError(int type) {
  return type == ICMP_DEST_UNREACH || type == ICMP_TIME_EXCEEDED || type == ICMP_PARAMETERPROB ||
         type == ICMP_SOURCE_QUENCH;
}

// One echo request on one socket and what comes back for it.
class TEcho {
 public:
  TEcho(int fd, bool raw, const sockaddr_in& target) : m_Fd(fd), m_Raw(raw), m_Target(target) {
    // Shared by the whole process, so concurrent pings get distinct sequence numbers. The counter
    // wraps to 0 after 65535.
    static std::atomic<uint16_t> sequence{0};
    m_Sequence = sequence.fetch_add(1, std::memory_order_relaxed);
    // A datagram socket puts its own id in; a raw one sees every echo reply
    // of the machine, so ours carries the process id and a payload to check.
    m_Id = static_cast<uint16_t>(getpid());
    for (std::size_t i = 0; i < kPayloadSize; ++i) {
      // The bytes depend on the sequence and the id, and the cast keeps only their low byte. E.g.
      // sequence 2 with an id whose low byte is 10 gives the bytes 24, 25, 26 and so on, so
      // replies to other requests carry different bytes.
      m_Payload[i] = static_cast<uint8_t>(i + m_Sequence * 7 + m_Id);
    }
  }

  TPingReply Run(int timeoutMs) {
    const int on = 1;
    // Failures are ignored. Without this control message, a raw socket falls back to the TTL in
    // the IP header, and a datagram socket reports 0.
    setsockopt(m_Fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof(on));
    if (!m_Raw) {
      // ICMP errors about our request arrive on the error queue.
      setsockopt(m_Fd, IPPROTO_IP, IP_RECVERR, &on, sizeof(on));
    }
    std::array<uint8_t, kEchoSize> request{};
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.un.echo.id = htons(m_Id);
    header.un.echo.sequence = htons(m_Sequence);
    std::memcpy(request.data(), &header, sizeof(header));
    std::memcpy(request.data() + sizeof(header), m_Payload.data(), kPayloadSize);
    // The checksum is computed while the header's checksum field is still zero. The header is then
    // copied in a second time, now with the checksum.
    header.checksum = InternetChecksum(request.data(), request.size());
    std::memcpy(request.data(), &header, sizeof(header));

    m_Sent = steady_clock::now();
    // A zero or negative time-out puts the deadline at the send time, so the loop reports Timeout
    // without polling.
    const auto deadline = m_Sent + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    if (sendto(m_Fd, request.data(), request.size(), 0,
               reinterpret_cast<const sockaddr*>(&m_Target), sizeof(m_Target)) < 0) {
      return Failure(std::strerror(errno));
    }
    for (;;) {
      // Rounded up, so a fraction of a millisecond that is left still polls instead of reporting
      // Timeout early.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
      if (left.count() <= 0) {
        return Failure("Timeout");
      }
      pollfd fd{m_Fd, POLLIN, 0};
      const int ready = poll(&fd, 1, static_cast<int>(left.count()));
      // EINTR and an expired poll both loop back, where the time left is worked out again and
      // Timeout follows once none is left.
      if (ready < 0 && errno != EINTR) {
        return Failure(std::strerror(errno));
      }
      if (ready <= 0) {
        continue;
      }
      // An empty optional means the datagram was not for this request, so the loop keeps waiting
      // within the same deadline.
      if (std::optional<TPingReply> reply = (fd.revents & POLLERR) ? ReadError() : ReadReply()) {
        return *reply;
      }
    }
  }

 private:
  // The sequence is always compared. The id is compared only when checkId is set, which Run's
  // callers do for raw sockets and for quoted requests.
  bool IsOurEcho(const uint8_t* icmp, std::size_t size, bool checkId) const {
    icmphdr header{};
    if (size < sizeof(header)) {
      return false;
    }
    std::memcpy(&header, icmp, sizeof(header));
    return ntohs(header.un.echo.sequence) == m_Sequence &&
           (!checkId || ntohs(header.un.echo.id) == m_Id);
  }

  TPingReply Success(int ttl) const {
    TPingReply reply;
    reply.m_Success = true;
    reply.m_RoundTripMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - m_Sent)
            .count());
    reply.m_Ttl = ttl;
    return reply;
  }

  // Something arrived: our reply, an ICMP error about our request, or (on a
  // raw socket) anybody's ICMP traffic, which is skipped.
  std::optional<TPingReply> ReadReply() {
    std::array<uint8_t, kReceiveSize> buffer{};
    alignas(cmsghdr) std::array<char, 256> control{};
    iovec io{buffer.data(), buffer.size()};
    sockaddr_in from{};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t received = recvmsg(m_Fd, &message, 0);
    if (received < 0) {
      return errno == EINTR || errno == EAGAIN ? std::nullopt
                                               : std::optional(Failure(std::strerror(errno)));
    }
    int ttl = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
        // IP_TTL is the control message type that IP_RECVTTL produces.
        std::memcpy(&ttl, CMSG_DATA(c), sizeof(ttl));
      }
    }
    const uint8_t* icmp = buffer.data();
    std::size_t size = static_cast<std::size_t>(received);
    if (m_Raw) {
      // A raw socket hands over the IP header as well.
      if (size < sizeof(iphdr)) {
        return std::nullopt;
      }
      iphdr ip{};
      std::memcpy(&ip, buffer.data(), sizeof(ip));
      // ihl counts 32-bit words, so 5 means a 20-byte header. Smaller values, and packets too
      // short to hold an ICMP header after the IP header, are skipped.
      const std::size_t headerSize = ip.ihl * 4u;
      if (headerSize < sizeof(iphdr) || size < headerSize + sizeof(icmphdr)) {
        return std::nullopt;
      }
      if (ttl == 0) {
        ttl = ip.ttl;
      }
      icmp += headerSize;
      size -= headerSize;
    }
    if (size < sizeof(icmphdr)) {
      return std::nullopt;
    }
    const int type = icmp[0];
    if (type == ICMP_ECHOREPLY && IsOurEcho(icmp, size, m_Raw)) {
      const bool samePayload =
          size >= kEchoSize &&
          std::memcmp(icmp + sizeof(icmphdr), m_Payload.data(), kPayloadSize) == 0;
      // A reply also needs the full payload echoed and must come from the target, so a
      // same-sequence reply from another host is skipped.
      const bool fromTarget = from.sin_addr.s_addr == m_Target.sin_addr.s_addr;
      return samePayload && fromTarget ? std::optional(Success(ttl)) : std::nullopt;
    }
    if (m_Raw && IsIcmpError(type) && size >= sizeof(icmphdr) + sizeof(iphdr)) {
      // The error quotes our request's IP header and its first 8 bytes.
      const uint8_t* quoted = icmp + sizeof(icmphdr);
      iphdr inner{};
      std::memcpy(&inner, quoted, sizeof(inner));
      const std::size_t innerSize = inner.ihl * 4u;
      const std::size_t quotedSize = size - sizeof(icmphdr);
      // The quoted request must be an echo with our sequence and id. Only its header is checked,
      // since the payload is not quoted in full.
      if (innerSize >= sizeof(iphdr) && quotedSize >= innerSize + sizeof(icmphdr) &&
          quoted[innerSize] == ICMP_ECHO &&
          IsOurEcho(quoted + innerSize, quotedSize - innerSize, true)) {
        // icmp[1] is the ICMP code byte.
        return Failure(DescribeIcmpError(type, icmp[1]));
      }
    }
    return std::nullopt;
  }

  // The error queue of a datagram socket: an ICMP error or a local failure.
  std::optional<TPingReply> ReadError() {
    std::array<uint8_t, kReceiveSize> buffer{};
    alignas(cmsghdr) std::array<char, 512> control{};
    iovec io{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    // POLLERR was set but the error queue is empty.
    if (recvmsg(m_Fd, &message, MSG_ERRQUEUE) < 0) {
      // Nothing queued: a plain socket error, which reading clears.
      int pending = 0;
      socklen_t length = sizeof(pending);
      getsockopt(m_Fd, SOL_SOCKET, SO_ERROR, &pending, &length);
      // A zero SO_ERROR leaves nothing to report, and Run keeps polling.
      return pending ? std::optional(Failure(std::strerror(pending))) : std::nullopt;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) {
        continue;
      }
      sock_extended_err error{};
      std::memcpy(&error, CMSG_DATA(c), sizeof(error));
      // Errors that came from an ICMP message are described by type and code. Local errors are
      // described by ee_errno.
      if (error.ee_origin == SO_EE_ORIGIN_ICMP) {
        return Failure(DescribeIcmpError(error.ee_type, error.ee_code));
      }
      return Failure(std::strerror(static_cast<int>(error.ee_errno)));
    }
    return std::nullopt;
  }

  const int m_Fd;
  const bool m_Raw;
  const sockaddr_in m_Target;
  uint16_t m_Id = 0;
  uint16_t m_Sequence = 0;
  std::array<uint8_t, kPayloadSize> m_Payload{};
  steady_clock::time_point m_Sent;
};

}  // namespace

TPingReply TLinuxIcmpEcho::Ping(const std::string& host, int timeoutMs) {
  std::string error;
  const std::optional<sockaddr_in> target = Resolve(host, error);
  if (!target) {
    return Failure(error);
  }
  int fd = -1;
  bool raw = false;
  // The datagram socket comes first unless only raw sockets are configured. A raw socket is tried
  // only when no socket is open yet and datagram-only is not configured. If both attempts fail,
  // errno comes from the last socket call made.
  if (m_Sockets != TIcmpSockets::isRawOnly) {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  }
  if (fd < 0 && m_Sockets != TIcmpSockets::isDatagramOnly) {
    fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw = true;
  }
  if (fd < 0) {
    return Failure(std::string("Cannot open an ICMP socket: ") + std::strerror(errno));
  }
  TSocket socket(fd);
  return TEcho(socket.Fd(), raw, *target).Run(timeoutMs);
}

std::unique_ptr<IIcmpEcho> CreateIcmpEcho() {
  return std::make_unique<TLinuxIcmpEcho>();
}
