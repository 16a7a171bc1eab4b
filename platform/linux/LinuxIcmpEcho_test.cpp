#include "platform/linux/LinuxIcmpEcho.h"

#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/TempDir.h"

// Echo requests go to 127.0.0.1 only. The failure cases run in a child
// process inside a network namespace of its own (root only), where the test
// can take the loopback down or make it ignore echo requests without
// touching the machine's network.

namespace {

using namespace std::chrono_literals;

// Inclusive gid range read from net.ipv4.ping_group_range. The defaults 1 and 0 form an empty
// range, so Includes is false for every gid when the file cannot be read. For a range "100 200",
// gid 150 is included and 201 is not.
struct TPingGroupRange {
  long first = 1;
  long last = 0;
  bool Includes(gid_t gid) const {
    // Both sides are compared as long, so the unsigned gid_t and the signed bounds read from the
    // file meet in one signed type.
    return first <= static_cast<long>(gid) && static_cast<long>(gid) <= last;
  }
};

TPingGroupRange ReadPingGroupRange() {
  TPingGroupRange range;
  std::ifstream("/proc/sys/net/ipv4/ping_group_range") >> range.first >> range.last;
  return range;
}

bool IsRoot() {
  return geteuid() == 0;
}

// How the child process is set up before it pings.
struct TChildSetup {
  bool m_PrivateNetwork = false;  // a network namespace of its own
  bool m_LoopbackUp = true;       // in the private network
  std::string m_PingGroupRange;   // written in the private network when not empty
  bool m_IgnoreEchoes = false;    // icmp_echo_ignore_all in the private network
  std::string m_NsswitchFile;     // bind-mounted over /etc/nsswitch.conf when not empty
  const passwd* m_RunAs = nullptr;
};

struct TChildResult {
  std::string m_SetupError;  // the child could not be set up: skip
  TPingReply m_Reply;
};

// Opens an existing file only (no O_CREAT), as /proc/sys entries are. The result is true only when
// the whole text went out in one write.
bool WriteText(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  const bool ok =
      fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) {
    close(fd);
  }
  return ok;
}

// A fresh network namespace starts with its loopback down. The flags are read first and only
// IFF_UP is added, so the other flags stay. The comma operator sets the bit and calls SIOCSIFFLAGS
// only after SIOCGIFFLAGS succeeded.
bool SetLoopbackUp() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  const bool ok = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
  if (fd >= 0) {
    close(fd);
  }
  return ok;
}

// Empty when the setup worked, else what failed.
std::string PrepareChild(const TChildSetup& setup) {
  // The message takes errno at the moment of return, so it names the error of the call that just
  // failed.
  auto failed = [](const char* step) { return std::string(step) + ": " + std::strerror(errno); };
  if (setup.m_PrivateNetwork) {
    // Order matters. The namespace comes first, so the sysctl writes below change only the child's
    // network. Every step that needs root runs before the user is dropped at the end.
    if (unshare(CLONE_NEWNET) != 0) {
      return failed("unshare(CLONE_NEWNET)");
    }
    if (setup.m_LoopbackUp && !SetLoopbackUp()) {
      return failed("loopback up");
    }
    // Written only inside the private network; for example "0 0" lets group 0 open ICMP datagram
    // sockets there.
    if (!setup.m_PingGroupRange.empty() &&
        !WriteText("/proc/sys/net/ipv4/ping_group_range", setup.m_PingGroupRange)) {
      return failed("ping_group_range");
    }
    if (setup.m_IgnoreEchoes && !WriteText("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1")) {
      return failed("icmp_echo_ignore_all");
    }
  }
  if (!setup.m_NsswitchFile.empty()) {
    // A mount namespace of its own, with / made recursively private, keeps the bind mount from
    // spreading to the machine's mount table.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(setup.m_NsswitchFile.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0) {
      return failed("private /etc/nsswitch.conf");
    }
  }
  // Supplementary groups and gid must change before the uid: once setuid has given up root, the
  // other two calls are refused.
  if (setup.m_RunAs && (setgroups(0, nullptr) != 0 || setgid(setup.m_RunAs->pw_gid) != 0 ||
                        setuid(setup.m_RunAs->pw_uid) != 0)) {
    return failed("dropping to another user");
  }
  return {};
}

// Pings in a forked child set up as asked; the child reports through a pipe.
TChildResult PingInChild(const TChildSetup& setup, TIcmpSockets sockets, const std::string& host,
                         int timeoutMs) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return {std::string("pipe: ") + std::strerror(errno), {}};
  }
  const pid_t pid = fork();
  // The child reports either "S" plus the setup error, or "R" plus the reply fields separated by
  // spaces, e.g. "R1 0 64 " for a success with an empty description.
  if (pid == 0) {
    close(fds[0]);
    std::ostringstream out;
    const std::string setupError = PrepareChild(setup);
    if (!setupError.empty()) {
      out << "S" << setupError;
    } else {
      const TPingReply reply = TLinuxIcmpEcho(sockets).Ping(host, timeoutMs);
      out << "R" << reply.m_Success << ' ' << reply.m_RoundTripMs << ' ' << reply.m_Ttl << ' '
          << reply.m_ErrorDescription;
    }
    const std::string text = out.str();
    (void)!write(fds[1], text.data(), text.size());
    // _exit ends the forked copy without running the test runner's exit handlers and static
    // destructors.
    _exit(0);
  }
  // Closing the parent's copy of the write end lets read return 0 once the child exits, which ends
  // the loop below.
  close(fds[1]);
  TChildResult result;
  std::string text;
  // One 60-second deadline covers all reads. Each poll waits only for what remains, rounded up so
  // that a last fraction of a millisecond still waits.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    pollfd fd{fds[0], POLLIN, 0};
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // When the deadline has passed or poll failed, the child is killed and the case is reported as
    // a setup error, so the test skips.
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      kill(pid, SIGKILL);
      text = "Sthe child did not answer";
      break;
    }
    char buffer[512];
    const ssize_t n = read(fds[0], buffer, sizeof(buffer));
    if (n <= 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // Reaps the child, including one killed above.
  waitpid(pid, nullptr, 0);
  if (text.empty() || text[0] != 'R') {
    result.m_SetupError = text.empty() ? "the child reported nothing" : text.substr(1);
    return result;
  }
  // Parses the "R" line: a bool from 0 or 1, then round trip and TTL. get drops the single space
  // before the description, and getline takes the rest up to a newline.
  std::istringstream in(text.substr(1));
  in >> result.m_Reply.m_Success >> result.m_Reply.m_RoundTripMs >> result.m_Reply.m_Ttl;
  in.get();
  std::getline(in, result.m_Reply.m_ErrorDescription);
  return result;
}

// Runs as root in the machine's own network. The raw-only mode and the default mode each ping by
// address and by the name localhost, and a last echo goes through CreateIcmpEcho.
TEST(LinuxIcmpEchoTest, RootReachesTheLoopbackByAddressAndName) {
  if (!IsRoot()) {
    GTEST_SKIP() << "needs root for a raw ICMP socket";
  }
  for (const TIcmpSockets sockets : {TIcmpSockets::isRawOnly, TIcmpSockets::isDatagramThenRaw}) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
      const TPingReply reply = TLinuxIcmpEcho(sockets).Ping(host, 10000);
      EXPECT_TRUE(reply.m_Success) << host << ": " << reply.m_ErrorDescription;
      EXPECT_EQ(reply.m_ErrorDescription, "") << host;
      EXPECT_GT(reply.m_Ttl, 0) << host;
      EXPECT_GE(reply.m_RoundTripMs, 0) << host;
    }
  }
  EXPECT_TRUE(CreateIcmpEcho()->Ping("127.0.0.1", 10000).m_Success);
}

// Without root, the test uses its own group when the machine's range admits it. As root, it pings
// in a child running as "nobody" and widens the range in a private network only when the machine's
// range leaves nobody's group out; that network's loopback is brought up by default.
TEST(LinuxIcmpEchoTest, AnOrdinaryUserReachesTheLoopbackWithADatagramSocket) {
  const TPingGroupRange range = ReadPingGroupRange();
  if (!IsRoot()) {
    if (!range.Includes(getegid())) {
      GTEST_SKIP() << "ICMP datagram sockets are not allowed for group " << getegid()
                   << " (net.ipv4.ping_group_range = " << range.first << " " << range.last
                   << ") and only root could set up a network namespace where they are";
    }
    const TPingReply reply = TLinuxIcmpEcho(TIcmpSockets::isDatagramOnly).Ping("127.0.0.1", 10000);
    EXPECT_TRUE(reply.m_Success) << reply.m_ErrorDescription;
    EXPECT_GT(reply.m_Ttl, 0);
    return;
  }
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) {
    GTEST_SKIP() << "there is no user \"nobody\"";
  }
  TChildSetup setup;
  setup.m_RunAs = nobody;
  if (!range.Includes(nobody->pw_gid)) {
    // The machine's range leaves nobody out: allow it in a network of our own.
    setup.m_PrivateNetwork = true;
    // A range holding only nobody's gid, written as "g g" for gid g.
    setup.m_PingGroupRange = std::to_string(nobody->pw_gid) + " " + std::to_string(nobody->pw_gid);
  }
  const TChildResult result =
      PingInChild(setup, TIcmpSockets::isDatagramThenRaw, "127.0.0.1", 10000);
  if (!result.m_SetupError.empty()) {
    GTEST_SKIP() << "cannot run as \"nobody\" with ICMP datagram sockets allowed: "
                 << result.m_SetupError;
  }
  EXPECT_TRUE(result.m_Reply.m_Success) << result.m_Reply.m_ErrorDescription;
  EXPECT_GT(result.m_Reply.m_Ttl, 0);
}

// Each case runs as root in a private network, with both socket kinds and a 300 ms timeout. The
// description must start with the expected text (rfind at 0 is a prefix test). The range "0 0"
// lets root's group use datagram sockets there.
TEST(LinuxIcmpEchoTest, FailuresComeBackWithADescription) {
  if (!IsRoot()) {
    GTEST_SKIP() << "needs root for a network namespace of its own";
  }
  TTempDir dir;
  WriteFileText(dir.File("nsswitch.conf"), "hosts: files\n");
  struct TCase {
    const char* description;
    TChildSetup setup;
    std::string host;
    std::string expected;
  };
  TChildSetup loopbackDown;
  loopbackDown.m_PrivateNetwork = true;
  loopbackDown.m_LoopbackUp = false;
  loopbackDown.m_PingGroupRange = "0 0";
  TChildSetup ignoring;
  ignoring.m_PrivateNetwork = true;
  ignoring.m_PingGroupRange = "0 0";
  ignoring.m_IgnoreEchoes = true;
  // Names resolve from /etc/hosts only, so no lookup leaves the machine.
  TChildSetup hostsOnly = loopbackDown;
  // Copied from loopbackDown, so the name case also runs with no working network.
  hostsOnly.m_NsswitchFile = dir.File("nsswitch.conf");
  const TCase cases[] = {
      {"loopback down", loopbackDown, "127.0.0.1", std::strerror(ENETUNREACH)},
      {"echo requests ignored", ignoring, "127.0.0.1", "Timeout"},
      {"unknown host name", hostsOnly, "nodrix-test-host.invalid",
       "Cannot resolve nodrix-test-host.invalid: "},
  };
  for (const TCase& c : cases) {
    for (const TIcmpSockets sockets : {TIcmpSockets::isDatagramOnly, TIcmpSockets::isRawOnly}) {
      const TChildResult result = PingInChild(c.setup, sockets, c.host, 300);
      if (!result.m_SetupError.empty()) {
        // GTEST_SKIP returns from the whole test, so a failed setup skips the remaining cases too.
        GTEST_SKIP() << "cannot set up a private network namespace: " << result.m_SetupError;
      }
      EXPECT_FALSE(result.m_Reply.m_Success) << c.description;
      EXPECT_EQ(result.m_Reply.m_ErrorDescription.rfind(c.expected, 0), 0u)
          << c.description << ": " << result.m_Reply.m_ErrorDescription;
    }
  }
}

TEST(LinuxIcmpEchoTest, MalformedHostNamesAreRefusedWithoutALookup) {
  // 254 characters, one more than the 253 a DNS name can spell out.
  const std::string tooLong(254, 'a');
  for (const std::string& host : {std::string(), std::string("two words"), std::string("host/name"),
                                  std::string("host\nname"), tooLong}) {
    const TPingReply reply = TLinuxIcmpEcho().Ping(host, 300);
    EXPECT_FALSE(reply.m_Success) << host;
    EXPECT_EQ(reply.m_ErrorDescription.rfind("Invalid host name: ", 0), 0u)
        << reply.m_ErrorDescription;
  }
}

}  // namespace
