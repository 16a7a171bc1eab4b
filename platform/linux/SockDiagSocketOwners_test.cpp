/*
 * Tests the kernel socket-owner lookup on real loopback connections. TLoopbackServer listens on a
 * port the kernel picks and accepts connections. OwnerOf is then asked with the client's end as
 * seen by the server first and the server's end second, as a web server would ask. The cases cover
 * IPv4, IPv6 and IPv4-mapped addresses, ends that do not belong to an open connection, and a
 * closed client. With root, a forked child running as "nobody" holds the client socket. A last
 * test checks user names for uids.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/PlatformProbes.h"
#include "platform/PlatformSocketOwner.h"
#include "platform/linux/Socket.h"

// The owners come from the machine's kernel: every connection here is made
// by the test on loopback, one of them by a child process of another user.

namespace {

// Any family other than AF_INET is read as IPv6. The zeroed buffer makes a failed conversion give
// an empty address.
TSocketEndpoint EndpointOf(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "";
  TSocketEndpoint endpoint;
  if (address.ss_family == AF_INET) {
    const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof text);
    endpoint.m_Port = ntohs(ipv4.sin_port);
  } else {
    const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &ipv6.sin6_addr, text, sizeof text);
    endpoint.m_Port = ntohs(ipv6.sin6_port);
  }
  endpoint.m_Address = text;
  return endpoint;
}

// Port 0 lets the kernel choose a free port when binding.
sockaddr_storage SocketAddress(int family, const char* address, int port) {
  sockaddr_storage storage{};
  if (family == AF_INET) {
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(storage);
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address, &ipv4.sin_addr);
  } else {
    auto& ipv6 = reinterpret_cast<sockaddr_in6&>(storage);
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET6, address, &ipv6.sin6_addr);
  }
  return storage;
}

// A listening socket on a free port of a loopback address, and the
// connections it accepts, seen from the server's side as a web server sees
// them: the client's end and its own.
class TLoopbackServer {
 public:
  // getsockname reads back the port the kernel chose for port 0. A failure is recorded with a
  // non-fatal ADD_FAILURE, and the constructor carries on.
  TLoopbackServer(int family, const char* address) : m_Listener(::socket(family, SOCK_STREAM, 0)) {
    sockaddr_storage bound = SocketAddress(family, address, 0);
    socklen_t length = sizeof bound;
    if (::bind(m_Listener.Fd(), reinterpret_cast<sockaddr*>(&bound), length) != 0 ||
        ::listen(m_Listener.Fd(), 8) != 0 ||
        ::getsockname(m_Listener.Fd(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
      ADD_FAILURE() << "cannot listen on " << address;
    }
    m_Endpoint = EndpointOf(bound);
  }
  const TSocketEndpoint& Endpoint() const { return m_Endpoint; }

  // The next connection, once it has come (at most a few seconds).
  bool Accept() {
    pollfd ready{m_Listener.Fd(), POLLIN, 0};
    // Waits up to 5000 ms for a connection to be ready, so a connect that never arrives fails the
    // test instead of hanging it.
    if (::poll(&ready, 1, 5000) != 1) {
      return false;
    }
    // Accepted sockets are kept until the server is destroyed, so each connection stays open while
    // its owner is looked up.
    m_Accepted.push_back(std::make_unique<TSocket>(::accept(m_Listener.Fd(), nullptr, nullptr)));
    sockaddr_storage peer{};
    sockaddr_storage own{};
    socklen_t peerLength = sizeof peer;
    socklen_t ownLength = sizeof own;
    ::getpeername(m_Accepted.back()->Fd(), reinterpret_cast<sockaddr*>(&peer), &peerLength);
    ::getsockname(m_Accepted.back()->Fd(), reinterpret_cast<sockaddr*>(&own), &ownLength);
    m_Client = EndpointOf(peer);
    m_Server = EndpointOf(own);
    return true;
  }
  // Of the last accepted connection.
  const TSocketEndpoint& ClientEnd() const { return m_Client; }
  const TSocketEndpoint& ServerEnd() const { return m_Server; }

 private:
  TSocket m_Listener;
  TSocketEndpoint m_Endpoint;
  std::vector<std::unique_ptr<TSocket>> m_Accepted;
  TSocketEndpoint m_Client;
  TSocketEndpoint m_Server;
};

// A client socket of this process connected to the server.
std::unique_ptr<TSocket> Connect(int family, const char* address, int port) {
  // EXPECT rather than ASSERT, because fatal assertions need a function returning void.
  auto client = std::make_unique<TSocket>(::socket(family, SOCK_STREAM, 0));
  const sockaddr_storage target = SocketAddress(family, address, port);
  EXPECT_EQ(::connect(client->Fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target), 0)
      << address;
  return client;
}

struct TLoopbackCase {
  const char* m_Description;
  int m_ServerFamily;
  const char* m_ServerAddress;  // where the server listens
  int m_ClientFamily;
  const char* m_ClientTarget;  // where the client connects to
  const char* m_SeenClient;    // the client's address as the server sees it
};

TEST(SockDiagSocketOwners, KnowsTheUserOfEachLoopbackConnection) {
  const TLoopbackCase cases[] = {
      {"IPv4 loopback", AF_INET, "127.0.0.1", AF_INET, "127.0.0.1", "127.0.0.1"},
      {"another IPv4 loopback address", AF_INET, "127.0.0.3", AF_INET, "127.0.0.3", "127.0.0.1"},
      {"IPv6 loopback", AF_INET6, "::1", AF_INET6, "::1", "::1"},
      {"IPv4 client of an IPv6 server", AF_INET6, "::ffff:127.0.0.1", AF_INET, "127.0.0.1",
       "::ffff:127.0.0.1"},
      {"IPv6 client of an IPv6 server on an IPv4 address", AF_INET6, "::ffff:127.0.0.1", AF_INET6,
       "::ffff:127.0.0.1", "::ffff:127.0.0.1"},
  };
  const std::unique_ptr<ISocketOwners> owners = CreateSocketOwners();
  for (const TLoopbackCase& row : cases) {
    TLoopbackServer server(row.m_ServerFamily, row.m_ServerAddress);
    const auto client = Connect(row.m_ClientFamily, row.m_ClientTarget, server.Endpoint().m_Port);
    ASSERT_TRUE(server.Accept()) << row.m_Description;
    EXPECT_EQ(server.ClientEnd().m_Address, row.m_SeenClient) << row.m_Description;

    // Both ends belong to this process, so the owner must be the test's own uid and its name from
    // the user database.
    const std::optional<TLocalUser> owner = owners->OwnerOf(server.ClientEnd(), server.ServerEnd());
    ASSERT_TRUE(owner.has_value()) << row.m_Description;
    EXPECT_EQ(owner->m_Uid, ::getuid()) << row.m_Description;
    EXPECT_EQ(owner->m_Name, LocalUserName(::getuid())) << row.m_Description;
  }
}

TEST(SockDiagSocketOwners, OnlyAnOpenSocketOfThatVeryConnectionHasAnOwner) {
  const std::unique_ptr<ISocketOwners> owners = CreateSocketOwners();
  TLoopbackServer server(AF_INET, "127.0.0.1");
  auto client = Connect(AF_INET, "127.0.0.1", server.Endpoint().m_Port);
  ASSERT_TRUE(server.Accept());
  const TSocketEndpoint clientEnd = server.ClientEnd();
  const TSocketEndpoint serverEnd = server.ServerEnd();
  ASSERT_TRUE(owners->OwnerOf(clientEnd, serverEnd).has_value());

  // Client ends that are not the client's, with the server's end.
  const struct {
    const char* m_Description;
    const char* m_Address;  // nullptr: the client's
    int m_Port;
  } strangers[] = {
      {"another client port", nullptr, clientEnd.m_Port == 65535 ? 1 : 65535},
      {"the listening socket's port", nullptr, server.Endpoint().m_Port},
      {"port 0", nullptr, 0},
      {"a port out of range", nullptr, 70000},
      {"no address", "", clientEnd.m_Port},
      {"a host name", "localhost", clientEnd.m_Port},
      {"mixed families", "::1", clientEnd.m_Port},
  };
  for (const auto& row : strangers) {
    const TSocketEndpoint local{row.m_Address != nullptr ? row.m_Address : clientEnd.m_Address,
                                row.m_Port};
    EXPECT_FALSE(owners->OwnerOf(local, serverEnd).has_value()) << row.m_Description;
  }

  // Closed by its process, the socket still ends its connection in the
  // kernel, but it belongs to nobody any more.
  client.reset();
  // After close, the kernel still answers for the connection but gives inode 0, so no owner may be
  // reported.
  EXPECT_FALSE(owners->OwnerOf(clientEnd, serverEnd).has_value());
}

TEST(SockDiagSocketOwners, KnowsAnotherUsersSocket) {
  const passwd* nobody = ::getpwnam("nobody");
  // Switching to another user needs root, so the test is skipped without root or without a
  // "nobody" entry.
  if (::geteuid() != 0 || nobody == nullptr) {
    GTEST_SKIP() << "needs root and the user \"nobody\"";
  }
  const uid_t nobodyUid = nobody->pw_uid;
  const gid_t nobodyGid = nobody->pw_gid;
  TLoopbackServer server(AF_INET, "127.0.0.1");
  const sockaddr_storage target = SocketAddress(AF_INET, "127.0.0.1", server.Endpoint().m_Port);
  int connected[2];
  int done[2];
  // connected tells the parent that the child's connect has finished. done keeps the child
  // blocked, holding its socket, until the parent closes its write end.
  ASSERT_EQ(::pipe(connected), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls between fork and exit.
    ::close(connected[0]);
    ::close(done[1]);
    // The group is changed before the user, because once the uid is no longer root the gid can no
    // longer be changed. Exit codes 1 and 2 show up in the reported status.
    if (::setresgid(nobodyGid, nobodyGid, nobodyGid) != 0 ||
        ::setresuid(nobodyUid, nobodyUid, nobodyUid) != 0) {
      ::_exit(1);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      ::_exit(2);
    }
    char byte = 0;
    (void)!::write(connected[1], &byte, 1);
    (void)!::read(done[0], &byte, 1);  // holds the socket until the test is done
    ::_exit(0);
  }
  ::close(connected[1]);
  ::close(done[0]);
  char byte = 0;
  // If the child exits early, its write end closes, read returns 0 and childConnected is false.
  const bool childConnected = ::read(connected[0], &byte, 1) == 1;
  std::optional<TLocalUser> owner;
  if (childConnected && server.Accept()) {
    owner = CreateSocketOwners()->OwnerOf(server.ClientEnd(), server.ServerEnd());
  }
  ::close(done[1]);
  ::close(connected[0]);
  // Closing done[1] ends the child's read, and waitpid then reaps the child, before any fatal
  // assertion can leave it behind.
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(childConnected) << "child status " << status;
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->m_Uid, nobodyUid);
  EXPECT_EQ(owner->m_Name, "nobody");
}

// uid 0 must be "root", and a uid with no entry must give an empty name.
TEST(LocalUserName, IsTheUserDatabasesNameOfTheUid) {
  EXPECT_EQ(LocalUserName(0), "root");
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody != nullptr) {
    EXPECT_EQ(LocalUserName(nobody->pw_uid), "nobody");
  }
  EXPECT_EQ(LocalUserName(3'999'999'999u), "") << "a uid without an entry";
}

}  // namespace
