/*
 * Exercises encoding and decoding against known day counts, millisecond rounding, clamping beyond
 * the calendar, weekday numbering, arithmetic across the epoch, date validity, the local-zone
 * wall-clock conversion and TFakeClock.
 */
#include "foundation/runtime/DateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

#include "foundation/runtime/Clock.h"

namespace {

// Each case is checked both ways; 1900-01-01 is 2.0 as two days after the epoch, and 06:00 adds a
// quarter day (46368.25).
TEST(DateTimeTest, KnownDayCounts) {
  struct Case {
    TDateTimeParts parts;
    double expected;
  } cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0},    {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
      {{2000, 1, 1, 12, 0, 0, 0}, 36526.5}, {{2026, 12, 12, 6, 0, 0, 0}, 46368.25},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.parts), c.expected) << c.expected;
    EXPECT_EQ(DecodeDateTime(c.expected), c.parts) << c.expected;
  }
}

TEST(DateTimeTest, DecodeRoundsToTheMillisecondAndCarriesIntoTheNextDay) {
  // 0.1 ms short of the end of 2024-02-28 rounds up to the next midnight, which in a leap year is
  // February 29 rather than March 1.
  const TDateTime justBeforeMidnight = EncodeDate(2024, 2, 28) + 1.0 - 0.1 * OneMillisecond;
  EXPECT_EQ(DecodeDateTime(justBeforeMidnight), (TDateTimeParts{2024, 2, 29, 0, 0, 0, 0}));
  const TDateTime withMillis = EncodeDateTime(2024, 3, 1, 23, 59, 59, 999);
  EXPECT_EQ(DecodeDateTime(withMillis).Millisecond, 999);
}

// Files and peers may hold any number as a date-time: beyond the calendar
// it is held at the nearest end rather than overflowing.
TEST(DateTimeTest, ValuesBeyondTheCalendarStayAtItsEnds) {
  const struct {
    TDateTime value;
    TDateTimeParts expected;
  } cases[] = {
      {1e300, {9999, 12, 31, 23, 59, 59, 999}},
      {std::numeric_limits<double>::infinity(), {9999, 12, 31, 23, 59, 59, 999}},
      {-1e300, {1, 1, 1, 23, 59, 59, 999}},
      {std::numeric_limits<double>::quiet_NaN(), {1899, 12, 30, 0, 0, 0, 0}},
      {EncodeDate(9999, 12, 31), {9999, 12, 31, 0, 0, 0, 0}},
      {EncodeDate(1, 1, 1), {1, 1, 1, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeDateTime(c.value), c.expected) << c.value;
  }
  // MillisecondsBetween clamps its arguments the same way, so this span equals the span between
  // the two extremes rather than overflowing.
  EXPECT_EQ(MillisecondsBetween(-1e300, 1e300),
            MillisecondsBetween(EncodeDateTime(1, 1, 1, 23, 59, 59, 999),
                                EncodeDateTime(9999, 12, 31, 23, 59, 59, 999)));
}

TEST(DateTimeTest, DayOfWeekStartsWithSunday) {
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);  // Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 13)), 1);  // Sunday
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 14) + 0.99), 2);
  // This is -1.5, noon of the 29th with the fraction counted backwards; the weekday must come from
  // the day part, since flooring to -2 would give Thursday.
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 29) - 0.5), 6);  // Friday afternoon
}

TEST(DateTimeTest, ArithmeticFollowsTheCalendarAcrossTheEpoch) {
  const TDateTime before = EncodeDateTime(1899, 12, 29, 18, 0, 0);  // -1.75
  EXPECT_DOUBLE_EQ(before, -1.75);
  EXPECT_EQ(MillisecondsBetween(before, EncodeDate(1899, 12, 30)), 6 * 3'600'000);
  EXPECT_DOUBLE_EQ(IncMilliseconds(before, 6 * 3'600'000), 0.0);
  // Six hours back from 0.0 is the 29th at 18:00, stored as -1.75 and not as the plain difference
  // -0.25.
  EXPECT_DOUBLE_EQ(IncMilliseconds(0.0, -6 * 3'600'000), -1.75);
  const TDateTime t = EncodeDateTime(2026, 12, 31, 23, 59, 30);
  // Adding 45 s to 23:59:30 on December 31 must carry into the day, month and year.
  EXPECT_EQ(DecodeDateTime(IncMilliseconds(t, 45'000)), (TDateTimeParts{2027, 1, 1, 0, 0, 15, 0}));
  EXPECT_DOUBLE_EQ(DateOf(t), EncodeDate(2026, 12, 31));
  EXPECT_NEAR(TimeOf(t), (23 * 3600 + 59 * 60 + 30) * OneSecond, 1e-9);
}

TEST(DateTimeTest, ValidDates) {
  EXPECT_TRUE(IsValidDate(2024, 2, 29));
  EXPECT_FALSE(IsValidDate(2023, 2, 29));
  // 1900 is a century not divisible by 400, so it has no February 29; 2000 has one.
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  EXPECT_FALSE(IsValidDate(2024, 13, 1));
  EXPECT_FALSE(IsValidDate(2024, 4, 31));
}

// TZ is pinned and tzset() rereads it so local time is fixed; EXPECT_ checks let the test reach
// the restore below even after a failure.
TEST(DateTimeTest, WallClockConversionUsesLocalZone) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved ? saved : "";
  setenv("TZ", "Europe/Madrid", 1);
  tzset();
  // 2026-07-01 10:00:00 UTC is 12:00 in Madrid (summer time).
  const auto point =
      std::chrono::system_clock::from_time_t(1782900000) + std::chrono::milliseconds(250);
  const TDateTime local = DateTimeFromTimePoint(point);
  EXPECT_EQ(DecodeDateTime(local), (TDateTimeParts{2026, 7, 1, 12, 0, 0, 250}));
  EXPECT_EQ(TimePointFromDateTime(local), point);
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(FakeClockTest, MovesOnlyWhenAdvanced) {
  TFakeClock clock(EncodeDateTime(2026, 12, 31, 23, 59, 0));
  EXPECT_DOUBLE_EQ(clock.Now(), EncodeDateTime(2026, 12, 31, 23, 59, 0));
  clock.AdvanceSeconds(90);
  EXPECT_EQ(DecodeDateTime(clock.Now()), (TDateTimeParts{2027, 1, 1, 0, 0, 30, 0}));
  clock.Set(EncodeDate(2030, 1, 1));
  EXPECT_DOUBLE_EQ(clock.Now(), EncodeDate(2030, 1, 1));
}

}  // namespace
