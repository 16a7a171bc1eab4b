/*
 * Checks the rolled file naming, the listing filter and the last-write time round trip against a
 * temporary folder. SetLastWriteTime from the test support sets the time that FileLastWriteTime
 * must read back.
 */
#include "foundation/eventlog/EventLogFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/eventlog/EventLogTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

TEST(EventLogFilesTest, RolledFileNameCarriesTheDay) {
  // Only the date part of the day counts: 23:59:59 still names 5 March.
  EXPECT_EQ(RolledEventLogFileName("/data/event.log", EncodeDateTime(2024, 3, 5, 23, 59, 59)),
            "/data/event-20240305.log");
  EXPECT_EQ(RolledEventLogFileName("event.log", EncodeDate(2023, 12, 31)), "event-20231231.log");
  // A live file without an extension rolls to a name without one.
  EXPECT_EQ(RolledEventLogFileName("/data/history", EncodeDate(2024, 1, 2)),
            "/data/history-20240102");
}

TEST(EventLogFilesTest, ListsOnlyRolledFilesSortedByName) {
  TTempDir dir;
  // The same-named live file, "events.log", the wrong extension, another stem and a folder are all
  // excluded. "event-x.log" matches because any suffix is accepted.
  for (const char* name : {"event-20240302.log", "event.log", "event-20240301.log", "event-x.log",
                           "events.log", "event-20240303.txt", "other-20240301.log"}) {
    WriteFileText(dir.File(name), "");
  }
  std::filesystem::create_directory(dir.File("event-folder.log"));
  EXPECT_EQ(ListRolledEventLogFiles(dir.File("event.log")),
            (std::vector<std::string>{dir.File("event-20240301.log"),
                                      dir.File("event-20240302.log"), dir.File("event-x.log")}));
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(ListRolledEventLogFiles(dir.File("missing/event.log")).empty());
}

TEST(EventLogFilesTest, LastWriteTimeReadsBackWhatWasSet) {
  TTempDir dir;
  const std::string path = dir.File("event.log");
  WriteFileText(path, "x");
  const TDateTime when = EncodeDateTime(2024, 5, 1, 10, 20, 30);
  SetLastWriteTime(path, when);
  const std::optional<TDateTime> read = FileLastWriteTime(path);
  ASSERT_TRUE(read.has_value());
  // Compared to the millisecond, so the conversion through the file clock loses nothing at that
  // precision.
  EXPECT_EQ(MillisecondsBetween(when, *read), 0);
  EXPECT_FALSE(FileLastWriteTime(dir.File("missing.log")).has_value());
}

}  // namespace
