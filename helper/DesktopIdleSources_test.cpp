/*
 * Tests the Mutter and logind sources, and the choice among all desktop sources, against
 * TFakeIdleBus. Each test makes its own fake on the suite's single bus, except the bare-bus test,
 * which makes none.
 */
#include "helper/DesktopIdleSources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "helper/FakeIdleBus.h"
#include "helper/IdleSource.h"
#include "helper/QtTestApplication.h"
#include "platform/linux/FakeLogind.h"
#include "tests/support/TempDir.h"

namespace {

// Same arithmetic as the logind source, so the hint times set here are on its clock.
uint64_t MonotonicMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

// The sources against GNOME's monitor and logind played on one private bus,
// which stands in for both the session and the system bus: Qt keeps its first
// connection to each for the whole program. No X server is named, so the X11
// source never answers here.
class DesktopIdleSourcesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_Dir = std::make_unique<TTempDir>();
    s_Bus = std::make_unique<TPrivateBus>(*s_Dir);
    // Set before TestApplication and any bus use, because of the first-connection rule the class
    // comment gives.
    setenv("DBUS_SESSION_BUS_ADDRESS", s_Bus->Address().c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", s_Bus->Address().c_str(), 1);
    unsetenv("DISPLAY");
    // Without it the logind source finds its session only by PID, which the fake answers.
    unsetenv("XDG_SESSION_ID");
    TestApplication();
  }
  static void TearDownTestSuite() {
    s_Bus.reset();
    s_Dir.reset();
  }

  void SetUp() override { ASSERT_TRUE(s_Bus->Running()); }

  static std::unique_ptr<TTempDir> s_Dir;
  static std::unique_ptr<TPrivateBus> s_Bus;
};

std::unique_ptr<TTempDir> DesktopIdleSourcesTest::s_Dir;
std::unique_ptr<TPrivateBus> DesktopIdleSourcesTest::s_Bus;

TEST_F(DesktopIdleSourcesTest, GnomeMonitorsIdleTime) {
  TFakeIdleBus fake(s_Bus->Address());
  ASSERT_TRUE(fake.Ready());
  const std::unique_ptr<IIdleSource> source = CreateMutterIdleSource();
  fake.SetMutterIdle(123456);
  EXPECT_EQ(source->IdleMillis(), 123456u);
  // 2^40 milliseconds does not fit in 32 bits, so the source must give the largest uint32 rather
  // than the low bits.
  fake.SetMutterIdle(1ull << 40);
  EXPECT_EQ(source->IdleMillis(), 4294967295u) << "clamped, not wrapped";
}

TEST_F(DesktopIdleSourcesTest, LogindSessionIdleSinceItsHint) {
  TFakeIdleBus fake(s_Bus->Address());
  ASSERT_TRUE(fake.Ready());
  const std::unique_ptr<IIdleSource> source = CreateLogindIdleSource();
  fake.SetSessionIdle(false, 0);
  EXPECT_EQ(source->IdleMillis(), 0u) << "an active session";
  // The hint says idle since 90 seconds ago, so the result is at least 90,000 ms. The upper bound
  // fails if it reaches the clamp instead.
  fake.SetSessionIdle(true, MonotonicMicros() - 90'000'000);
  const std::optional<uint32_t> idle = source->IdleMillis();
  ASSERT_TRUE(idle.has_value());
  EXPECT_GE(*idle, 90'000u);
  EXPECT_LT(*idle, 4294967295u) << "the same clock as the hint's";
}

TEST_F(DesktopIdleSourcesTest, WithoutXTheGnomeMonitorIsChosen) {
  TFakeIdleBus fake(s_Bus->Address());
  ASSERT_TRUE(fake.Ready());
  fake.SetMutterIdle(7);
  // Both faked services answer here, yet the GNOME monitor is the one chosen.
  const std::unique_ptr<IIdleSource> chosen = ChooseIdleSource(DesktopIdleSources());
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->Name(), "GNOME idle monitor");
  EXPECT_EQ(chosen->IdleMillis(), 7u);
}

TEST_F(DesktopIdleSourcesTest, NoSourceAnswersOnABareBus) {
  for (const std::unique_ptr<IIdleSource>& source : DesktopIdleSources()) {
    EXPECT_FALSE(source->IdleMillis().has_value()) << source->Name();
  }
  // With no fake on the bus every source returns nullopt, and none is chosen.
  EXPECT_EQ(ChooseIdleSource(DesktopIdleSources()), nullptr);
}

}  // namespace
