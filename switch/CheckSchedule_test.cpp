/*
 * Checks the delays CheckSchedule gives, both for a time of day traced across its window and
 * across midnight, and for the fixed intervals of the probe conditions.
 */
#include "switch/CheckSchedule.h"

#include <gtest/gtest.h>

#include "switch/SwitchConditions.h"

namespace {

using std::chrono::milliseconds;

// Whole seconds are encoded first; the milliseconds are added after.
TDateTime At(int day, int hour, int minute, int second, int millisecond = 0) {
  return IncMilliseconds(EncodeDateTime(2026, 12, day, hour, minute, second), millisecond);
}

// A time of day at 22:00:00 is looked at when it is due, at the latest a
// minute ahead, and every few seconds during its window.
TEST(CheckScheduleTest, ATimeOfDayIsLookedAtWhenDue) {
  // The window lasts two minutes from 22:00: 22:01:59.999 is inside it, 22:02:00 is not. At
  // 21:59:59.600, 400 ms remain.
  TSwitchConditionTime time;
  time.SetHour(THour(22, 0, 0));
  const struct TCase {
    const char* what;
    TDateTime now;
    milliseconds wait;
  } cases[] = {
      {"hours ahead: the longest wait", At(14, 12, 0, 0), kLongestTimeWait},
      {"a minute ahead", At(14, 21, 59, 0), milliseconds(60'000)},
      {"seconds ahead: exactly until then", At(14, 21, 59, 30), milliseconds(30'000)},
      {"a moment ahead", At(14, 21, 59, 59, 600), milliseconds(400)},
      {"at the hour", At(14, 22, 0, 0), kInWindowRecheck},
      {"within the window", At(14, 22, 1, 59, 999), kInWindowRecheck},
      {"the window over: tomorrow's, at the longest wait", At(14, 22, 2, 0), kLongestTimeWait},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(NextCheckDelay(time, c.now), c.wait) << c.what;
  }
}

// 23:59:30 to 00:00:10 on the next day is 40 s. At 00:00:05 the hour is still 5 s ahead, which
// only happens to equal kInWindowRecheck.
TEST(CheckScheduleTest, TomorrowsHourAcrossMidnight) {
  TSwitchConditionTime time;
  time.SetHour(THour(0, 0, 10));
  EXPECT_EQ(NextCheckDelay(time, At(14, 23, 59, 30)), milliseconds(40'000));
  EXPECT_EQ(NextCheckDelay(time, At(15, 0, 0, 5)), milliseconds(5'000));
}

// The probe conditions keep their own intervals.
TEST(CheckScheduleTest, ProbeConditionsKeepTheirIntervals) {
  const struct TCase {
    TSwitchConditionType type;
    milliseconds first;
    milliseconds next;
  } cases[] = {
      {TSwitchConditionType::condNone, milliseconds(3'000), milliseconds(5'000)},
      {TSwitchConditionType::condIdle, milliseconds(3'000), milliseconds(5'000)},
      {TSwitchConditionType::condProcess, milliseconds(10'000), milliseconds(20'000)},
      {TSwitchConditionType::condPing, milliseconds(10'000), milliseconds(30'000)},
      {TSwitchConditionType::condTweet, milliseconds(10'000), milliseconds(30'000)},
      {TSwitchConditionType::condBattery, milliseconds(10'000), milliseconds(60'000)},
  };
  for (const TCase& c : cases) {
    // ToString labels a failure with the condition; NextCheckDelay ignores now for these types.
    const auto condition = TSwitchCondition::Create(c.type);
    EXPECT_EQ(FirstCheckDelay(c.type), c.first) << condition->ToString();
    EXPECT_EQ(NextCheckDelay(*condition, At(14, 12, 0, 0)), c.next) << condition->ToString();
  }
}

}  // namespace
