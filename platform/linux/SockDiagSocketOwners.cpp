#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>

#include "platform/PlatformProbes.h"
#include "platform/PlatformSocketOwner.h"
#include "platform/linux/Socket.h"

namespace {

// An address as the kernel's socket table keys it.
struct TRawAddress {
  int m_Family = AF_UNSPEC;
  uint32_t m_Words[4] = {};  // network order, the layout of inet_diag_sockid
};

// The kernel keeps a connection between IPv4-mapped addresses in its IPv4
// table, whichever family its sockets have.
std::optional<TRawAddress> ParseAddress(const std::string& text) {
  TRawAddress raw;
  if (::inet_pton(AF_INET, text.c_str(), &raw.m_Words[0]) == 1) {
    raw.m_Family = AF_INET;
    return raw;
  }
  in6_addr address{};
  if (::inet_pton(AF_INET6, text.c_str(), &address) != 1) {
    return std::nullopt;
  }
  if (IN6_IS_ADDR_V4MAPPED(&address)) {
    raw.m_Family = AF_INET;
    std::memcpy(&raw.m_Words[0], &address.s6_addr[12], sizeof raw.m_Words[0]);
  } else {
    raw.m_Family = AF_INET6;
    std::memcpy(raw.m_Words, &address, sizeof raw.m_Words);
  }
  return raw;
}

bool IsPort(int port) {
  return port > 0 && port <= 0xFFFF;
}

struct TDiagRequest {
  nlmsghdr m_Header;
  inet_diag_req_v2 m_Request;
};

// One exact look-up (no dump) of a TCP socket by its four values.
TDiagRequest LookUp(const TRawAddress& local, int localPort, const TRawAddress& remote,
                    int remotePort) {
  TDiagRequest request{};
  request.m_Header.nlmsg_len = sizeof request;
  request.m_Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.m_Header.nlmsg_flags = NLM_F_REQUEST;
  request.m_Header.nlmsg_seq = 1;
  inet_diag_req_v2& diag = request.m_Request;
  diag.sdiag_family = static_cast<uint8_t>(local.m_Family);
  diag.sdiag_protocol = IPPROTO_TCP;
  diag.idiag_states = ~0u;
  diag.id.idiag_sport = htons(static_cast<uint16_t>(localPort));
  diag.id.idiag_dport = htons(static_cast<uint16_t>(remotePort));
  std::memcpy(diag.id.idiag_src, local.m_Words, sizeof diag.id.idiag_src);
  std::memcpy(diag.id.idiag_dst, remote.m_Words, sizeof diag.id.idiag_dst);
  diag.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  diag.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return request;
}

// The kernel falls back to a listening socket when no connection matches,
// and answers for sockets that no process holds any more (closed, waiting
// out TIME_WAIT) with uid 0 and inode 0: only an open socket of the very
// connection asked about has an owner.
bool IsHeldSocketOf(const inet_diag_msg& found, const inet_diag_req_v2& asked) {
  return found.idiag_state != TCP_LISTEN && found.idiag_inode != 0 &&
         found.id.idiag_sport == asked.id.idiag_sport &&
         found.id.idiag_dport == asked.id.idiag_dport;
}

std::optional<uint32_t> OwnerUid(const TDiagRequest& request) {
  TSocket netlink(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (netlink.Fd() < 0) {
    return std::nullopt;
  }
  // The kernel answers at once; this only keeps a broken answer from
  // holding the caller.
  const timeval timeout{1, 0};
  ::setsockopt(netlink.Fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink.Fd(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof request)) {
    return std::nullopt;
  }
  alignas(nlmsghdr) char buffer[8192];
  sockaddr_nl sender{};
  socklen_t senderLength = sizeof sender;
  const ssize_t received = ::recvfrom(netlink.Fd(), buffer, sizeof buffer, 0,
                                      reinterpret_cast<sockaddr*>(&sender), &senderLength);
  if (received <= 0 || sender.nl_pid != 0) {
    return std::nullopt;
  }
  // The messages of the answer, each within what was received.
  const auto size = static_cast<size_t>(received);
  for (size_t offset = 0; offset + sizeof(nlmsghdr) <= size;) {
    const auto* header = reinterpret_cast<const nlmsghdr*>(buffer + offset);
    if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > size - offset) {
      break;
    }
    offset += NLMSG_ALIGN(header->nlmsg_len);
    if (header->nlmsg_seq != request.m_Header.nlmsg_seq) {
      continue;
    }
    // NLMSG_ERROR (ENOENT: no such socket), or anything unexpected.
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      return std::nullopt;
    }
    const auto& found = *static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    if (!IsHeldSocketOf(found, request.m_Request)) {
      return std::nullopt;
    }
    return found.idiag_uid;
  }
  return std::nullopt;
}

class TSockDiagSocketOwners : public ISocketOwners {
 public:
  std::optional<TLocalUser> OwnerOf(const TSocketEndpoint& local,
                                    const TSocketEndpoint& remote) const override {
    const std::optional<TRawAddress> localAddress = ParseAddress(local.m_Address);
    const std::optional<TRawAddress> remoteAddress = ParseAddress(remote.m_Address);
    if (!localAddress || !remoteAddress || localAddress->m_Family != remoteAddress->m_Family ||
        !IsPort(local.m_Port) || !IsPort(remote.m_Port)) {
      return std::nullopt;
    }
    const std::optional<uint32_t> uid =
        OwnerUid(LookUp(*localAddress, local.m_Port, *remoteAddress, remote.m_Port));
    if (!uid) {
      return std::nullopt;
    }
    return TLocalUser{*uid, LocalUserName(*uid)};
  }
};

}  // namespace

std::unique_ptr<ISocketOwners> CreateSocketOwners() {
  return std::make_unique<TSockDiagSocketOwners>();
}
