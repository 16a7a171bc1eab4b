/*
 * Tests the logind power backend against a fake logind on a private bus started in a temporary
 * folder. The fixture starts the bus and the fake in SetUp, and Backend() builds a backend on that
 * bus with a 60 second resume wait. Each test then runs power actions and checks the calls the
 * fake recorded, in order, along with the captured log lines. Sleep and hibernate tests run the
 * action through TBackgroundAction, so the test can see that the call has not yet returned while
 * it sends signals or moves the suspended clock. Two further suites check failure logging and the
 * factory.
 */
#include "platform/linux/LogindPowerBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "foundation/logging/Logger.h"
#include "foundation/runtime/Mutex.h"
#include "platform/linux/FakeLogind.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/TempDir.h"

// Every backend here talks to a fake logind on a private bus of the test's
// own. An empty bus address would mean the machine's system bus, so it is
// never used.

namespace {

using namespace std::chrono_literals;

// Value 16. The tests expect it as the flags word on the first call of each WithFlags method; a
// retry after the fake rejects it passes 0 instead.
constexpr uint64_t kSkipInhibitors = uint64_t{1} << 4;

// Runs one power action on a thread of its own, so the test can watch it.
class TBackgroundAction {
 public:
  // The thread starts inside the constructor. m_Thread is declared last, so m_Lock, m_Changed and
  // m_Done already exist when its body runs.
  TBackgroundAction(IPowerBackend& backend, TPowerKind kind)
      : m_Thread([this, &backend, kind] {
          backend.ExecutePowerAction(kind);
          TMutexLock lock(m_Lock);
          m_Done = true;
          m_Changed.notify_all();
        }) {}
  // Joining blocks until ExecutePowerAction returns, so a sleep test must end the wait before the
  // object goes out of scope.
  ~TBackgroundAction() { m_Thread.join(); }

  bool Done() {
    TMutexLock lock(m_Lock);
    return m_Done;
  }
  // The predicate makes a notify sent before the wait, or a spurious wakeup, count correctly. The
  // result is true once m_Done is set and false when the limit passes first.
  bool WaitDone(std::chrono::milliseconds limit) {
    TUniqueLock lock(m_Lock);
    return lock.WaitFor(m_Changed, limit, [this]() NODRIX_REQUIRES(m_Lock) { return m_Done; });
  }

 private:
  TMutex m_Lock;
  std::condition_variable m_Changed;
  bool m_Done NODRIX_GUARDED_BY(m_Lock) = false;
  std::thread m_Thread;
};

class LogindPowerBackendTest : public ::testing::Test {
 protected:
  TTempDir m_Dir;
  // Member order matters: m_Bus is built in m_Dir, and m_Log captures m_Logger, so each comes
  // after the member it uses.
  TPrivateBus m_Bus{m_Dir};
  std::unique_ptr<TFakeLogind> m_Logind;
  TLogger m_Logger{"logind-power-test"};
  TScopedCapture m_Log{m_Logger};

  void SetUp() override {
    // A failed ASSERT in SetUp skips the test body, so no test runs without its own bus and fake.
    ASSERT_TRUE(m_Bus.Running()) << "dbus-daemon did not start";
    m_Logind = std::make_unique<TFakeLogind>(m_Bus.Address());
    ASSERT_TRUE(m_Logind->Ready());
  }

  // Throwing on an empty address keeps every backend off the system bus. The long resume wait
  // means a sleep ends only through a signal or a clock jump unless a test shortens it.
  std::unique_ptr<TLogindPowerBackend> Backend(const std::string& address) {
    if (address.empty()) {
      throw std::logic_error("tests never use the system bus");
    }
    auto backend = std::make_unique<TLogindPowerBackend>(address, m_Logger);
    backend->SetResumeWait(60s);
    return backend;
  }
  std::unique_ptr<TLogindPowerBackend> Backend() { return Backend(m_Bus.Address()); }

  // Method names of every call the fake received, in the order they arrived.
  std::vector<std::string> CalledMethods() const {
    std::vector<std::string> methods;
    for (const TLogindCall& call : m_Logind->Calls()) {
      methods.push_back(call.m_Method);
    }
    return methods;
  }

  // rfind with position 0 is a prefix test. With no lines logged the result is true.
  bool AllLinesAreDebug() const {
    for (const std::string& line : m_Log.Handler().Lines()) {
      if (line.rfind("DEBUG ", 0) != 0) {
        return false;
      }
    }
    return true;
  }
};

struct TKindCase {
  TPowerKind kind;
  const char* withFlags;
  const char* plain;
};

// Each row gives the method expected first and the plain method expected when the WithFlags one is
// missing.
constexpr TKindCase kKinds[] = {
    {TPowerKind::pkRestart, "RebootWithFlags", "Reboot"},
    {TPowerKind::pkPowerOff, "PowerOffWithFlags", "PowerOff"},
    {TPowerKind::pkSleep, "SuspendWithFlags", "Suspend"},
    {TPowerKind::pkHibernate, "HibernateWithFlags", "Hibernate"},
};

// Each action must add exactly one call, so after the n-th kind there are n calls and the newest
// belongs to that kind.
TEST_F(LogindPowerBackendTest, EachKindCallsItsMethodSkippingInhibitorsWithoutInteraction) {
  auto backend = Backend();
  std::size_t count = 0;
  for (const TKindCase& c : kKinds) {
    backend->ExecutePowerAction(c.kind);
    const std::vector<TLogindCall> calls = m_Logind->Calls();
    ASSERT_EQ(calls.size(), ++count) << c.withFlags;
    EXPECT_EQ(calls.back().m_Method, c.withFlags);
    EXPECT_EQ(calls.back().m_Flags, kSkipInhibitors) << c.withFlags;
    EXPECT_FALSE(calls.back().m_AllowInteractiveAuthorization) << c.withFlags;
  }
  EXPECT_TRUE(AllLinesAreDebug());
}

// A rejected flag costs one retry per action: four kinds give eight calls, with kind i at indices
// 2i (flags 16) and 2i+1 (flags 0).
TEST_F(LogindPowerBackendTest, ALogindWithoutTheSkipFlagIsCalledAgainWithFlagsZero) {
  // systemd before 256 knows only "check inhibitors for root" and "kexec".
  m_Logind->SetAcceptedFlags(0x3);
  auto backend = Backend();
  for (const TKindCase& c : kKinds) {
    backend->ExecutePowerAction(c.kind);
  }
  const std::vector<TLogindCall> calls = m_Logind->Calls();
  ASSERT_EQ(calls.size(), 2 * std::size(kKinds));
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    EXPECT_EQ(calls[2 * i].m_Method, kKinds[i].withFlags);
    EXPECT_EQ(calls[2 * i].m_Flags, kSkipInhibitors);
    EXPECT_EQ(calls[2 * i + 1].m_Method, kKinds[i].withFlags);
    EXPECT_EQ(calls[2 * i + 1].m_Flags, 0u);
  }
  EXPECT_TRUE(m_Log.Contains("logind does not know the flag to skip inhibitors"));
}

// Each action tries its WithFlags method and then its plain one, so the expected list runs
// RebootWithFlags, Reboot, PowerOffWithFlags, PowerOff, and so on. The interactive argument and
// the header bit must both be false.
TEST_F(LogindPowerBackendTest, ALogindWithoutTheWithFlagsMethodsGetsThePlainOnes) {
  m_Logind->SetWithFlagsMethods(false);
  auto backend = Backend();
  for (const TKindCase& c : kKinds) {
    backend->ExecutePowerAction(c.kind);
  }
  std::vector<std::string> expected;
  for (const TKindCase& c : kKinds) {
    expected.insert(expected.end(), {c.withFlags, c.plain});
  }
  EXPECT_EQ(CalledMethods(), expected);
  for (const TLogindCall& call : m_Logind->Calls()) {
    EXPECT_FALSE(call.m_InteractiveArgument) << call.m_Method;
    EXPECT_FALSE(call.m_AllowInteractiveAuthorization) << call.m_Method;
  }
}

// For each signal list the test waits for one more call, checks the action is still blocked after
// 500 ms, then sends PrepareForSleep(false) and expects the action to finish.
TEST_F(LogindPowerBackendTest, SleepReturnsOnlyAfterPrepareForSleepFalse) {
  // Once and repeated: PrepareForSleep(true) alone never ends the wait.
  const std::vector<std::vector<bool>> beforeResume = {{}, {true}, {true, true, true}};
  auto backend = Backend();
  for (const std::vector<bool>& signals : beforeResume) {
    m_Logind->SetSleepSignals(signals);
    const std::size_t callsBefore = m_Logind->Calls().size();
    TBackgroundAction action(*backend, TPowerKind::pkSleep);
    ASSERT_TRUE(m_Logind->WaitForCalls(callsBefore + 1, 20s));
    EXPECT_FALSE(action.WaitDone(500ms)) << signals.size() << " signals";
    m_Logind->EmitPrepareForSleep(false);
    EXPECT_TRUE(action.WaitDone(20s)) << signals.size() << " signals";
  }
  EXPECT_TRUE(m_Log.Contains("Resumed (PrepareForSleep false)"));
}

// Only PrepareForSleep(true) arrives, so hibernate must give up after the 700 ms resume wait, and
// no sooner.
TEST_F(LogindPowerBackendTest, WithoutAResumeSignalSleepReturnsAfterTheResumeWait) {
  m_Logind->SetSleepSignals({true});
  auto backend = Backend();
  backend->SetResumeWait(700ms);
  const auto start = std::chrono::steady_clock::now();
  TBackgroundAction action(*backend, TPowerKind::pkHibernate);
  ASSERT_TRUE(action.WaitDone(30s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 700ms);
  EXPECT_TRUE(m_Log.Contains("No resume signal from logind; going on"));
}

// The replaced clock starts at 5000 and jumps by 28,800,000 ms. The atomic lets the test thread
// change the value while the action thread reads it. The wait ends long before the 60 second
// resume wait.
TEST_F(LogindPowerBackendTest, WithoutAResumeSignalAClockJumpEndsTheWait) {
  m_Logind->SetSleepSignals({true});
  auto backend = Backend();
  std::atomic<int64_t> suspended{5000};
  backend->SetSuspendedClockForTesting([&suspended] { return suspended.load(); });
  TBackgroundAction action(*backend, TPowerKind::pkSleep);
  ASSERT_TRUE(m_Logind->WaitForCalls(1, 20s));
  EXPECT_FALSE(action.WaitDone(500ms));
  // Eight hours asleep.
  suspended += 8 * 3600 * 1000;
  EXPECT_TRUE(action.WaitDone(30s));
  EXPECT_TRUE(m_Log.Contains("Resumed (the clocks show the machine was suspended)"));
}

// An access-denied error must end the action at once, despite a 10 minute resume wait. It must
// also bring no retry, so exactly one call is recorded.
TEST_F(LogindPowerBackendTest, ARefusedSleepDoesNotWaitForAResume) {
  m_Logind->SetPowerCallError(SD_BUS_ERROR_ACCESS_DENIED);
  auto backend = Backend();
  backend->SetResumeWait(10min);
  TBackgroundAction action(*backend, TPowerKind::pkSleep);
  EXPECT_TRUE(action.WaitDone(30s));
  EXPECT_EQ(CalledMethods(), std::vector<std::string>{"SuspendWithFlags"});
  EXPECT_TRUE(m_Log.Contains("Power action SuspendWithFlags failed: " SD_BUS_ERROR_ACCESS_DENIED));
}

// One address has no bus behind it and one has a bus with no logind. In each case the action must
// not throw, and the last log line must be a DEBUG line naming the failure.
TEST(LogindPowerBackendFailureTest, FailuresAreLoggedAtDebugLevelAndNotRaised) {
  TTempDir dir;
  TPrivateBus bus(dir);
  ASSERT_TRUE(bus.Running()) << "dbus-daemon did not start";
  TLogger logger("logind-power-failure-test");
  TScopedCapture log(logger);

  struct TCase {
    std::string address;
    const char* expected;
  };
  const TCase cases[] = {
      {"unix:path=" + dir.File("no-bus-here"), "Power action poweroff failed: no bus connection: "},
      // A bus without logind on it.
      {bus.Address(), "Power action PowerOffWithFlags failed: org.freedesktop.DBus.Error."},
  };
  for (const TCase& c : cases) {
    TLogindPowerBackend backend(c.address, logger);
    EXPECT_NO_THROW(backend.ExecutePowerAction(TPowerKind::pkPowerOff));
    const std::vector<std::string> lines = log.Handler().Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind(std::string("DEBUG ") + c.expected, 0), 0u) << lines.back();
  }
}

// The factory's system mode must give a logind backend whose address is empty, which selects the
// system bus.
TEST(PowerBackendFactoryTest, TheSystemModeUsesLogindOnTheSystemBus) {
  // Only built and looked at, never called.
  TLogger logger("power-factory-test");
  TTempDir dir;
  std::unique_ptr<IPowerBackend> backend =
      CreatePowerBackend(TPowerMode::pmSystem, dir.Path(), logger);
  auto* logind = dynamic_cast<TLogindPowerBackend*>(backend.get());
  ASSERT_NE(logind, nullptr);
  EXPECT_EQ(logind->BusAddress(), "");
}

}  // namespace
