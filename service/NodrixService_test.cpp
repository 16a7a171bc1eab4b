/*
 * Runs TNodrixService through its lifecycle in a temporary data folder and checks what it logs to
 * the shared "server" logger, captured by m_Capture. Sequence keeps the captured messages equal to
 * one of the wanted lines, in logged order, so a test can assert an ordering while ignoring
 * unrelated lines.
 */
#include "service/NodrixService.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/misc/Diagnostics.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/TempDir.h"

namespace {

class NodrixServiceTest : public ::testing::Test {
 protected:
  NodrixServiceTest() {
    m_Options.m_DataDir = m_Dir.Path();
    // Dry-run power mode, so a test records power actions instead of carrying them out.
    m_Options.m_PowerMode = TPowerMode::pmDryRun;
  }
  // Messages in the order logged, reduced to those the test names.
  std::vector<std::string> Sequence(const std::vector<std::string>& wanted) const {
    std::vector<std::string> seen;
    // Duplicates are kept, so a line logged twice shows up twice and breaks the comparison.
    for (const auto& message : m_Capture.Handler().Messages()) {
      for (const auto& w : wanted) {
        if (message == w) {
          seen.push_back(message);
        }
      }
    }
    return seen;
  }

  TTempDir m_Dir;
  TServiceOptions m_Options;
  TScopedCapture m_Capture{*TLogger::GetLogger("server", true)};
};

TEST_F(NodrixServiceTest, StartThenStopCreatesAndFreesTheCore) {
  TNodrixService service(m_Options);
  service.ServiceCreate();
  ASSERT_TRUE(service.ServiceStart());
  EXPECT_TRUE(service.HasCore());
  service.ServiceStop();
  EXPECT_FALSE(service.HasCore());
  service.ServiceDestroy();
  // "Initializing Server..." and "Stopping server" are not logged by TNodrixService itself, so
  // this order also checks that the core started and stopped between the service's own lines.
  const std::vector<std::string> expected = {"Init service",           "Starting service...",
                                             "Initializing Server...", "Service started.",
                                             "Stopping server",        "End service"};
  EXPECT_EQ(Sequence(expected), expected);
  EXPECT_FALSE(m_Capture.Contains("Shutting down service..."));
}

TEST_F(NodrixServiceTest, TheCoreFramesItsRunWithTimings) {
  TNodrixService service(m_Options);
  service.ServiceCreate();
  ASSERT_TRUE(service.ServiceStart());
  service.ServiceStop();
  const std::vector<std::string> messages = m_Capture.Handler().Messages();
  auto started = std::find_if(messages.begin(), messages.end(), [](const std::string& m) {
    return m.rfind("==== Server started in ", 0) == 0;
  });
  // Checked step by step so that started - 1 and started + 1 are dereferenced only when they
  // exist.
  ASSERT_NE(started, messages.end());
  ASSERT_NE(started, messages.begin());
  ASSERT_NE(started + 1, messages.end());
  // The "==== Server started in ... ====" line is framed by lines of '=' of exactly its length.
  EXPECT_EQ(*(started - 1), std::string(started->size(), '='));
  EXPECT_EQ(*(started + 1), std::string(started->size(), '='));
  EXPECT_EQ(started->substr(started->size() - 5), " ====");
  EXPECT_TRUE(m_Capture.Contains("Server stopped in "));
  EXPECT_TRUE(m_Capture.Contains("Total server running time: "));
  EXPECT_TRUE(m_Capture.Contains("Build: " + TDiagnostics::GetBuildVersion()));
}

TEST_F(NodrixServiceTest, SystemShutdownStopsAndFreesTheCoreWithItsOwnLines) {
  TNodrixService service(m_Options);
  service.ServiceCreate();
  ASSERT_TRUE(service.ServiceStart());
  service.ServiceShutdown();
  EXPECT_FALSE(service.HasCore());
  service.ServiceDestroy();
  const std::vector<std::string> expected = {"Service started.", "Shutting down service...",
                                             "Stopping server", "Service shutted down",
                                             "End service"};
  EXPECT_EQ(Sequence(expected), expected);
}

TEST_F(NodrixServiceTest, FailedStartIsLoggedAndLeavesNoCore) {
  // A key file that does not exist makes the core's start throw.
  m_Options.m_KeyFile = m_Dir.File("missing.key");
  TNodrixService service(m_Options);
  service.ServiceCreate();
  EXPECT_FALSE(service.ServiceStart());
  EXPECT_FALSE(service.HasCore());
  const auto lines = m_Capture.Handler().Lines();
  // Lines(), unlike Messages(), carries the level, as the "FATAL " prefix shows; the fatal
  // shutdown line must follow directly.
  const std::string unable = "FATAL Unable to start service: EFOpenError - Cannot open file \"" +
                             m_Dir.File("missing.key") + "\". No such file or directory";
  auto at = std::find(lines.begin(), lines.end(), unable);
  ASSERT_NE(at, lines.end());
  ASSERT_NE(at + 1, lines.end());
  EXPECT_EQ(*(at + 1), "FATAL Shutting down...");
  EXPECT_FALSE(m_Capture.Contains("Service started."));
}

TEST_F(NodrixServiceTest, StopWithoutCoreDoesNothing) {
  TNodrixService service(m_Options);
  service.ServiceCreate();
  service.ServiceStop();
  EXPECT_FALSE(service.HasCore());
  // StopAndFreeCore returns before stopping anything when there is no core.
  EXPECT_FALSE(m_Capture.Contains("Stopping server"));
}

}  // namespace
