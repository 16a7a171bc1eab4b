/*
 * Tests TLogindInhibitorLocks against a fake logind on a private dbus-daemon started for each test
 * and, where the machine has systemd, against the real logind. The fake serves either a set
 * inhibitor list or a set error name for ListInhibitors, and the captured log shows the debug text
 * of failures. The cases cover kind matching, mode filtering, exact name matching, a refused call
 * and a bus address with no bus behind it.
 */
#include "platform/linux/LogindInhibitorLocks.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/logging/Logger.h"
#include "platform/linux/ChildProcess.h"
#include "platform/linux/FakeLogind.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

class LogindInhibitorLocksTest : public ::testing::Test {
 protected:
  // Declaration order matters: the bus lives in the temporary directory and the fake logind uses
  // the bus. They are built in that order and destroyed in reverse, so the fake logind goes first.
  TTempDir m_Dir;
  TPrivateBus m_Bus{m_Dir};
  std::unique_ptr<TFakeLogind> m_Logind;
  TLogger m_Logger{"inhibitor-locks-test"};
  // Captures the messages of m_Logger, which must therefore be declared before it.
  TScopedCapture m_Log{m_Logger};

  void SetUp() override {
    ASSERT_TRUE(m_Bus.Running()) << "dbus-daemon did not start";
    m_Logind = std::make_unique<TFakeLogind>(m_Bus.Address());
    ASSERT_TRUE(m_Logind->Ready());
  }
};

TEST_F(LogindInhibitorLocksTest, BlockLocksOnTheOperationsOfTheKind) {
  // Power-off and restart look for "shutdown", sleep and hibernate for "sleep". The delay locks,
  // the idle-only lock and "shutdownx" never count, and the shared "shutdown:sleep:idle" lock
  // counts for every kind.
  m_Logind->SetInhibitors({
      {"shutdown", "Backup", "Copying the disks", "block"},
      {"sleep", "Player", "Playing a film", "block"},
      {"shutdown:sleep:idle", "apt", "Upgrading packages", "block"},
      {"shutdown", "NetworkManager", "Closing connections", "delay"},
      {"sleep:handle-lid-switch", "Desktop", "Closing the lid", "delay"},
      {"idle:handle-power-key", "Desktop", "Screen locked", "block"},
      {"shutdownx", "Odd", "Not shutdown", "block"},
  });
  TLogindInhibitorLocks locks(m_Bus.Address(), m_Logger);
  const struct {
    TPowerKind m_Kind;
    std::vector<TInhibitorLock> m_Locks;
  } cases[] = {
      {TPowerKind::pkPowerOff, {{"Backup", "Copying the disks"}, {"apt", "Upgrading packages"}}},
      {TPowerKind::pkRestart, {{"Backup", "Copying the disks"}, {"apt", "Upgrading packages"}}},
      {TPowerKind::pkSleep, {{"Player", "Playing a film"}, {"apt", "Upgrading packages"}}},
      {TPowerKind::pkHibernate, {{"Player", "Playing a film"}, {"apt", "Upgrading packages"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PowerKindName(c.m_Kind));
    EXPECT_EQ(locks.BlockingLocks(c.m_Kind), c.m_Locks);
  }
}

TEST_F(LogindInhibitorLocksTest, LocksThatCannotBeReadAreNone) {
  // Built before the error is set: each BlockingLocks call opens its own connection, so only the
  // fake's state at the time of the call counts.
  TLogindInhibitorLocks locks(m_Bus.Address(), m_Logger);
  m_Logind->SetInhibitors({{"shutdown", "Backup", "Copying", "block"}});
  m_Logind->SetListInhibitorsError("org.freedesktop.DBus.Error.AccessDenied");
  EXPECT_TRUE(locks.BlockingLocks(TPowerKind::pkPowerOff).empty());
  EXPECT_TRUE(
      m_Log.Contains("Cannot read the inhibitor locks: "
                     "org.freedesktop.DBus.Error.AccessDenied"));

  // A socket path in the temporary directory where nothing listens, so OpenBus fails.
  TLogindInhibitorLocks nowhere("unix:path=" + m_Dir.File("no-bus"), m_Logger);
  EXPECT_TRUE(nowhere.BlockingLocks(TPowerKind::pkPowerOff).empty());
  EXPECT_TRUE(m_Log.Contains("Cannot read the inhibitor locks: no bus connection"));
}

// The real logind and systemd-inhibit, where this machine has them: reading
// the locks changes nothing, and the lock taken here ends with its process.
TEST(LogindInhibitorLocksSystemTest, SeesALockOfSystemdInhibit) {
  if (!std::filesystem::exists("/run/systemd/system") ||
      !std::filesystem::exists("/usr/bin/systemd-inhibit")) {
    GTEST_SKIP() << "no systemd-logind on this machine";
  }
  TLogger logger("inhibitor-locks-test");
  TLogindInhibitorLocks locks(std::string(), logger);
  char* argv[] = {const_cast<char*>("systemd-inhibit"),
                  const_cast<char*>("--what=sleep"),
                  const_cast<char*>("--mode=block"),
                  const_cast<char*>("--who=NodrixTest"),
                  const_cast<char*>("--why=A test holds it"),
                  const_cast<char*>("sleep"),
                  const_cast<char*>("30"),
                  nullptr};
  const pid_t pid = SpawnProcess("systemd-inhibit", argv);
  ASSERT_GT(pid, 0);
  const TInhibitorLock expected{"NodrixTest", "A test holds it"};
  bool seen = false;
  // Polls up to 50 times at 100 ms, about five seconds in all, because the lock appears only once
  // the spawned systemd-inhibit has taken it.
  for (int i = 0; i < 50 && !seen; ++i) {
    for (const TInhibitorLock& lock : locks.BlockingLocks(TPowerKind::pkSleep)) {
      seen = seen || lock == expected;
    }
    if (!seen) {
      std::this_thread::sleep_for(100ms);
    }
  }
  // Ending the process releases its lock. The power-off check afterwards holds whether or not
  // logind has dropped the lock yet, since a sleep lock must never appear there.
  kill(pid, SIGTERM);
  WaitForProcess(pid);
  EXPECT_TRUE(seen);
  for (const TInhibitorLock& lock : locks.BlockingLocks(TPowerKind::pkPowerOff)) {
    EXPECT_NE(lock, expected) << "a sleep lock is no shutdown lock";
  }
}

}  // namespace
