/*
 * Behavior tests for TEventLog, driven by a fake clock inside a temporary folder. They cover
 * appending CR LF lines to the live file, rolling into a dated file on the first entry of a new
 * day, pruning old rolled files and old entries, loading lines back, disabling and clearing, JSON
 * round trips, and concurrent writers with a reader. The fixture owns the folder, clock, logger
 * with captured output, and the log. Open attaches the logger and live path, and Ids reads message
 * ids between LockModifications and UnlockModifications. Expected date texts assume day/month/year
 * notation.
 */
#include "foundation/eventlog/EventLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/eventlog/EventLogFiles.h"
#include "foundation/eventlog/EventLogTestSupport.h"
#include "foundation/io/FileErrors.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr TLogCategory kApp = TLogCategory::lcApp;
constexpr TLogSeverityLevel kNormal = TLogSeverityLevel::slNormal;

// 10 June 2024, a day far from daylight-saving changes in the usual zones.
const TDateTime kStart = EncodeDateTime(2024, 6, 10, 10, 0, 0);
// Five seconds into 11 June, so an entry stamped then falls on the day after kStart.
const TDateTime kAfterMidnight = EncodeDateTime(2024, 6, 11, 0, 0, 5);

// Subtracts days directly from the TDateTime, so fractions such as 1.0 / 24 mean hours.
TDateTime DaysBefore(TDateTime value, double days) {
  return value - days;
}

std::string LineOf(const TEventLogEntry& entry) {
  return entry.SaveToJSON()->Serialize();
}

std::string ValidLine(const std::string& id, TDateTime timestamp) {
  // A minimal valid line used to seed files before the log opens them.
  return LineOf(TEventLogEntry(id, kNormal, kApp, timestamp));
}

class EventLogTest : public ::testing::Test {
 protected:
  std::string LivePath() const { return m_Dir.File("event.log"); }
  std::string RolledPath(int year, int month, int day) const {
    // The rolled name for a day, built by the same function the log uses.
    return RolledEventLogFileName(LivePath(), EncodeDate(year, month, day));
  }

  void Open() {
    // The logger is attached before the path. Tests that never call Open have no file and keep
    // entries in memory only.
    m_Log.SetLogger(&m_Logger);
    m_Log.SetFilePath(LivePath());
  }
  // Logs an entry stamped now and returns its line.
  std::string LogEvent(const std::string& id) {
    TEventLogEntryPtr entry = m_Log.New(id, kApp, kNormal);
    // The line is taken before Log receives the entry, since the pointer is moved away.
    std::string line = LineOf(*entry);
    m_Log.Log(std::move(entry));
    return line;
  }
  void LogAt(const std::string& id, TDateTime timestamp) {
    // This New overload takes an explicit timestamp instead of the clock's.
    m_Log.Log(m_Log.New(id, timestamp, kApp, kNormal));
  }
  static std::vector<std::string> Ids(TEventLog& log) {
    std::vector<std::string> ids;
    // The lock pairs with UnlockModifications, so Count and Items see one consistent list.
    log.LockModifications();
    for (int i = 0; i < log.Count(); ++i) {
      ids.push_back(log.Items(i).MessageId());
    }
    log.UnlockModifications();
    return ids;
  }
  bool Logged(const std::string& line) const {
    for (const std::string& text : m_Capture.Handler().Lines()) {
      // An exact whole-line match, unlike the m_Capture.Contains checks used elsewhere.
      if (text == line) {
        return true;
      }
    }
    return false;
  }

  TTempDir m_Dir;
  TFakeClock m_Clock{kStart};
  TLogger m_Logger{"eventlog-test"};
  TScopedCapture m_Capture{m_Logger};
  // Members are built in declaration order: the folder, clock and logger exist before the capture
  // and the log that use them, and the log is destroyed first.
  TEventLog m_Log{m_Clock};
};

// ---- Writing

TEST_F(EventLogTest, LogAppendsOneCrLfLinePerEntry) {
  Open();
  const std::string first = LogEvent("log-event.started");
  const std::string second = LogEvent("log-event.settings.saved");
  // Each entry becomes exactly one line ending in CR LF, in logging order.
  EXPECT_EQ(ReadFileText(LivePath()), first + "\r\n" + second + "\r\n");
  EXPECT_EQ(m_Log.Count(), 2);
  EXPECT_EQ(m_Log.FilePath(), LivePath());
}

TEST_F(EventLogTest, NewStampsEntriesWithTheClock) {
  m_Clock.AdvanceSeconds(90);
  TEventLogEntryPtr entry = m_Log.New("log-event.halt.cancel", kApp, TLogSeverityLevel::slWarning);
  // New stamps the entry with the clock's current time, here kStart plus 90 seconds.
  EXPECT_DOUBLE_EQ(entry->Timestamp(), m_Clock.Now());
  EXPECT_EQ(entry->Severity(), TLogSeverityLevel::slWarning);
  EXPECT_EQ(entry->MessageId(), "log-event.halt.cancel");
}

TEST_F(EventLogTest, WithoutFileEntriesStayInMemory) {
  LogEvent("a");
  EXPECT_EQ(m_Log.Count(), 1);
  // With no path set, FilePath is empty and no file appears in the folder.
  EXPECT_EQ(m_Log.FilePath(), "");
  EXPECT_TRUE(fs::is_empty(m_Dir.Path()));
}

TEST_F(EventLogTest, FailedWriteIsLoggedAndTheEntryKept) {
  // /dev/full accepts opening but fails every write, which makes the write fail; platforms without
  // it skip the test.
  if (!fs::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full";
  }
  m_Log.SetLogger(&m_Logger);
  m_Log.SetFilePath("/dev/full");
  EXPECT_NO_THROW(LogEvent("log-event.action.shutdown"));
  EXPECT_EQ(m_Log.Count(), 1);
  // Log does not raise: the error is reported to the logger, and the entry stays in memory.
  EXPECT_TRUE(m_Capture.Contains("Could not write event log /dev/full: EFileError: "));
}

TEST_F(EventLogTest, OpeningAFileHeldElsewhereFailsAndLeavesNoFile) {
  TDataFile other(LivePath());
  other.OpenForAppend();
  // Another holder has the file open for append, so SetFilePath raises EFOpenError and leaves no
  // path set.
  EXPECT_THROW(m_Log.SetFilePath(LivePath()), EFOpenError);
  EXPECT_EQ(m_Log.FilePath(), "");
  LogEvent("a");
  EXPECT_EQ(m_Log.Count(), 1);
  // Later entries stay in memory only; the held file is never written.
  EXPECT_EQ(ReadFileText(LivePath()), "");
}

TEST_F(EventLogTest, ItemsAreInAscendingTimeOrder) {
  LogAt("noon", EncodeDateTime(2024, 6, 10, 12, 0, 0));
  LogAt("morning", EncodeDateTime(2024, 6, 10, 8, 0, 0));
  LogAt("evening", EncodeDateTime(2024, 6, 10, 20, 0, 0));
  LogAt("noon again", EncodeDateTime(2024, 6, 10, 12, 0, 0));
  // The list is kept sorted by timestamp. An entry whose time equals an existing one is placed
  // before it, so "noon again" precedes "noon".
  EXPECT_EQ(Ids(m_Log), (std::vector<std::string>{"morning", "noon again", "noon", "evening"}));
  EXPECT_FALSE(m_Log.IsEmpty());
  // Four items, so index 4 is out of range and raises EListError.
  EXPECT_THROW(m_Log.Items(4), EListError);
}

// ---- Rolling

TEST_F(EventLogTest, FirstEntryAfterMidnightRollsTheFile) {
  Open();
  const std::string yesterday = LogEvent("log-event.started");
  m_Clock.Set(kAfterMidnight);
  const std::string today = LogEvent("log-event.settings.saved");

  // The rolled file is named for 10 June, the day the old lines belong to, not the day the roll
  // happens.
  const std::string rolled = RolledPath(2024, 6, 10);
  EXPECT_EQ(ReadFileLines(rolled), std::vector<std::string>{yesterday});
  EXPECT_EQ(ReadFileLines(LivePath()), std::vector<std::string>{today});
  EXPECT_EQ(m_Log.Count(), 2);
  // The roll writes these three INFO lines, in this wording, through the attached logger.
  EXPECT_TRUE(Logged("INFO  Rolling event log..."));
  EXPECT_TRUE(Logged("INFO  Renaming " + LivePath() + " to " + rolled + " ..."));
  EXPECT_TRUE(Logged("INFO  Renamed " + LivePath() + " to " + rolled));
}

TEST_F(EventLogTest, NoRollWithinTheDay) {
  Open();
  LogEvent("a");
  // 23:59:59.999 is still 10 June, so no roll happens.
  m_Clock.Set(EncodeDateTime(2024, 6, 10, 23, 59, 59, 999));
  LogEvent("b");
  EXPECT_EQ(ReadFileLines(LivePath()).size(), 2u);
  EXPECT_TRUE(ListRolledEventLogFiles(LivePath()).empty());
  EXPECT_FALSE(m_Capture.Contains("Rolling event log..."));
}

TEST_F(EventLogTest, OnlyTheFirstEntryOfTheNewDayRolls) {
  Open();
  LogEvent("a");
  m_Clock.Set(kAfterMidnight);
  // Only this first entry of 11 June rolls; "c", an hour later, joins it in the new live file.
  LogEvent("b");
  m_Clock.AdvanceSeconds(3600);
  const std::string later = LogEvent("c");
  EXPECT_EQ(ReadFileLines(LivePath()).size(), 2u);
  EXPECT_EQ(ListRolledEventLogFiles(LivePath()).size(), 1u);
}

TEST_F(EventLogTest, ClockSteppingBackOverMidnightKeepsTheExistingRolledFile) {
  // The roll after the step back names the day before the earlier day, whose
  // rolled file exists: it keeps its lines and gets the live file's after them.
  const std::string older = ValidLine("older", EncodeDateTime(2024, 6, 8, 9, 0, 0));
  WriteFileText(RolledPath(2024, 6, 8), older);  // last line without line end
  Open();
  const std::string before = LogEvent("before");
  m_Clock.Set(EncodeDateTime(2024, 6, 9, 23, 0, 0));
  const std::string after = LogEvent("after");

  // The older file had no final line end, yet the lines read back separate, so appending puts a
  // line break between them.
  EXPECT_EQ(ReadFileLines(RolledPath(2024, 6, 8)), (std::vector<std::string>{older, before}));
  EXPECT_EQ(ReadFileLines(LivePath()), std::vector<std::string>{after});
  EXPECT_TRUE(Logged("INFO  File exists " + RolledPath(2024, 6, 8) + " , appending..."));

  // Reloading shows both lines in the appended file still parse.
  TEventLog reloaded(m_Clock);
  reloaded.LoadFromFile(RolledPath(2024, 6, 8));
  EXPECT_EQ(reloaded.Count(), 2);
}

TEST_F(EventLogTest, RollDeletesRolledFilesLastWrittenMoreThan30WholeDaysAgo) {
  const struct {
    const char* name;
    double ageDays;
    bool deleted;
  } cases[] = {
      {"event-20240501.log", 31, true},
      {"event-20240401.log", 70, true},
      {"event-20240511.log", 30, false},
      {"event-20240512.log", 31 - 1.0 / 24, false},  // 30 days 23 hours: 30 whole days
      {"event-20240610.bak", 70, false},             // not a rolled file name
      {"other.log", 70, false},
      {"eventx.log", 70, false},
  };
  for (const auto& c : cases) {
    WriteFileText(m_Dir.File(c.name), "x\r\n");
    SetLastWriteTime(m_Dir.File(c.name), DaysBefore(kAfterMidnight, c.ageDays));
  }
  Open();
  // The roll that triggers the pruning happens when "b" is logged after midnight.
  LogEvent("a");
  m_Clock.Set(kAfterMidnight);
  LogEvent("b");

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(m_Dir.File(c.name)), !c.deleted);
  }
  // The newly rolled 10 June file survives the pruning.
  EXPECT_TRUE(fs::exists(RolledPath(2024, 6, 10)));
  EXPECT_TRUE(Logged("DEBUG Removing old files"));
  // "5 found" is the four aged event-*.log files plus the one just rolled. The .bak file and the
  // other names do not count.
  EXPECT_TRUE(Logged("DEBUG Removing old files, 5 found"));
  const std::string deleted = m_Dir.File("event-20240501.log");
  // The date shown is the last-write time: kAfterMidnight minus 31 days is 11/05/2024 00:00:05.
  EXPECT_TRUE(Logged("DEBUG Deleting file " + deleted + " last updated on 11/05/2024 00:00:05"));
  EXPECT_TRUE(Logged("DEBUG Deleted file " + deleted));
}

TEST_F(EventLogTest, RollDropsEntriesDatedMoreThan30WholeDaysAgo) {
  Open();
  // "dropped" is only 30 days and about a minute before kAfterMidnight, yet it is removed. So
  // entries age by calendar date, while files age by whole elapsed days.
  LogAt("dropped", EncodeDateTime(2024, 5, 11, 23, 59, 0));  // date 31 days before 11 June
  LogAt("kept", EncodeDateTime(2024, 5, 12, 0, 0, 0));       // 30 days
  LogEvent("recent");
  m_Clock.Set(kAfterMidnight);
  LogEvent("today");
  // Pruning happens during the roll, so "recent" from 10 June and the new "today" remain.
  EXPECT_EQ(Ids(m_Log), (std::vector<std::string>{"kept", "recent", "today"}));
  EXPECT_TRUE(Logged("DEBUG Removing event: dropped - 11/05/2024 23:59:00"));
}

TEST_F(EventLogTest, OldEntryLoggedAtTheRollIsWrittenThenDropped) {
  Open();
  LogEvent("a");
  m_Clock.Set(kAfterMidnight);
  // Forty days old, and logged as the first entry after midnight, so it triggers the roll itself.
  TEventLogEntryPtr old = m_Log.New("old", DaysBefore(kAfterMidnight, 40), kApp, kNormal);
  const std::string line = LineOf(*old);
  m_Log.Log(std::move(old));
  // The single remaining entry is "a". The old entry's line still reaches the live file, while "a"
  // moved to the rolled file.
  EXPECT_EQ(m_Log.Count(), 1);
  EXPECT_EQ(ReadFileLines(LivePath()), std::vector<std::string>{line});
}

TEST_F(EventLogTest, InitialRollRollsAFileLastWrittenBeforeToday) {
  const struct {
    const char* description;
    TDateTime lastWrite;
    bool rolled;
  } cases[] = {
      {"yesterday 23:59:59", EncodeDateTime(2024, 6, 9, 23, 59, 59), true},
      {"a week ago", EncodeDateTime(2024, 6, 3, 12, 0, 0), true},
      {"today 00:00:01", EncodeDateTime(2024, 6, 10, 0, 0, 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    TTempDir dir;
    const std::string live = dir.File("event.log");
    // Expected under the 9 June name in every rolled case, including a live file last written a
    // week earlier: the name follows the day before today, not the last-write day.
    const std::string rolled = RolledEventLogFileName(live, EncodeDate(2024, 6, 9));
    const std::string stale = dir.File("event-20240401.log");
    const std::string line = ValidLine("earlier", c.lastWrite);
    WriteFileText(live, line + "\r\n");
    SetLastWriteTime(live, c.lastWrite);
    WriteFileText(stale, "");
    SetLastWriteTime(stale, EncodeDate(2024, 4, 1));

    // The clock stays at kStart, 10 June, so today is 10 June for this check.
    TEventLog log(m_Clock);
    log.SetFilePath(live);
    log.InitialRollFile();

    EXPECT_EQ(fs::exists(rolled), c.rolled);
    // A rolled live file reads back empty; an unrolled one keeps its line.
    EXPECT_EQ(ReadFileText(live), c.rolled ? "" : line + "\r\n");
    if (c.rolled) {
      EXPECT_EQ(ReadFileLines(rolled), std::vector<std::string>{line});
    }
    // The April file is removed in all three cases, so old-file pruning runs even when nothing
    // rolls.
    EXPECT_FALSE(fs::exists(stale));
  }
}

TEST_F(EventLogTest, InitialRollSetsTheDaySoTheNextEntryDoesNotRoll) {
  // Created while the clock still shows 10 June.
  TEventLog log(m_Clock);  // created yesterday
  m_Clock.Set(kAfterMidnight);
  log.SetFilePath(LivePath());
  // Records 11 June as the current day, so the following Log neither rolls nor creates a dated
  // file.
  log.InitialRollFile();
  log.Log(log.New("a", kApp, kNormal));
  EXPECT_TRUE(ListRolledEventLogFiles(LivePath()).empty());
  EXPECT_EQ(ReadFileLines(LivePath()).size(), 1u);
}

// ---- Loading

TEST_F(EventLogTest, LoadSkipsBlankTruncatedAndGarbageLines) {
  const std::string first = ValidLine("first", EncodeDateTime(2024, 6, 1, 8, 0, 0));
  const std::string second = ValidLine("second", EncodeDateTime(2024, 6, 2, 8, 0, 0));
  // Blank, whitespace-only, non-JSON, array, number and string lines are ignored. The expected ids
  // show "second" read once, with its cut copy dropped.
  WriteFileText(LivePath(), first + "\r\n\r\n   \t\r\nhello\r\n[1,2]\r\n42\r\n\"text\"\r\n" +
                                second + "\n" + second.substr(0, second.size() / 2));
  m_Log.LoadFromFile(LivePath());
  EXPECT_EQ(Ids(m_Log), (std::vector<std::string>{"first", "second"}));
  // Loading never sets the file path; that still needs SetFilePath.
  EXPECT_EQ(m_Log.FilePath(), "");
}

TEST_F(EventLogTest, LoadSkipsALastLineCutAnywhere) {
  TEventLogEntry entry("cut", TLogSeverityLevel::slError, kApp,
                       EncodeDateTime(2024, 6, 1, 8, 0, 0));
  entry.AddParam("name").AddParam(EncodeDateTime(2024, 6, 1, 7, 0, 0)).AddParam(-42);
  const std::string line = LineOf(entry);
  const std::string whole = ValidLine("whole", EncodeDateTime(2024, 6, 1, 9, 0, 0));
  // Every prefix of a line with all three parameter kinds is tried as a cut last line. None
  // raises, and only the whole line before it loads.
  for (size_t length = 1; length < line.size(); ++length) {
    SCOPED_TRACE(line.substr(0, length));
    WriteFileText(LivePath(), whole + "\r\n" + line.substr(0, length));
    TEventLog log(m_Clock);
    ASSERT_NO_THROW(log.LoadFromFile(LivePath()));
    EXPECT_EQ(Ids(log), std::vector<std::string>{"whole"});
  }
}

TEST_F(EventLogTest, LoadErrorsReachTheCaller) {
  // A missing file, and one held open elsewhere, both raise EFOpenError to the caller.
  EXPECT_THROW(m_Log.LoadFromFile(m_Dir.File("missing.log")), EFOpenError);

  WriteFileText(LivePath(), ValidLine("a", kStart) + "\r\n");
  TDataFile holder(LivePath());
  holder.OpenForAppend();
  EXPECT_THROW(m_Log.LoadFromFile(LivePath()), EFOpenError);
  holder.Close();

  const struct {
    const char* description;
    const char* line;
    bool convertError;
  } cases[] = {
      {"object without sv", R"({"id":"b","ts":"\t45453.5","ct":0})", false},
      {"object without id", R"({"ts":"\t45453.5","ct":0,"sv":0})", false},
      {"malformed number", R"({"id":"b","ts":"\t45453.5","ct":0,"sv":1-2})", true},
  };
  // Unlike a cut line, a complete but invalid line raises. Entries before it stay loaded, and
  // "after" is never read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    WriteFileText(LivePath(), ValidLine("before", kStart) + "\r\n" + c.line + "\r\n" +
                                  ValidLine("after", kStart) + "\r\n");
    TEventLog log(m_Clock);
    if (c.convertError) {
      EXPECT_THROW(log.LoadFromFile(LivePath()), EConvertError);
    } else {
      EXPECT_THROW(log.LoadFromFile(LivePath()), JSONException);
    }
    EXPECT_EQ(Ids(log), std::vector<std::string>{"before"});
  }
}

TEST_F(EventLogTest, EntriesFromSeveralFilesEndUpInAscendingTimeOrder) {
  // Three files are loaded live first, then the rolled ones, each holding out-of-order times.
  const auto at = [](int day, int hour) { return EncodeDateTime(2024, 6, day, hour, 0, 0); };
  WriteFileText(m_Dir.File("event-20240602.log"),
                ValidLine("2-08", at(2, 8)) + "\r\n" + ValidLine("2-20", at(2, 20)) + "\r\n");
  WriteFileText(
      m_Dir.File("event-20240601.log"),
      ValidLine("1-10", at(1, 10)) + "\r\n" + ValidLine("3-09 older file", at(3, 9)) + "\r\n");
  WriteFileText(LivePath(), ValidLine("3-09", at(3, 9)) + "\r\n" + ValidLine("1-05", at(1, 5)) +
                                "\r\n" + ValidLine("3-12", at(3, 12)) + "\r\n");

  for (const std::string& path :
       {LivePath(), m_Dir.File("event-20240602.log"), m_Dir.File("event-20240601.log")}) {
    m_Log.LoadFromFile(path);
  }
  // Entries of the same time: the one loaded last comes first.
  EXPECT_EQ(Ids(m_Log), (std::vector<std::string>{"1-05", "1-10", "2-08", "2-20", "3-09 older file",
                                                  "3-09", "3-12"}));
}

TEST_F(EventLogTest, LoadThenOpenIsTheStartUpSequence) {
  const std::string kept = ValidLine("kept", EncodeDateTime(2024, 6, 10, 9, 0, 0));
  WriteFileText(LivePath(), kept + "\r\n");
  // Last written today, so InitialRollFile leaves the file in place.
  SetLastWriteTime(LivePath(), EncodeDateTime(2024, 6, 10, 9, 0, 0));
  m_Log.LoadFromFile(LivePath());
  m_Log.SetFilePath(LivePath());
  m_Log.InitialRollFile();
  const std::string started = LogEvent("log-event.started");
  // The new line is appended after the loaded one, and both are in memory.
  EXPECT_EQ(ReadFileLines(LivePath()), (std::vector<std::string>{kept, started}));
  EXPECT_EQ(Ids(m_Log), (std::vector<std::string>{"kept", "log-event.started"}));
}

// ---- Disable and ClearLog

TEST_F(EventLogTest, DisabledLogKeepsEntriesInMemoryAndNeverTouchesFiles) {
  WriteFileText(RolledPath(2024, 6, 1), "x\r\n");
  Open();
  const std::string first = LogEvent("first");
  m_Log.Disable();
  // Disable also clears FilePath.
  EXPECT_FALSE(m_Log.IsEnabled());
  EXPECT_EQ(m_Log.FilePath(), "");
  m_Clock.Set(kAfterMidnight);
  LogEvent("second");
  EXPECT_EQ(m_Log.Count(), 2);
  EXPECT_EQ(ReadFileLines(LivePath()), std::vector<std::string>{first});
  // After midnight no rolled file appears and the live file keeps only the first line.
  EXPECT_FALSE(fs::exists(RolledPath(2024, 6, 10)));

  m_Log.ClearLog();
  EXPECT_EQ(m_Log.Count(), 0);
  // While disabled, ClearLog empties memory but deletes no files.
  EXPECT_TRUE(fs::exists(LivePath()));
  EXPECT_TRUE(fs::exists(RolledPath(2024, 6, 1)));

  m_Log.SetFilePath(m_Dir.File("new.log"));
  // A disabled log ignores SetFilePath and creates nothing.
  EXPECT_EQ(m_Log.FilePath(), "");
  EXPECT_FALSE(fs::exists(m_Dir.File("new.log")));
  // The file is let go: another owner can take it.
  TDataFile other(LivePath());
  EXPECT_NO_THROW(other.OpenForAppend());
}

TEST_F(EventLogTest, ClearLogDeletesTheLiveAndRolledFilesOnly) {
  for (const char* name : {"event-20240601.log", "event-20240602.log", "other.log", "eventx.log"}) {
    WriteFileText(m_Dir.File(name), "x\r\n");
  }
  Open();
  LogEvent("a");
  m_Log.ClearLog();

  EXPECT_EQ(m_Log.Count(), 0);
  // The live file and every matching rolled file are removed; other names are not.
  EXPECT_TRUE(ListRolledEventLogFiles(LivePath()).empty());
  EXPECT_TRUE(fs::exists(m_Dir.File("other.log")));
  EXPECT_TRUE(fs::exists(m_Dir.File("eventx.log")));
  // The live file reads back empty after the clear.
  EXPECT_EQ(ReadFileText(LivePath()), "");
  EXPECT_TRUE(Logged("DEBUG Clear all files"));
  EXPECT_TRUE(Logged("DEBUG Deleting file " + LivePath() + " ..."));
  EXPECT_TRUE(Logged("DEBUG Deleted file " + m_Dir.File("event-20240601.log")));

  const std::string next = LogEvent("b");
  // Logging continues normally, and the next line starts a fresh live file.
  EXPECT_EQ(ReadFileLines(LivePath()), std::vector<std::string>{next});
}

// ---- JSON

TEST_F(EventLogTest, SaveToJSONAndLoadFromJSONRoundTrip) {
  LogAt("b", EncodeDateTime(2024, 6, 10, 9, 0, 0));
  TEventLogEntryPtr entry =
      m_Log.New("a", EncodeDateTime(2024, 6, 10, 8, 0, 0), kApp, TLogSeverityLevel::slError);
  entry->AddParam("x").AddParam(3);
  m_Log.Log(std::move(entry));
  const TJSONObjectPtr json = m_Log.SaveToJSON();
  // The saved array follows list order, so "a" at 08:00 comes first although it was logged second.
  ASSERT_EQ(json->Count(), 2);
  EXPECT_EQ(json->GetArrayItem(0).GetValueString("id"), "a");

  TEventLog copy(m_Clock);
  copy.Log(copy.New("replaced", kApp, kNormal));
  // Loading replaces "replaced" entirely, and a second save equals the first.
  copy.LoadFromJSON(*json);
  EXPECT_TRUE(copy.SaveToJSON()->Equals(json.get()));
  EXPECT_EQ(Ids(copy), (std::vector<std::string>{"a", "b"}));
}

TEST_F(EventLogTest, LoadFromJSONSkipsNonObjectsAndKeepsTheListOnErrors) {
  LogEvent("kept");
  // A single object, not an array, is ignored.
  m_Log.LoadFromJSON(*TJSONObject::Parse(R"({"id":"x","ts":"\t45000","ct":0,"sv":0})"));
  EXPECT_EQ(Ids(m_Log), std::vector<std::string>{"kept"});

  // One invalid item raises JSONException, and the list is left as it was.
  EXPECT_THROW(m_Log.LoadFromJSON(
                   *TJSONObject::Parse(R"([{"id":"x","ts":"\t45000","ct":0,"sv":0},{"id":"y"}])")),
               JSONException);
  EXPECT_EQ(Ids(m_Log), std::vector<std::string>{"kept"});

  m_Log.LoadFromJSON(*TJSONObject::Parse(
      R"([1,"s",{"id":"y","ts":"\t45001","ct":0,"sv":0},{"id":"x","ts":"\t45000","ct":0,"sv":0}])"));
  EXPECT_EQ(Ids(m_Log), (std::vector<std::string>{"x", "y"}));
}

// ---- Threads

TEST_F(EventLogTest, WritersAndAReaderShareTheLogAcrossAMidnight) {
  // 800 entries in all, from four writers and one reader running at once.
  constexpr int kWriters = 4;
  constexpr int kEntriesEach = 200;
  Open();
  std::atomic<int> writersDone{0};
  std::atomic<bool> orderBroken{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([this, w, &writersDone] {
      for (int i = 0; i < kEntriesEach; ++i) {
        // Writer 0 moves the clock past midnight at its 100th entry, so entries logged after that
        // fall on 11 June.
        if (w == 0 && i == kEntriesEach / 2) {
          m_Clock.Set(kAfterMidnight);  // so at least this writer's later entries roll
        }
        TEventLogEntryPtr entry = m_Log.New("log-event.save.switch", kApp, kNormal);
        entry->AddParam("writer " + std::to_string(w)).AddParam(i);
        m_Log.Log(std::move(entry));
      }
      ++writersDone;
    });
  }
  threads.emplace_back([this, &writersDone, &orderBroken] {
    do {
      // The reader checks timestamp order under the lock, then calls SaveToJSON and FilePath
      // without it, racing the writers.
      m_Log.LockModifications();
      for (int i = 1; i < m_Log.Count(); ++i) {
        if (m_Log.Items(i - 1).Timestamp() > m_Log.Items(i).Timestamp()) {
          orderBroken = true;
        }
      }
      m_Log.UnlockModifications();
      (void)m_Log.SaveToJSON();
      (void)m_Log.FilePath();
    } while (writersDone.load() < kWriters);
  });
  for (std::thread& thread : threads) {
    thread.join();
  }

  EXPECT_FALSE(orderBroken.load());
  EXPECT_EQ(m_Log.Count(), kWriters * kEntriesEach);
  const std::vector<std::string> rolled = ListRolledEventLogFiles(LivePath());
  // Exactly one rolled file exists, for 10 June, however the writers interleave.
  ASSERT_EQ(rolled, std::vector<std::string>{RolledPath(2024, 6, 10)});
  // Every entry is in exactly one of the two files, each line whole.
  m_Log.Disable();  // lets go of event.log
  // Reloading both files gives all 800 entries, and the two files hold 800 lines in total.
  TEventLog reloaded(m_Clock);
  reloaded.LoadFromFile(rolled[0]);
  reloaded.LoadFromFile(LivePath());
  EXPECT_EQ(reloaded.Count(), kWriters * kEntriesEach);
  EXPECT_EQ(ReadFileLines(rolled[0]).size() + ReadFileLines(LivePath()).size(),
            static_cast<size_t>(kWriters * kEntriesEach));
}

}  // namespace
