/*
 * Tests, with GoogleTest, the byte layout and text form of the day set, the Monday-first day
 * numbering, how setting the type reshapes the days, and how dates are cut to midnight. They also
 * cover the match rule of each period type, the JSON round trip and read errors, the debug text
 * and cloning. The table-driven tests call SetPeriod before setting the case's days, so the type's
 * own reset cannot overwrite them. Debug text is compared after WithoutAddresses, with ADDR in the
 * expected strings.
 */
#include "switch/SwitchPeriod.h"

#include <gtest/gtest.h>

#include "foundation/json/JSON.h"
#include "foundation/runtime/Exceptions.h"
#include "switch/SwitchTestSupport.h"

namespace {

// 2024-01-01 is a Monday.
const TDateTime kMonday = EncodeDate(2024, 1, 1);

// The time defaults to zero, so At(2024, 3, 6) is midnight of that day.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return EncodeDateTime(year, month, day, hour, minute, second);
}

// Built through Include, so a day outside 1..7 in a table would throw while the table is built.
TDayOfWeekSet Days(std::initializer_list<int> days) {
  TDayOfWeekSet set;
  for (int day : days) {
    set.Include(day);
  }
  return set;
}

TEST(DayOfWeekSetTest, HoldsDaysOneToSevenInOneByte) {
  // Bits 1 to 7 set and bit 0 clear make 254.
  EXPECT_EQ(TDayOfWeekSet::AllDays().AsByte(), 254);
  EXPECT_TRUE(TDayOfWeekSet().IsEmpty());
  TDayOfWeekSet set = Days({1, 7});
  // Day 1 sets bit 1 (2) and day 7 sets bit 7 (128), a byte of 130.
  EXPECT_EQ(set.AsByte(), (1 << 1) | (1 << 7));
  EXPECT_TRUE(set.Contains(7));
  EXPECT_FALSE(set.Contains(2));
  // Out-of-range days are simply not contained, while Include below throws for them.
  EXPECT_FALSE(set.Contains(0));
  EXPECT_FALSE(set.Contains(8));
  set.Exclude(7);
  EXPECT_EQ(set, Days({1}));
  // FromByte drops bit 0, so 0xFF equals the all-days set.
  EXPECT_EQ(TDayOfWeekSet::FromByte(0xFF), TDayOfWeekSet::AllDays());
  EXPECT_EQ(ErrorOf<EInvalidOperation>([&] { set.Include(0); }), "Invalid day of week: 0");
  EXPECT_EQ(ErrorOf<EInvalidOperation>([&] { set.Include(8); }), "Invalid day of week: 8");
}

TEST(DayOfWeekSetTest, TextForm) {
  const struct {
    const char* Text;
    const char* Written;
  } cases[] = {
      {"1,2,3,4,5", "1,2,3,4,5"},
      {"", ""},
      {"7,1", "1,7"},
      {" 3 , 1", "1,3"},
      {"1,,2,", "1,2"},
      {"1,1", "1"},
      {"1,2,3,4,5,6,7", "1,2,3,4,5,6,7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // The cases show that the written form is sorted, unpadded, free of empty pieces and free of
    // duplicates.
    EXPECT_EQ(TDayOfWeekSet::FromText(c.Text).ToText(), c.Written);
  }
  EXPECT_EQ(TDayOfWeekSet::AllDays().ToText(), "1,2,3,4,5,6,7");
  // A non-number fails in the integer parser, before the range check.
  EXPECT_EQ(ErrorOf<EConvertError>([] { TDayOfWeekSet::FromText("1,x"); }),
            "'x' is not a valid integer value");
  EXPECT_EQ(ErrorOf<EInvalidOperation>([] { TDayOfWeekSet::FromText("0"); }),
            "Invalid day of week: 0");
  EXPECT_EQ(ErrorOf<EInvalidOperation>([] { TDayOfWeekSet::FromText("1,8"); }),
            "Invalid day of week: 8");
}

TEST(SwitchPeriodTest, IsoDayOfWeek) {
  for (int offset = 0; offset < 7; ++offset) {
    // kMonday + offset + 0.75 is 18:00 on the day offset days after Monday, so the expected
    // numbers run from Monday 1 to Sunday 7.
    EXPECT_EQ(IsoDayOfWeek(kMonday + offset + 0.75), offset + 1);
  }
}

TEST(SwitchPeriodTest, NewPeriodIsAlwaysWithAllDays) {
  TSwitchPeriod period;
  EXPECT_EQ(period.GetType(), TSwitchPeriodType::spAlways);
  EXPECT_EQ(period.GetStartDate(), 0);
  EXPECT_EQ(period.GetEndDate(), 0);
  EXPECT_EQ(period.GetDaysOfWeek(), TDayOfWeekSet::AllDays());
}

TEST(SwitchPeriodTest, SettingTheTypeAdjustsTheDays) {
  const struct {
    TSwitchPeriodType Type;
    TDayOfWeekSet Expected;
  } cases[] = {
      {TSwitchPeriodType::spAlways, TDayOfWeekSet::AllDays()},
      {TSwitchPeriodType::spSpecificDate, Days({2, 4})},
      {TSwitchPeriodType::spWeekdays, Days({2, 4})},
      {TSwitchPeriodType::spDatePeriod, TDayOfWeekSet()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SwitchPeriodName(c.Type));
    TSwitchPeriod period;
    // The days are set before the type, to show which types reset them: spAlways fills them,
    // spDatePeriod empties them, and the others keep days 2 and 4.
    period.SetDaysOfWeek(Days({2, 4}));
    period.SetPeriod(c.Type);
    EXPECT_EQ(period.GetType(), c.Type);
    EXPECT_EQ(period.GetDaysOfWeek(), c.Expected);
  }
}

TEST(SwitchPeriodTest, DatesAreHeldAtMidnight) {
  TSwitchPeriod period;
  period.SetStartDate(At(2024, 3, 5, 17, 45, 10));
  // Even one second past midnight is cut back to that day.
  period.SetEndDate(At(2024, 3, 9, 0, 0, 1));
  EXPECT_EQ(period.GetStartDate(), EncodeDate(2024, 3, 5));
  EXPECT_EQ(period.GetEndDate(), EncodeDate(2024, 3, 9));
}

struct TPeriodCase {
  const char* Description;
  TSwitchPeriodType Type;
  TDateTime Start;
  TDateTime End;
  TDayOfWeekSet DaysOfWeek;
  TDateTime Instant;
  bool Expected;
};

TEST(SwitchPeriodTest, IsInPeriod) {
  using enum TSwitchPeriodType;
  const TDateTime march5 = EncodeDate(2024, 3, 5);
  const TDateTime march9 = EncodeDate(2024, 3, 9);
  const TDayOfWeekSet workdays = Days({1, 2, 3, 4, 5});
  // Each type is checked at the edges of its day. In "date: not set, first day", 0.5 has a date
  // part of 0, yet it does not match because an unset date never matches. Friday at kMonday + 4.99
  // is just before Saturday begins.
  const TPeriodCase cases[] = {
      {"always", spAlways, 0, 0, {}, At(2030, 7, 1, 12), true},
      {"date: that day", spSpecificDate, march5, 0, {}, At(2024, 3, 5, 23, 59, 59), true},
      {"date: its midnight", spSpecificDate, march5, 0, {}, march5, true},
      {"date: next day", spSpecificDate, march5, 0, {}, At(2024, 3, 6), false},
      {"date: not set", spSpecificDate, 0, 0, {}, At(2024, 3, 5, 12), false},
      {"date: not set, first day", spSpecificDate, 0, 0, {}, 0.5, false},
      {"weekdays: Monday", spWeekdays, 0, 0, workdays, kMonday + 0.3, true},
      {"weekdays: Friday", spWeekdays, 0, 0, workdays, kMonday + 4.99, true},
      {"weekdays: Saturday", spWeekdays, 0, 0, workdays, kMonday + 5.5, false},
      {"weekdays: Sunday", spWeekdays, 0, 0, Days({7}), kMonday + 6.5, true},
      {"weekdays: none", spWeekdays, 0, 0, {}, kMonday + 0.5, false},
      {"range: before", spDatePeriod, march5, march9, {}, At(2024, 3, 4, 23, 59), false},
      {"range: first day", spDatePeriod, march5, march9, {}, march5, true},
      {"range: last day", spDatePeriod, march5, march9, {}, At(2024, 3, 9, 23, 59, 59), true},
      {"range: after", spDatePeriod, march5, march9, {}, At(2024, 3, 10), false},
      {"from: before", spDatePeriod, march5, 0, {}, At(2024, 3, 4, 12), false},
      {"from: later", spDatePeriod, march5, 0, {}, At(2099, 1, 1), true},
      {"until: long before", spDatePeriod, 0, march9, {}, At(1990, 1, 1), true},
      {"until: last day", spDatePeriod, 0, march9, {}, At(2024, 3, 9, 23, 59, 59), true},
      {"until: next day", spDatePeriod, 0, march9, {}, At(2024, 3, 10), false},
      {"range: no dates", spDatePeriod, 0, 0, {}, At(2024, 3, 10), true},
  };
  for (const TPeriodCase& c : cases) {
    SCOPED_TRACE(c.Description);
    TSwitchPeriod period;
    period.SetPeriod(c.Type);
    period.SetStartDate(c.Start);
    period.SetEndDate(c.End);
    period.SetDaysOfWeek(c.DaysOfWeek);
    EXPECT_EQ(period.IsInPeriod(c.Instant), c.Expected);
  }
}

TEST(SwitchPeriodTest, JSONFormRoundTrips) {
  // Each text is exactly what SaveToJSON writes, keys in order, so load-then-save must reproduce
  // it. Periods 0 and 3 show the days that SetPeriod forces.
  const char* texts[] = {
      R"({"period":0,"startDate":"","endDate":"","days":"1,2,3,4,5,6,7"})",
      R"({"period":1,"startDate":"2024-03-05","endDate":"","days":"1,2,3,4,5,6,7"})",
      R"({"period":2,"startDate":"","endDate":"","days":"1,2,3,4,5"})",
      R"({"period":2,"startDate":"","endDate":"","days":""})",
      R"({"period":3,"startDate":"2024-03-05","endDate":"2024-12-31","days":""})",
      R"({"period":3,"startDate":"","endDate":"2024-12-31","days":""})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TSwitchPeriod period;
    period.LoadFromJSON(*TJSONObject::Parse(text));
    TJSONObjectPtr written = TJSONObject::CreateObject();
    period.SaveToJSON(*written);
    EXPECT_EQ(written->Serialize(), text);
  }
}

TEST(SwitchPeriodTest, ReadingAPeriod) {
  TSwitchPeriod period;
  // One period is reused: each load sets the type and both dates again, while days absent from the
  // JSON carry over unless the type resets them.
  period.LoadFromJSON(*TJSONObject::Parse(R"({"period":2,"days":""})"));
  EXPECT_TRUE(period.GetDaysOfWeek().IsEmpty()) << "an empty days text is the empty set";

  // Type 0 refills the days emptied by the previous load.
  period.LoadFromJSON(*TJSONObject::Parse(R"({"period":0})"));
  EXPECT_EQ(period.GetDaysOfWeek(), TDayOfWeekSet::AllDays()) << "no days: what the type left";

  // A date-time text is accepted and cut to midnight, and the missing end date reads as not set.
  period.LoadFromJSON(*TJSONObject::Parse(R"({"period":1,"startDate":"2024-03-05T18:30:00"})"));
  EXPECT_EQ(period.GetStartDate(), EncodeDate(2024, 3, 5));
  EXPECT_EQ(period.GetEndDate(), 0);

  period.LoadFromJSON(*TJSONObject::Parse(R"({"period":3,"endDate":"2024-03-09"})"));
  EXPECT_EQ(period.GetStartDate(), 0) << "a missing date is not set";
  // With no start date and an end of March 9, any earlier day matches and March 10 does not.
  EXPECT_TRUE(period.IsInPeriod(At(2000, 1, 1)));
  EXPECT_FALSE(period.IsInPeriod(At(2024, 3, 10)));
}

TEST(SwitchPeriodTest, ReadingFailures) {
  TSwitchPeriod period;
  // An empty object fails on "period" before any other key is read.
  EXPECT_EQ(ErrorOf<JSONException>([&] { period.LoadFromJSON(*TJSONObject::Parse("{}")); }),
            "Missing value of type 'number' with key 'period'");
  EXPECT_EQ(ErrorOf([&] { period.LoadFromJSON(*TJSONObject::Parse(R"({"period":4})")); }),
            "Undefined switch period: 4");
  EXPECT_EQ(ErrorOf([&] { period.LoadFromJSON(*TJSONObject::Parse(R"({"period":-1})")); }),
            "Undefined switch period: -1");
  // The bad day is caught by FromText, after the type and dates have already been applied.
  EXPECT_EQ(ErrorOf<EInvalidOperation>(
                [&] { period.LoadFromJSON(*TJSONObject::Parse(R"({"period":2,"days":"1,9"})")); }),
            "Invalid day of week: 9");
}

TEST(SwitchPeriodTest, DebugText) {
  using enum TSwitchPeriodType;
  const struct {
    TSwitchPeriodType Type;
    TDateTime Start;
    TDateTime End;
    TDayOfWeekSet DaysOfWeek;
    const char* Text;
  } cases[] = {
      {spAlways, 0, 0, TDayOfWeekSet::AllDays(), "Period@ADDR[Type: Always, ]"},
      {spWeekdays, 0, 0, Days({5, 1}), "Period@ADDR[Type: Days of week, Days: Monday, Friday, ]"},
      {spWeekdays, 0, 0, {}, "Period@ADDR[Type: Days of week, Days: ]"},
      {spDatePeriod,
       EncodeDate(2024, 1, 1),
       EncodeDate(2024, 1, 31),
       {},
       "Period@ADDR[Type: Date period, , Start-date: 2024-01-01, End-date: 2024-01-31]"},
      {spDatePeriod,
       0,
       EncodeDate(2024, 1, 31),
       {},
       "Period@ADDR[Type: Date period, , End-date: 2024-01-31]"},
      {spSpecificDate,
       EncodeDate(2024, 3, 5),
       0,
       {},
       "Period@ADDR[Type: Date, , Date: 2024-03-05]"},
      {spSpecificDate, 0, 0, {}, "Period@ADDR[Type: Date, ]"},
  };
  // Covers a weekday list given out of order (printed Monday first), an empty weekday list still
  // printing "Days: ", and each date part shown only when set.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TSwitchPeriod period;
    period.SetPeriod(c.Type);
    period.SetStartDate(c.Start);
    period.SetEndDate(c.End);
    period.SetDaysOfWeek(c.DaysOfWeek);
    EXPECT_EQ(WithoutAddresses(period.ToString()), c.Text);
  }
  TSwitchPeriod period;
  // Checks the real prefix: "Period@" (7 characters) followed by this object's own address.
  EXPECT_EQ(period.ToString().substr(0, 7 + ObjectAddress(&period).size()),
            "Period@" + ObjectAddress(&period));
}

TEST(SwitchPeriodTest, CloneIsIndependent) {
  TSwitchPeriod period;
  period.SetPeriod(TSwitchPeriodType::spWeekdays);
  period.SetDaysOfWeek(Days({3}));
  std::unique_ptr<TSwitchPeriod> copy = CloneAs(period);
  // Changing the copy's days must leave the original's day 3 in place, while the copy keeps the
  // original's type.
  copy->SetDaysOfWeek(Days({4}));
  EXPECT_EQ(copy->GetType(), TSwitchPeriodType::spWeekdays);
  EXPECT_EQ(period.GetDaysOfWeek(), Days({3}));
}

}  // namespace
