/*
 * Tests the wake-up schedule under Berlin's time zone, which the fixture holds for each test.
 * Expected moments are written in UTC through Utc, so a local time reads one hour later in winter
 * and two in summer: 07:00 CET is 06:00 UTC. The first two tests call the free functions
 * NextWakeUp, WakeEntriesToJSON and WakeEntriesFromJSON directly. The last two test
 * TWakeUpSchedule and TWakeUpPowerBackend over a configuration and alarm file in a temporary
 * directory, at a fake clock's time.
 */
#include "switch/WakeSchedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "config/Configuration.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/logging/Logger.h"
#include "platform/WakeAlarm.h"
#include "platform/fake/FakeProbes.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TempDir.h"

namespace {

using std::chrono::sys_seconds;

// A moment in UTC.
sys_seconds Utc(int year, unsigned month, unsigned day, int hour, int minute, int second = 0) {
  const std::chrono::sys_days date{std::chrono::year{year} / month / day};
  return date + std::chrono::hours{hour} + std::chrono::minutes{minute} +
         std::chrono::seconds{second};
}

TWakeEntry Entry(const char* days, const char* hour) {
  return {TDayOfWeekSet::FromText(days), THour::Parse(hour)};
}

// Results are compared as text, so a failure prints raw epoch seconds and a missing wake-up prints
// "none" instead of an empty optional.
std::string Text(std::optional<sys_seconds> moment) {
  return moment ? std::to_string(moment->time_since_epoch().count()) : "none";
}

// Local time is Berlin's: CET (UTC+1) in winter, CEST (UTC+2) in summer.
// Summer time began on Sunday 2026-03-29 (02:00 became 03:00) and ended on
// Sunday 2026-10-25 (03:00 became 02:00 again). 2026-12-14 is a Monday.
class WakeScheduleTest : public ::testing::Test {
 private:
  // NextWakeUp reads the local clock, so every expected UTC moment below holds only while this
  // zone is in force.
  TScopedTimeZone m_Zone{"Europe/Berlin"};
};

TEST_F(WakeScheduleTest, NextWakeUpIsTheEarliestMomentAfterNow) {
  const TWakeEntries weekdays = {Entry("1,2,3,4,5", "07:00:00")};
  const TWakeEntries weekdaysAndWeekend = {Entry("1,2,3,4,5", "07:00:00"),
                                           Entry("6,7", "09:30:00")};
  struct TCase {
    const char* name;
    TWakeEntries entries;
    sys_seconds now;
    std::optional<sys_seconds> next;
  };
  // Traces: "at the moment itself" gives tomorrow because NextWakeUp keeps only moments strictly
  // after now. Skipped 02:30 lands at 03:00 CEST, which is 01:00 UTC. Repeated 02:30 runs at 00:30
  // UTC (CEST) and 01:30 UTC (CET), and the earlier one is chosen. At 00:45 UTC only the first run
  // counts, so the next wake-up is a week on, 02:30 CET on 1 November.
  const TCase cases[] = {
      {"a second before", weekdays, Utc(2026, 12, 14, 5, 59, 59), Utc(2026, 12, 14, 6, 0)},
      {"at the moment itself: tomorrow", weekdays, Utc(2026, 12, 14, 6, 0),
       Utc(2026, 12, 15, 6, 0)},
      {"Friday after the time: Monday", weekdays, Utc(2026, 12, 18, 8, 0), Utc(2026, 12, 21, 6, 0)},
      {"the earlier of two entries", weekdaysAndWeekend, Utc(2026, 12, 18, 8, 0),
       Utc(2026, 12, 19, 8, 30)},
      {"entries in any order",
       {Entry("6,7", "09:30:00"), Entry("1", "06:15:00")},
       Utc(2026, 12, 20, 9, 0),
       Utc(2026, 12, 21, 5, 15)},
      {"Sunday night: a week on (wraps over the week's end)",
       {Entry("7", "23:00:00")},
       Utc(2026, 12, 20, 22, 30),
       Utc(2026, 12, 27, 22, 0)},
      {"today's weekday past its time: in seven days",
       {Entry("1", "07:00:00")},
       Utc(2026, 12, 14, 10, 0),
       Utc(2026, 12, 21, 6, 0)},
      {"seconds count",
       {Entry("2", "07:00:30")},
       Utc(2026, 12, 14, 10, 0),
       Utc(2026, 12, 15, 6, 0, 30)},
      {"over the year's end",
       {Entry("5", "08:00:00")},
       Utc(2026, 12, 26, 12, 0),
       Utc(2027, 1, 1, 7, 0)},
      {"summer time: the offset of that day",
       {Entry("7", "07:00:00")},
       Utc(2026, 3, 28, 12, 0),
       Utc(2026, 3, 29, 5, 0)},
      {"an hour summer time skips: when the clock lands at 03:00",
       {Entry("7", "02:30:00")},
       Utc(2026, 3, 28, 12, 0),
       Utc(2026, 3, 29, 1, 0)},
      {"an hour the change back repeats: its first run",
       {Entry("7", "02:30:00")},
       Utc(2026, 10, 24, 12, 0),
       Utc(2026, 10, 25, 0, 30)},
      {"between the two runs: once only, so a week on",
       {Entry("7", "02:30:00")},
       Utc(2026, 10, 25, 0, 45),
       Utc(2026, 11, 1, 1, 30)},
      {"no entries", {}, Utc(2026, 12, 14, 5, 0), std::nullopt},
  };
  // c.name names the failing case, since all cases share one test.
  for (const TCase& c : cases) {
    EXPECT_EQ(Text(NextWakeUp(c.entries, c.now)), Text(c.next)) << c.name;
  }
}

TEST_F(WakeScheduleTest, StoredEntriesReadBackAndDamagedOnesAreLeftOut) {
  const TWakeEntries entries = {Entry("1,2,3,4,5", "07:00:00"), Entry("6,7", "09:30:15")};
  const TJSONObjectPtr json = WakeEntriesToJSON(entries);
  EXPECT_EQ(json->Serialize(),
            R"([{"days":"1,2,3,4,5","hour":"07:00:00"},{"days":"6,7","hour":"09:30:15"}])");
  EXPECT_EQ(WakeEntriesFromJSON(*json), entries);

  struct TCase {
    const char* json;
    size_t count;
  };
  // "07:00" without seconds still reads. A day of 8, "x" or "" gives no days, 25:00:00 or a
  // missing hour gives no hour, the number 3 is skipped as a non-object, and a lone object is not
  // an array.
  const TCase cases[] = {
      {R"([{"days":"1","hour":"07:00"}])", 1},       {R"([{"days":"8","hour":"07:00:00"}])", 0},
      {R"([{"days":"x","hour":"07:00:00"}])", 0},    {R"([{"days":"","hour":"07:00:00"}])", 0},
      {R"([{"days":"1","hour":"25:00:00"}])", 0},    {R"([{"days":"1"}])", 0},
      {R"([3, {"days":"2","hour":"06:00:00"}])", 1}, {R"({"days":"1","hour":"07:00:00"})", 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(WakeEntriesFromJSON(*TJSONObject::Parse(c.json)).size(), c.count) << c.json;
  }
}

// The schedule in nodrix.cfg and the alarm it sets, at Monday 2026-12-14
// 06:00 local time.
class WakeUpScheduleTest : public WakeScheduleTest {
 protected:
  // Members are built in declaration order, so the directory, configuration, alarm and clock exist
  // before m_Schedule takes references to them.
  TTempDir m_Dir;
  TFileIOManager m_Files;
  TConfigurationFile m_Config{m_Files};
  TLogger m_Logger{"wake-test"};
  TWakeAlarmFile m_Alarm{m_Dir.File("wakealarm"), m_Logger};
  TFakeClock m_Clock{EncodeDateTime(2026, 12, 14, 6, 0, 0, 0)};
  TWakeUpSchedule m_Schedule{m_Config, m_Dir.File("nodrix.cfg"), m_Alarm, m_Clock};

  // The alarm file is what TWakeAlarmFile wrote: a "0" line, then the moment's epoch seconds when
  // there is one.
  std::string AlarmText() const { return ReadFileText(m_Dir.File("wakealarm")); }
};

TEST_F(WakeUpScheduleTest, ASaveIsStoredAndSetsTheAlarm) {
  const std::string mondayAtSeven =
      std::to_string(Utc(2026, 12, 14, 6, 0).time_since_epoch().count());  // 07:00 CET
  // The clock reads Monday 06:00 local, so the weekday 07:00 entry falls the same morning.
  m_Schedule.Save({Entry("1,2,3,4,5", "07:00:00")});
  EXPECT_EQ(AlarmText(), "0\n" + mondayAtSeven + "\n");
  EXPECT_EQ(Text(m_Schedule.Next()), mondayAtSeven);

  // A fresh configuration loaded from disk proves Save wrote the file, not only the in-memory
  // values.
  TConfigurationFile stored(m_Files);
  ASSERT_TRUE(stored.LoadFromFile(m_Dir.File("nodrix.cfg")));
  EXPECT_EQ(stored.GetValueJSON("wake-data")->Serialize(),
            R"([{"days":"1,2,3,4,5","hour":"07:00:00"}])");
  EXPECT_EQ(m_Schedule.Entries(), (TWakeEntries{Entry("1,2,3,4,5", "07:00:00")}));

  // Saving no entries leaves only the "0" line, and Next has nothing to return.
  m_Schedule.Save({});
  EXPECT_EQ(AlarmText(), "0\n");
  EXPECT_EQ(Text(m_Schedule.Next()), "none");
}

TEST_F(WakeUpScheduleTest, EveryActionThatLeavesTheComputerOffSetsTheAlarmFirst) {
  // The entry is set in memory without Save, so the alarm file changes only when the backend calls
  // SetAlarm. Tuesday 07:00 CET is 06:00 UTC on the 15th.
  m_Config.SetValueJSON("wake-data", WakeEntriesToJSON({Entry("2", "07:00:00")}));
  const std::string tuesdayAtSeven =
      "0\n" + std::to_string(Utc(2026, 12, 15, 6, 0).time_since_epoch().count()) + "\n";
  struct TCase {
    TPowerKind kind;
    std::string alarm;
  };
  // A restart skips SetAlarm, so its file stays as emptied before the action.
  const TCase cases[] = {
      {TPowerKind::pkRestart, ""},
      {TPowerKind::pkSleep, tuesdayAtSeven},
      {TPowerKind::pkHibernate, tuesdayAtSeven},
      {TPowerKind::pkPowerOff, tuesdayAtSeven},
  };
  // inner is taken before ownership moves into the wrapper, so the test can still read the
  // recorded kinds.
  auto recording = std::make_unique<TRecordingPowerBackend>();
  recording->SetMode(TPowerMode::pmDryRun);
  TRecordingPowerBackend& inner = *recording;
  TWakeUpPowerBackend backend(std::move(recording), m_Schedule);
  EXPECT_EQ(backend.Mode(), TPowerMode::pmDryRun);
  std::vector<TPowerKind> expected;
  for (const TCase& c : cases) {
    // The file is emptied each round so an earlier case's alarm cannot pass for this one's.
    WriteFileText(m_Dir.File("wakealarm"), "");
    backend.ExecutePowerAction(c.kind);
    expected.push_back(c.kind);
    EXPECT_EQ(AlarmText(), c.alarm) << PowerKindName(c.kind);
    // Every kind reaches the inner backend in order, restart included: the wrapper always
    // forwards.
    EXPECT_EQ(inner.Kinds(), expected);
  }
}

}  // namespace
