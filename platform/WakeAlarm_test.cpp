/*
 * Tests the wake alarm against a regular file in a temporary folder. It checks the exact text each
 * Set leaves behind, a single warning naming the path when the folder is missing, silence for an
 * empty path, and which path WakeAlarmPath picks for each mode.
 */
#include "platform/WakeAlarm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "foundation/logging/Logger.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/TempDir.h"

namespace {

using std::chrono::sys_seconds;

class WakeAlarmTest : public ::testing::Test {
 protected:
  TTempDir m_Dir;
  TLogger m_Logger{"wake-alarm-test"};
  TScopedCapture m_Log{m_Logger};

  // The log lines at warn level.
  std::vector<std::string> Warnings() const {
    std::vector<std::string> warnings;
    for (const std::string& line : m_Log.Handler().Lines()) {
      // Only warnings are kept; a successful Set also logs an info line, which must not count as a
      // failure.
      if (line.starts_with("WARN")) {
        warnings.push_back(line);
      }
    }
    return warnings;
  }
};

TEST_F(WakeAlarmTest, ClearsFirstThenWritesTheMomentAsSecondsSince1970) {
  struct TCase {
    std::optional<sys_seconds> at;
    const char* written;
  };
  // The order set, clear, set shows that each call truncates: after the clear only "0\n" remains,
  // and the next set does not append to earlier text.
  const TCase cases[] = {
      {sys_seconds{std::chrono::seconds{1'797'310'800}}, "0\n1797310800\n"},
      {std::nullopt, "0\n"},
      {sys_seconds{std::chrono::seconds{1'800'000'000}}, "0\n1800000000\n"},
  };
  const TWakeAlarmFile alarm(m_Dir.File("wakealarm"), m_Logger);
  // Something stale in the file is replaced, as the kernel's value would be.
  WriteFileText(m_Dir.File("wakealarm"), "123456789\n");
  for (const TCase& c : cases) {
    EXPECT_TRUE(alarm.Set(c.at));
    EXPECT_EQ(ReadFileText(m_Dir.File("wakealarm")), c.written);
  }
  EXPECT_TRUE(Warnings().empty()) << ::testing::PrintToString(Warnings());
}

TEST_F(WakeAlarmTest, AFailureIsAWarningNamingThePath) {
  // open with O_CREAT still fails here, because the parent folder is missing.
  const std::string path = m_Dir.File("no-such-folder/wakealarm");
  const TWakeAlarmFile alarm(path, m_Logger);
  EXPECT_FALSE(alarm.Set(sys_seconds{std::chrono::seconds{1'797'310'800}}));
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_TRUE(Warnings()[0].starts_with("WARN  Cannot set the wake-up alarm in " + path + ": "))
      << Warnings()[0];
}

TEST_F(WakeAlarmTest, NoPathWritesNothing) {
  const TWakeAlarmFile alarm("", m_Logger);
  EXPECT_TRUE(alarm.Set(sys_seconds{std::chrono::seconds{1'797'310'800}}));
  // An empty path logs nothing, not even the info line a real write gives.
  EXPECT_TRUE(m_Log.Handler().Lines().empty());
}

TEST(WakeAlarmPathTest, ADryRunWritesOnlyAPathSetExplicitly) {
  struct TCase {
    const char* configured;
    TPowerMode mode;
    std::string path;
  };
  // A dry run with no configured path gets "" and writes nothing. A configured path is kept in
  // either mode, and only system mode falls back to the default.
  const TCase cases[] = {
      {"", TPowerMode::pmDryRun, ""},
      {"/tmp/x/wakealarm", TPowerMode::pmDryRun, "/tmp/x/wakealarm"},
      {"", TPowerMode::pmSystem, "/sys/class/rtc/rtc0/wakealarm"},
      {"/sys/class/rtc/rtc1/wakealarm", TPowerMode::pmSystem, "/sys/class/rtc/rtc1/wakealarm"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(WakeAlarmPath(c.configured, c.mode), c.path) << c.configured;
  }
}

}  // namespace
