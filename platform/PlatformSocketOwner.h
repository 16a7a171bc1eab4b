#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Who is behind a TCP connection between two programs of this computer: the
// kernel records the user that opened each socket, so a server can tell
// which local user a connection from loopback speaks for.

// One end of a TCP connection: an address as the web server's listener
// writes it ("127.0.0.1", "::1", "::ffff:127.0.0.1") and a port.
struct TSocketEndpoint {
  std::string m_Address;
  int m_Port = 0;
};

// A user of this computer.
struct TLocalUser {
  uint32_t m_Uid = 0;
  std::string m_Name;  // from the user database; "" for a uid without an entry

  bool IsRoot() const { return m_Uid == 0; }
};

// Safe to use from any thread, also from several at once.
class ISocketOwners {
 public:
  virtual ~ISocketOwners() = default;
  // The user that opened the TCP socket of this computer whose own end is
  // `local` and whose peer is `remote`. A server asks about its client with
  // the client's end (the request's peer) as `local` and its own end as
  // `remote`. Nothing when no process holds such a socket any more (a socket
  // that was closed, even one still finishing its connection, belongs to
  // nobody) or the addresses cannot be read.
  virtual std::optional<TLocalUser> OwnerOf(const TSocketEndpoint& local,
                                            const TSocketEndpoint& remote) const = 0;
};

// The kernel's socket table (sock_diag netlink).
std::unique_ptr<ISocketOwners> CreateSocketOwners();
