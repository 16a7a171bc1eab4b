/*
 * Exercises the inotify folder monitor through CreateFolderMonitor, and end to end the log
 * manager's reloading of "log.properties" that it drives. TReportedNames is the callback sink: the
 * monitor's thread inserts names under a mutex and wakes waiters, while the test thread blocks in
 * WaitFor for up to 10 s or checks Seen without waiting. Every negative check follows a successful
 * wait for a later event, so it relies on event order instead of sleeps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>

#include "foundation/logging/LogManager.h"
#include "platform/PlatformFolderMonitor.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// Collects the names a monitor reports and lets the test wait for one.
class TReportedNames {
 public:
  IFolderMonitor::TOnChange Callback() {
    // Captures this, so the TReportedNames must outlive the monitor. Each test declares it before
    // the monitor, so it is destroyed after the monitor.
    return [this](const std::string& name) {
      std::lock_guard lock(m_Lock);
      m_Names.insert(name);
      m_Changed.notify_all();
    };
  }
  bool WaitFor(const std::string& name) {
    std::unique_lock lock(m_Lock);
    return m_Changed.wait_for(lock, 10s, [&] { return m_Names.count(name) > 0; });
  }
  bool Seen(const std::string& name) {
    std::lock_guard lock(m_Lock);
    return m_Names.count(name) > 0;
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::set<std::string> m_Names;
};

TEST(InotifyFolderMonitorTest, ReportsFilesWrittenMovedInOrChanged) {
  TTempDir dir;
  // Written before Watch, so only its later permission change can be reported, not its creation.
  WriteFileText(dir.File("changed.txt"), "x");
  TReportedNames names;
  auto monitor = CreateFolderMonitor();
  monitor->Watch(dir.Path(), names.Callback());

  WriteFileText(dir.File("written.txt"), "x");
  EXPECT_TRUE(names.WaitFor("written.txt"));

  TTempDir other;
  WriteFileText(other.File("moved.txt"), "y");
  // A rename from another folder reaches the watched folder as a file moved in.
  std::filesystem::rename(other.File("moved.txt"), dir.File("moved.txt"));
  EXPECT_TRUE(names.WaitFor("moved.txt"));

  // Replacing the permissions changes attributes only; nothing is written.
  std::filesystem::permissions(dir.File("changed.txt"), std::filesystem::perms::owner_read,
                               std::filesystem::perm_options::replace);
  EXPECT_TRUE(names.WaitFor("changed.txt"));

  // Events come in order: once the marker is reported, a report of the
  // other folder's file would have come already.
  WriteFileText(other.File("elsewhere.txt"), "z");
  WriteFileText(dir.File("marker.txt"), "m");
  EXPECT_TRUE(names.WaitFor("marker.txt"));
  EXPECT_FALSE(names.Seen("elsewhere.txt"));
}

TEST(InotifyFolderMonitorTest, WatchingANewFolderDropsTheOldOne) {
  TTempDir first;
  TTempDir second;
  TReportedNames names;
  auto monitor = CreateFolderMonitor();
  monitor->Watch(first.Path(), names.Callback());
  // The second Watch removes the first folder's watch. Events still queued for the old descriptor
  // are dropped, because their wd no longer matches.
  monitor->Watch(second.Path(), names.Callback());
  WriteFileText(first.File("old.txt"), "x");
  WriteFileText(second.File("new.txt"), "x");
  EXPECT_TRUE(names.WaitFor("new.txt"));
  // Meaningful only because new.txt has already been reported, and old.txt was written before it.
  EXPECT_FALSE(names.Seen("old.txt"));
}

// The logging configuration follows edits of "log.properties" while the
// process runs.
TEST(InotifyFolderMonitorTest, LogConfigurationIsReloadedWhenTheFileChanges) {
  TTempDir dir;
  WriteFileText(dir.File("log.properties"),
                "log.logger.server=INFO, f\nlog.appender.f=file\nlog.appender.f.file=s.log\n");
  TLogManager manager(dir.Path(), CreateFolderMonitor());
  // Zero delay, so a change applies as soon as the monitor reports it.
  manager.SetReloadDelayMsForTesting(0);
  TLogger* server = manager.getLogger("server");
  ASSERT_NE(server, nullptr);
  // Levels are compared by address, since TLevel::INFO() and the others return shared instances.
  ASSERT_EQ(&server->GetLevel(), &TLevel::INFO());

  WriteFileText(dir.File("log.properties"),
                "log.logger.server=ERROR, f\nlog.appender.f=file\nlog.appender.f.file=s.log\n");
  // The reload happens on the monitor's thread, so the test polls every 20 ms for up to 10 s.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (&server->GetLevel() != &TLevel::ERROR() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(&server->GetLevel(), &TLevel::ERROR());
}

// A "log.properties" that appears only after the start applies too, and so
// do its changes, and a file deleted and written anew.
TEST(InotifyFolderMonitorTest, LogConfigurationWrittenAfterTheStartIsFollowed) {
  TTempDir dir;
  TLogManager manager(dir.Path(), CreateFolderMonitor());
  manager.SetReloadDelayMsForTesting(0);
  auto serverLevelIs = [&](const TLevel& level) {
    return Eventually([&] {
      // Looked up again on every try, because the logger only exists once the file has appeared
      // and been loaded.
      TLogger* server = manager.getLogger("server");
      return server != nullptr && &server->GetLevel() == &level;
    });
  };

  WriteFileText(dir.File("log.properties"),
                "log.logger.server=INFO, a\nlog.appender.a=file\nlog.appender.a.file=a.log\n");
  EXPECT_TRUE(serverLevelIs(TLevel::INFO()));
  EXPECT_TRUE(std::filesystem::exists(dir.File("a.log")));

  WriteFileText(dir.File("log.properties"),
                "log.logger.server=ERROR, a\nlog.appender.a=file\nlog.appender.a.file=a.log\n");
  EXPECT_TRUE(serverLevelIs(TLevel::ERROR()));

  // After the delete, the file is written anew with a new appender b, whose log file must be
  // created too.
  std::filesystem::remove(dir.File("log.properties"));
  WriteFileText(dir.File("log.properties"),
                "log.logger.server=DEBUG, b\nlog.appender.b=file\nlog.appender.b.file=b.log\n");
  EXPECT_TRUE(serverLevelIs(TLevel::DEBUG()));
  EXPECT_TRUE(std::filesystem::exists(dir.File("b.log")));
}

}  // namespace
