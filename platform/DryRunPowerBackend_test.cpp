/*
 * Tests the dry-run power backend. Each action is appended as one JSON line to power-actions.log
 * in the backend's data folder, and the same line is logged as a warning. The file is created
 * private to its user. Sleep and hibernate wait for the sleep pause, while power off and restart
 * do not. A folder that cannot be written is only logged at debug level. The fixture's fake clock
 * starts at a fixed moment, so every expected "time" field can be spelled out exactly.
 */
#include "platform/DryRunPowerBackend.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "foundation/json/JSON.h"
#include "foundation/logging/Logger.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

class DryRunPowerBackendTest : public ::testing::Test {
 protected:
  TTempDir m_Dir;
  TLogger m_Logger{"dry-run-test"};
  TScopedCapture m_Log{m_Logger};
  TFakeClock m_Clock{EncodeDateTime(2026, 12, 12, 23, 40, 17)};
  TDryRunPowerBackend m_Backend{m_Dir.Path(), m_Logger, m_Clock};

  std::string LogFile() const { return m_Dir.File("power-actions.log"); }
};

TEST_F(DryRunPowerBackendTest, EachActionAppendsOneJsonLineAndAWarning) {
  struct TCase {
    TPowerKind kind;
    const char* line;
  };
  // The cases are not in enum order: "kind" is the enum's number, so power off, listed first,
  // still writes 1.
  const TCase cases[] = {
      {TPowerKind::pkPowerOff, R"({"action":"poweroff","kind":1,"time":"2026-12-12T23:40:17"})"},
      {TPowerKind::pkRestart, R"({"action":"restart","kind":0,"time":"2026-12-12T23:40:18"})"},
      {TPowerKind::pkSleep, R"({"action":"sleep","kind":2,"time":"2026-12-12T23:40:19"})"},
      {TPowerKind::pkHibernate, R"({"action":"hibernate","kind":3,"time":"2026-12-12T23:40:20"})"},
  };
  // With no pause, the sleep and hibernate cases return at once instead of holding up the loop.
  m_Backend.SetSleepPause(0ms);
  std::vector<std::string> expected;
  for (const TCase& c : cases) {
    m_Backend.ExecutePowerAction(c.kind);
    // The clock advances after each action, so case n is stamped n seconds after the fixture's
    // start, which is what the expected lines encode.
    m_Clock.AdvanceSeconds(1);
    expected.push_back(c.line);
    // The warning is the logged line itself behind a fixed prefix, so the log and the file can be
    // compared word for word.
    EXPECT_EQ(m_Log.Handler().Lines().back(), std::string("WARN  Dry-run power action: ") + c.line);
  }
  EXPECT_EQ(m_Backend.LogFilePath(), LogFile());
  EXPECT_EQ(LinesOf(ReadFileText(LogFile())), expected);
  // Each line is a JSON object of its own.
  for (const std::string& line : expected) {
    EXPECT_TRUE(TJSONObject::Parse(line)->IsObject()) << line;
  }
}

TEST_F(DryRunPowerBackendTest, AppendsToWhatIsThereInAPrivateFile) {
  WriteFileText(LogFile(), "earlier line\n");
  // The earlier content must survive, which shows the backend appends rather than truncating.
  chmod(LogFile().c_str(), 0600);
  m_Backend.ExecutePowerAction(TPowerKind::pkPowerOff);
  const std::vector<std::string> lines = LinesOf(ReadFileText(LogFile()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier line");
  EXPECT_NE(lines[1].find("\"poweroff\""), std::string::npos);

  TTempDir other;
  TDryRunPowerBackend fresh(other.Path(), m_Logger, m_Clock);
  fresh.ExecutePowerAction(TPowerKind::pkRestart);
  struct stat info {};
  ASSERT_EQ(stat(other.File("power-actions.log").c_str(), &info), 0);
  // Masking with 0777 drops the file-type bits, leaving only the permissions of the file the
  // backend created itself.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DryRunPowerBackendTest, SleepAndHibernateReturnAfterThePause) {
  m_Backend.SetSleepPause(300ms);
  for (const TPowerKind kind : {TPowerKind::pkSleep, TPowerKind::pkHibernate}) {
    const auto start = std::chrono::steady_clock::now();
    m_Backend.ExecutePowerAction(kind);
    // The pause is a lower bound on how long each sleep kind blocks the caller.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << PowerKindName(kind);
  }
}

TEST_F(DryRunPowerBackendTest, PowerOffAndRestartDoNotPause) {
  m_Backend.SetSleepPause(60s);
  for (const TPowerKind kind : {TPowerKind::pkPowerOff, TPowerKind::pkRestart}) {
    const auto start = std::chrono::steady_clock::now();
    m_Backend.ExecutePowerAction(kind);
    // 30s is half the 60s pause: passing proves no pause ran, yet leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << PowerKindName(kind);
  }
}

TEST_F(DryRunPowerBackendTest, AnUnwritableFolderIsLoggedAtDebugLevelAndNotRaised) {
  // The folder does not exist, so appending to the log file inside it fails.
  TDryRunPowerBackend backend(m_Dir.File("missing/folder"), m_Logger, m_Clock);
  EXPECT_NO_THROW(backend.ExecutePowerAction(TPowerKind::pkPowerOff));
  const std::vector<std::string> lines = m_Log.Handler().Lines();
  // Exactly two lines, warning first: the warning is logged even when recording then fails.
  // rfind(prefix, 0) == 0 is a starts-with test.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("WARN  Dry-run power action: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("DEBUG Cannot record the power action in ", 0), 0u) << lines[1];
}

TEST_F(DryRunPowerBackendTest, TheFactoryGivesTheDryRunBackendForDryRun) {
  std::unique_ptr<IPowerBackend> backend =
      CreatePowerBackend(TPowerMode::pmDryRun, m_Dir.Path(), m_Logger);
  // The cast checks the factory's concrete type, not just that it returned a backend.
  ASSERT_NE(dynamic_cast<TDryRunPowerBackend*>(backend.get()), nullptr);
  backend->ExecutePowerAction(TPowerKind::pkRestart);
  EXPECT_NE(ReadFileText(LogFile()).find("\"restart\""), std::string::npos);
}

// What the pages and the event log say about a power action follows this.
// Only made, never called: the system's backend would power the machine off.
TEST_F(DryRunPowerBackendTest, EachBackendTellsTheModeItWasMadeFor) {
  for (TPowerMode mode : {TPowerMode::pmDryRun, TPowerMode::pmSystem}) {
    EXPECT_EQ(CreatePowerBackend(mode, m_Dir.Path(), m_Logger)->Mode(), mode)
        << PowerModeName(mode);
  }
}

}  // namespace
