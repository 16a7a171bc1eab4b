/*
 * Tests of TLogManager. Each test makes a manager over a fresh temporary folder, writes
 * log.properties into it, and checks the log files and standard error that the loggers then
 * produce. The fixture builds managers with a reload delay of zero so that LoadConfiguration and
 * OnConfigChanged take effect before they return, and it reads log files back from the same
 * folder. The tests cover the standard-error fallback when there is no configuration, the
 * case-insensitive logger registry, and how bad entries are reported. They also cover reloads that
 * replace appenders, change notifications from a folder monitor, and reloads while threads log.
 */
#include "foundation/logging/LogManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "foundation/runtime/Runtime.h"
#include "tests/support/TempDir.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

namespace {

// The message part of a log line: the text after "] ".
std::string MessageOf(const std::string& line) {
  // Finds the first "] ", which closes the thread-name column, so a message that itself holds "] "
  // stays whole.
  const auto pos = line.find("] ");
  // Cuts at the "\r" left from the "\r\n" ending; e.g. "INFO  2026-03-04 05:06:07,089 [17] one\r"
  // gives "one". Without a "\r", npos minus the offset is a huge count, so substr takes the rest;
  // without "] " the whole line comes back.
  return pos == std::string::npos ? line : line.substr(pos + 2, line.find('\r') - pos - 2);
}

// Each test gets its own TTempDir, which is both the manager's configuration folder and the base
// for relative log file names.
class LogManagerTest : public ::testing::Test {
 protected:
  void WriteConfig(const std::string& text) { WriteFileText(ConfigFile(), text); }
  std::string ConfigFile() const { return m_Dir.File("log.properties"); }
  std::unique_ptr<TLogManager> CreateManager() {
    // No folder monitor is given, so changes reach this manager only through direct calls to
    // OnConfigChanged or LoadConfiguration.
    auto manager = std::make_unique<TLogManager>(m_Dir.Path(), nullptr);
    // Set to zero so a test can check the effect of a change notification right after the call
    // returns.
    manager->SetReloadDelayMsForTesting(0);
    return manager;
  }
  std::string Log(const std::string& name) const { return ReadFileText(m_Dir.File(name)); }

  TTempDir m_Dir;
};

// Without a log.properties nothing goes to files, and warnings and worse go
// to standard error (the journal of a service), so no failure goes unseen.
TEST_F(LogManagerTest, WithoutConfigurationWarningsAndWorseGoToStandardError) {
  auto manager = CreateManager();
  // forceCreate makes the logger although no configuration names it.
  TLogger* server = manager->GetLogger("server", true);
  ASSERT_NE(server, nullptr);
  // An untouched logger keeps the level ALL set by the TLogger constructor, so trace passes the
  // logger's own check; the cut below WARN happens on the way to standard error.
  EXPECT_TRUE(server->IsTraceEnabled());
  // Each level paired with whether a message at that level must appear on standard error.
  const struct {
    const TLevel& level;
    bool shown;
  } cases[] = {{TLevel::TRACE(), false},  {TLevel::DEBUG(), false}, {TLevel::INFO(), false},
               {TLevel::WARNING(), true}, {TLevel::ERROR(), true},  {TLevel::FATAL(), true}};
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    server->log(c.level, "cannot read nodrix.cfg");
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.shown) {
      // The line begins with the five-character level column, e.g. "WARN ".
      EXPECT_THAT(err, ::testing::StartsWith(c.level.NameToLog())) << c.level.Name();
      EXPECT_THAT(err, HasSubstr("] cannot read nodrix.cfg\r\n")) << c.level.Name();
    } else {
      EXPECT_EQ(err, "") << c.level.Name();
    }
  }
  // The fallback creates no file in the configuration folder.
  EXPECT_TRUE(fs::is_empty(m_Dir.Path()));
}

// From the first log.properties on the file alone decides: a logger it does
// not name writes nothing, also loggers made later, and also when the file
// comes while the program runs.
TEST_F(LogManagerTest, ConfigurationEndsTheStandardErrorFallback) {
  // Names only the logger "server", at level INFO, with the file appender "f" writing f.log.
  const std::string config =
      "log.logger.server=INFO, f\nlog.appender.f=file\nlog.appender.f.file=f.log\n";
  // One round has the file in place before the manager exists and one has it appear afterwards;
  // both must end the fallback, also for "http", which was made before the file came.
  for (const bool atStart : {true, false}) {
    SCOPED_TRACE(atStart ? "file at the start" : "file written later");
    // Removes the file left by the previous round, so the second round starts without
    // configuration.
    fs::remove(ConfigFile());
    if (atStart) {
      WriteConfig(config);
    }
    auto manager = CreateManager();
    TLogger* before = manager->GetLogger("http", true);
    if (!atStart) {
      WriteConfig(config);
      // Stands in for the folder monitor reporting the new file.
      manager->OnConfigChanged("log.properties");
    }
    TLogger* after = manager->GetLogger("mail", true);
    ::testing::internal::CaptureStderr();
    before->error("not named");
    after->error("made later");
    manager->GetLogger("server", false)->error("to the file");
    // Neither unnamed logger, old or new, reaches standard error once a configuration exists.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_THAT(Log("f.log"), HasSubstr("] to the file\r\n"));
    // Removes the log so that the next round checks only its own output.
    fs::remove(m_Dir.File("f.log"));
  }
}

// Lookups fold case, so "Server" and "SERVER" give the same logger; getLogger never creates one,
// and a blank name yields nullptr even with forceCreate.
TEST_F(LogManagerTest, LoggerRegistryIgnoresCaseAndRefusesBlankNames) {
  auto manager = CreateManager();
  EXPECT_EQ(manager->getLogger("server"), nullptr);
  EXPECT_EQ(manager->GetLogger("server", false), nullptr);
  TLogger* server = manager->GetLogger("Server", true);
  EXPECT_EQ(manager->GetLogger("SERVER", false), server);
  EXPECT_EQ(manager->GetLogger("  ", true), nullptr);
}

TEST_F(LogManagerTest, ConfigurationIsAppliedAtCreation) {
  WriteConfig(
      "# server log\n"
      "log.logger.server=INFO, serverfile\n"
      "log.appender.serverfile=file\n"
      "log.appender.serverfile.file=server.log\n");
  auto manager = CreateManager();
  TLogger* server = manager->GetLogger("server", false);
  ASSERT_NE(server, nullptr);
  // Levels are singletons, so comparing addresses checks for the exact level object.
  EXPECT_EQ(&server->GetLevel(), &TLevel::INFO());
  // No name is mapped for the calling thread, so this default appears in the brackets.
  server->SetDefaultThreadName("Nodrix-Server");
  // Below INFO, so it must not reach server.log.
  server->debug("dropped");
  server->info("Init service");
  const auto lines = LinesOf(Log("server.log"));
  ASSERT_EQ(lines.size(), 1u);
  // The layout is the five-character level column, the date, the time with a comma and
  // milliseconds, the thread name in brackets and the message, ending in the "\r" of "\r\n".
  EXPECT_THAT(lines[0], ::testing::MatchesRegex(
                            "INFO  [0-9-]+ [0-9:]+,[0-9]{3} \\[Nodrix-Server\\] Init service\r"));
  // A relative file name resolves against the configuration folder.
  EXPECT_THAT(server->getLogFileNames(), ::testing::ElementsAre(m_Dir.File("server.log")));
}

TEST_F(LogManagerTest, LevelWithoutAppenderListIsIgnored) {
  // A level with no appender list, or with a list that is empty after the comma, creates no logger
  // at all.
  WriteConfig("log.logger.server=INFO\nlog.logger.http=WARN,\n");
  auto manager = CreateManager();
  EXPECT_EQ(manager->getLogger("server"), nullptr);
  EXPECT_EQ(manager->getLogger("http"), nullptr);
}

TEST_F(LogManagerTest, LoggersSharingAnAppenderWriteIntoOneFileAndDuplicatesCountOnce) {
  const std::string absolute = m_Dir.File("sub/all.log");
  fs::create_directory(m_Dir.File("sub"));
  // An absolute file path is used as given; appender names and the type "FILE" match regardless of
  // case.
  WriteConfig(
      "log.logger.server=ALL, shared, SHARED\n"
      "log.logger.http=ALL, shared\n"
      "log.appender.shared=FILE\n"
      "log.appender.shared.file=" +
      absolute + "\n");
  auto manager = CreateManager();
  manager->GetLogger("server", false)->info("one");
  manager->GetLogger("http", false)->info("two");
  manager->GetLogger("server", false)->info("three");
  const auto lines = LinesOf(ReadFileText(absolute));
  // Three lines and not four or five: attaching "shared" twice would write each line of server
  // twice.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(MessageOf(lines[0]), "one");
  EXPECT_EQ(MessageOf(lines[1]), "two");
  EXPECT_EQ(MessageOf(lines[2]), "three");
}

TEST_F(LogManagerTest, FileValuesPassThroughTheEnvironment) {
  // "{logname}" in a file value is replaced from the global environment when the configuration is
  // applied.
  TEnvironment::Global().PutValue("logname", "substituted");
  WriteConfig(
      "log.logger.server=INFO, f\nlog.appender.f=file\nlog.appender.f.file={logname}.log\n");
  auto manager = CreateManager();
  // Clearing the value after creation shows the name was fixed when the file was read; a later
  // lookup would have produced ".log".
  TEnvironment::Global().PutValue("logname", "");
  manager->GetLogger("server", false)->info("x");
  EXPECT_TRUE(fs::exists(m_Dir.File("substituted.log")));
}

TEST_F(LogManagerTest, ConsoleAppenderWritesToStandardError) {
  WriteConfig("log.logger.server=INFO, console\nlog.appender.console=console\n");
  auto manager = CreateManager();
  ::testing::internal::CaptureStderr();
  manager->GetLogger("server", false)->info("to the journal");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("] to the journal\r\n"));
  // Console lines start with the same level column as file lines.
  EXPECT_EQ(err.substr(0, 6), "INFO  ");
}

TEST_F(LogManagerTest, BadEntriesAreReportedAndTheRestApplies) {
  // VERBOSE is no level, ghost is undefined, odd has an unknown type, nofile names no file, locked
  // points into a missing folder, and the second logger key is blank.
  WriteConfig(
      "log.logger.server=VERBOSE, good, ghost, odd, nofile, locked\n"
      "log.logger.  =INFO, good\n"
      "log.appender.good=file\n"
      "log.appender.good.file=good.log\n"
      "log.appender.odd=syslog\n"
      "log.appender.nofile=file\n"
      "log.appender.locked=file\n"
      "log.appender.locked.file=no-such-folder/x.log\n");
  ::testing::internal::CaptureStderr();
  // Reports are made while the manager is built, so capturing has to start before construction.
  auto manager = CreateManager();
  const std::string err = ::testing::internal::GetCapturedStderr();
  TLogger* server = manager->GetLogger("server", false);
  // An unknown level leaves the new logger at its starting level ALL.
  EXPECT_EQ(&server->GetLevel(), &TLevel::ALL());
  // Of the five appenders named, only "good" remains attached.
  ASSERT_EQ(server->getHandlers().size(), 1u);
  const std::string log = Log("good.log");
  // The reports about server reach good.log as warnings written through server itself.
  EXPECT_THAT(log, HasSubstr("WARN  "));

  struct TCase {
    const char* m_What;
    std::string m_Report;
    bool m_OnStandardError;  // no logger to report it through
  };
  // The blank-name report has no logger to go through, so it lands on standard error; the others
  // are read from good.log.
  const TCase cases[] = {
      {"unknown level",
       "log.properties: unknown level \"VERBOSE\" for logger \"server\"; it keeps level ALL",
       false},
      {"appender not defined", "names appender \"ghost\", which is not defined", false},
      {"unknown appender type", "appender \"odd\" has unknown type \"syslog\"", false},
      {"file appender without file", "appender \"nofile\" names no file", false},
      {"file that cannot be opened",
       "cannot open log file \"" + m_Dir.File("no-such-folder/x.log") +
           "\" of appender \"locked\": No such file or directory",
       false},
      {"blank logger name",
       "log.properties: entry \"log.logger.  \" names no logger; it is skipped", true},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(c.m_OnStandardError ? err : log, HasSubstr(c.m_Report)) << c.m_What;
  }
}

// A problem that the affected logger would not write anywhere, because it has
// no appender or its level drops warnings, still reaches standard error.
TEST_F(LogManagerTest, ProblemsTheLoggerCannotShowGoToStandardError) {
  struct TCase {
    const char* m_What;
    std::string m_Config;
    std::string m_Report;
  };
  // In the first case the only appender fails to open, so server has nowhere to write; in the
  // second, server's level ERROR drops the WARN report about ghost.
  const TCase cases[] = {
      {"no appender could be opened",
       "log.logger.server=INFO, locked\n"
       "log.appender.locked=file\n"
       "log.appender.locked.file=/proc/nodrix-cannot-write.log\n",
       "log.properties: cannot open log file \"/proc/nodrix-cannot-write.log\""},
      {"level above WARN",
       "log.logger.server=ERROR, f, ghost\n"
       "log.appender.f=file\n"
       "log.appender.f.file=f.log\n",
       "log.properties: logger \"server\" names appender \"ghost\", which is not defined"},
  };
  for (const auto& c : cases) {
    WriteConfig(c.m_Config);
    ::testing::internal::CaptureStderr();
    auto manager = CreateManager();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr(c.m_Report)) << c.m_What;
    // The logger stays usable after a broken configuration, and logging through it throws nothing.
    EXPECT_NO_THROW(manager->GetLogger("server", false)->error("still fine")) << c.m_What;
  }
}

TEST_F(LogManagerTest, UnknownLevelOnReloadKeepsThePreviousLevel) {
  WriteConfig("log.logger.server=WARN, f\nlog.appender.f=file\nlog.appender.f.file=f.log\n");
  auto manager = CreateManager();
  // LOUD is no level; on reload the logger keeps WARN from before instead of going back to ALL.
  WriteConfig("log.logger.server=LOUD, f\nlog.appender.f=file\nlog.appender.f.file=f.log\n");
  manager->LoadConfiguration(ConfigFile());
  EXPECT_EQ(&manager->getLogger("server")->GetLevel(), &TLevel::WARNING());
}

TEST_F(LogManagerTest, ReloadReplacesAppendersInsteadOfAddingThem) {
  const std::string appenders =
      "log.appender.a=file\nlog.appender.a.file=a.log\n"
      "log.appender.b=file\nlog.appender.b.file=b.log\n";
  // Both loggers start on "a"; later server moves to "b" and the line for http is dropped.
  WriteConfig("log.logger.server=INFO, a\nlog.logger.http=INFO, a\n" + appenders);
  auto manager = CreateManager();
  TLogger* server = manager->GetLogger("server", false);
  TLogger* http = manager->GetLogger("http", false);
  server->info("first");

  // Loading the same file again must not attach "a" a second time.
  manager->LoadConfiguration(ConfigFile());
  server->info("second");
  // The new file has no line for http.
  WriteConfig("log.logger.server=INFO, b\n" + appenders);
  manager->LoadConfiguration(ConfigFile());
  server->info("third");
  // With its line gone, http's appender list is emptied, so this message goes nowhere.
  http->info("http after its line went");

  std::vector<std::string> a, b;
  for (const auto& line : LinesOf(Log("a.log")))
    a.push_back(MessageOf(line));
  for (const auto& line : LinesOf(Log("b.log")))
    b.push_back(MessageOf(line));
  // "second" appears once: the repeated load replaced the list instead of attaching "a" again.
  EXPECT_THAT(a, ::testing::ElementsAre("first", "second"));
  EXPECT_THAT(b, ::testing::ElementsAre("third"));
  EXPECT_TRUE(http->getHandlers().empty());
}

TEST_F(LogManagerTest, ChangeNotificationsReloadOnlyWhenTheFileChanged) {
  WriteConfig("log.logger.server=INFO, a\nlog.appender.a=file\nlog.appender.a.file=a.log\n");
  auto manager = CreateManager();
  TLogger* server = manager->GetLogger("server", false);

  // Another file of the folder changing, or the same content, changes nothing.
  server->SetLevel(TLevel::ERROR());
  // A change to another file in the folder is ignored.
  manager->OnConfigChanged("a.log");
  // The content is unchanged, so no reload happens.
  manager->OnConfigChanged("log.properties");
  EXPECT_EQ(&server->GetLevel(), &TLevel::ERROR());

  WriteConfig("log.logger.server=DEBUG, a\nlog.appender.a=file\nlog.appender.a.file=a.log\n");
  manager->OnConfigChanged("log.properties");
  EXPECT_EQ(&server->GetLevel(), &TLevel::DEBUG());
}

// Eight threads log while the configuration is applied again and again,
// alternating between one and two appenders. Appender "a" is in every
// version, so it must hold every line exactly once; "b" may miss lines but
// must never hold one twice.
// Stands in for the platform's folder monitor: the test delivers the
// changes itself.
class TManualFolderMonitor : public IFolderMonitor {
 public:
  // Only records the folder and the callback; the test calls m_OnChange itself to deliver changes
  // synchronously.
  void Watch(const std::string& folder, TOnChange onChange) override {
    m_Folder = folder;
    m_OnChange = std::move(onChange);
  }
  std::string m_Folder;
  TOnChange m_OnChange;
};

// Logging settings apply while the program runs, also when there was no
// "log.properties" at the start, and again after it was deleted.
TEST_F(LogManagerTest, TheFolderIsWatchedAlsoWithoutAFileAtTheStart) {
  auto monitor = std::make_unique<TManualFolderMonitor>();
  TManualFolderMonitor& changes = *monitor;
  // The manager takes ownership of the monitor while the test keeps a reference through which it
  // fires changes.
  TLogManager manager(m_Dir.Path(), std::move(monitor));
  manager.SetReloadDelayMsForTesting(0);
  // The folder is watched from construction, although no log.properties exists yet.
  EXPECT_EQ(changes.m_Folder, m_Dir.Path());
  ASSERT_TRUE(changes.m_OnChange);

  const struct {
    const char* m_Step;
    bool m_DeleteFirst;
    std::string m_Config;
    const TLevel& m_Level;
    const char* m_LogFile;
  } steps[] = {
      {"written after the start", false,
       "log.logger.server=INFO, a\nlog.appender.a=file\nlog.appender.a.file=a.log\n",
       TLevel::INFO(), "a.log"},
      {"changed", false,
       "log.logger.server=ERROR, a\nlog.appender.a=file\nlog.appender.a.file=a.log\n",
       TLevel::ERROR(), "a.log"},
      {"deleted and written again", true,
       "log.logger.server=DEBUG, b\nlog.appender.b=file\nlog.appender.b.file=b.log\n",
       TLevel::DEBUG(), "b.log"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.m_Step);
    // The deletion is reported before the new file is written, so the manager sees the file vanish
    // and then return.
    if (step.m_DeleteFirst) {
      fs::remove(ConfigFile());
      changes.m_OnChange("log.properties");
    }
    WriteConfig(step.m_Config);
    changes.m_OnChange("log.properties");
    // getLogger never creates a logger, so a non-null result shows that the configuration made it.
    TLogger* server = manager.getLogger("server");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(&server->GetLevel(), &step.m_Level);
    // The appender's file exists although nothing was logged to it yet.
    EXPECT_TRUE(fs::exists(m_Dir.File(step.m_LogFile)));
  }
}

TEST_F(LogManagerTest, ReloadWhileEightThreadsLogLosesAndDuplicatesNothing) {
  const std::string appenders =
      "log.appender.a=file\nlog.appender.a.file=a.log\n"
      "log.appender.b=file\nlog.appender.b.file=b.log\n";
  const std::string oneAppender = "log.logger.server=ALL, a\n" + appenders;
  const std::string twoAppenders = "log.logger.server=ALL, a, b\n" + appenders;
  WriteConfig(twoAppenders);
  auto manager = CreateManager();
  TLogger* server = manager->GetLogger("server", false);

  // 8 × 1500 gives 12000 distinct messages, such as "t3-1499".
  constexpr int kThreads = 8;
  constexpr int kLines = 1500;
  std::atomic<int> running{kThreads};
  std::atomic<int> logged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        server->info('t' + std::to_string(t) + '-' + std::to_string(i));
        ++logged;
      }
      --running;
    });
  }
  // Reloads start only once logging has begun, so the two overlap.
  while (logged == 0) {
    std::this_thread::yield();
  }
  // Keeps reloading while any thread runs, and for at least four rounds, so both configurations
  // are applied even if the threads finish early.
  for (int round = 0; running > 0 || round < 4; ++round) {
    // Even rounds drop "b" and odd rounds bring it back.
    WriteConfig(round % 2 == 0 ? oneAppender : twoAppenders);
    manager->LoadConfiguration(ConfigFile());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (auto& thread : threads) {
    thread.join();
  }

  std::map<std::string, int> inA, inB;
  for (const auto& line : LinesOf(Log("a.log")))
    ++inA[MessageOf(line)];
  for (const auto& line : LinesOf(Log("b.log")))
    ++inB[MessageOf(line)];
  // All 12000 messages are in a.log, because "a" is in both configurations.
  EXPECT_EQ(inA.size(), static_cast<size_t>(kThreads * kLines));
  for (const auto& [message, count] : inA) {
    ASSERT_EQ(count, 1) << message;
  }
  for (const auto& [message, count] : inB) {
    ASSERT_EQ(count, 1) << message;
  }
  // b.log has some lines, because the starting configuration and the odd rounds include "b".
  EXPECT_GT(inB.size(), 0u);
}

}  // namespace
