/*
 * Tests THour's two parsers, its 24- and 12-hour text forms, date-time conversions, comparisons,
 * the half-open Between range and Clone. Parse reads letters as 0 but rejects any other shape and
 * any value out of range. ParseGeneric trims, also accepts hh:mm, and returns none for anything
 * else.
 */
#include "foundation/tempus/Hour.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/runtime/Exceptions.h"

namespace {

TEST(HourTest, ParseReadsTheStoredForm) {
  struct Case {
    std::string text;
    THour expected;
  } cases[] = {
      {"07:30:00", THour(7, 30, 0)},
      {"00:00:00", THour(0, 0, 0)},
      {"23:59:59", THour(23, 59, 59)},
      // Fields that are not numbers read as 0.
      {"ab:30:00", THour(0, 30, 0)},
      {"12:-1:+5", THour(12, 0, 0)},
  };
  for (const auto& c : cases) {
    // The long-form check only looks at length and colons, so letters and signs reach TwoDigits
    // and read as 0.
    EXPECT_EQ(THour::Parse(c.text), c.expected) << c.text;
  }
}

TEST(HourTest, ParseRejectsOtherShapesAndValuesOutOfRange) {
  // Surrounding blanks, a missing seconds field and other separators fail the shape check;
  // 24:00:00 and 99:99:99 fail the range check.
  const std::string cases[] = {
      "",         "7:30:00",  "07:30",    " 07:30:00", "07:30:00 ", "07-30-00",
      "0730:00:", "24:00:00", "07:60:00", "07:30:60",  "99:99:99",
  };
  for (const auto& text : cases) {
    try {
      THour::Parse(text);
      ADD_FAILURE() << "accepted \"" << text << "\"";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid hour value: " + text);
      // typeid requires exactly Exception, not a subclass.
      EXPECT_EQ(typeid(e), typeid(Exception)) << text;
    }
  }
}

TEST(HourTest, ParseGenericAcceptsLongAndShortFormsOnly) {
  struct Case {
    std::string text;
    std::optional<THour> expected;
  } cases[] = {
      {"07:30", THour(7, 30, 0)},
      {"  07:30 \t", THour(7, 30, 0)},
      {"07:30:15", THour(7, 30, 15)},
      {" 23:59:59 ", THour(23, 59, 59)},
      {"00:00", THour(0, 0, 0)},
      {"7:30", std::nullopt},
      {"07:3", std::nullopt},
      {"07.30", std::nullopt},
      {"24:00", std::nullopt},
      {"23:60", std::nullopt},
      {"12:00:60", std::nullopt},
      {"ab:cd", std::nullopt},
      {"07:30:1", std::nullopt},
      {"07:30:15:00", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    // Blanks are trimmed first, so the padded forms parse while 7:30 and 07:30:1 fail on length.
    EXPECT_EQ(THour::ParseGeneric(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(HourTest, TextForms) {
  struct Case {
    THour hour;
    std::string text;
    std::string h24;
    std::string h12;
    std::string h12WithSeconds;
  } cases[] = {
      {THour(0, 30, 0), "00:30:00", "00:30", "12:30 AM", "12:30:00 AM"},
      {THour(9, 5, 7), "09:05:07", "09:05", "09:05 AM", "09:05:07 AM"},
      {THour(11, 59, 59), "11:59:59", "11:59", "11:59 AM", "11:59:59 AM"},
      {THour(12, 0, 0), "12:00:00", "12:00", "12:00 PM", "12:00:00 PM"},
      {THour(13, 5, 9), "13:05:09", "13:05", "01:05 PM", "01:05:09 PM"},
      {THour(23, 59, 1), "23:59:01", "23:59", "11:59 PM", "11:59:01 PM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.hour.ToString(), c.text);
    EXPECT_EQ(c.hour.As24Hours(true), c.text);
    EXPECT_EQ(c.hour.As24Hours(false), c.h24) << c.text;
    // Hour 0 is written as 12 AM, hour 12 as 12 PM, and 13 as 01 PM.
    EXPECT_EQ(c.hour.As12Hours(false), c.h12) << c.text;
    EXPECT_EQ(c.hour.As12Hours(true), c.h12WithSeconds) << c.text;
    // Each row also checks that Parse reads the ToString text back to the same hour.
    EXPECT_EQ(THour::Parse(c.text), c.hour) << c.text;
  }
}

TEST(HourTest, DateTimeConversions) {
  const TDateTime afternoon = EncodeDateTime(2026, 3, 7, 14, 5, 9, 700);
  // The 700 milliseconds are dropped, not rounded.
  EXPECT_EQ(THour(afternoon, true), THour(14, 5, 9));
  EXPECT_EQ(THour(afternoon, false), THour(14, 5, 0));
  EXPECT_EQ(THour(-1.25, true), THour(6, 0, 0));  // 1899-12-29 06:00

  EXPECT_DOUBLE_EQ(THour(6, 0, 0).AsDateTime(), 0.25);
  EXPECT_DOUBLE_EQ(THour(0, 0, 0).AsDateTime(), 0.0);
  const THour late(23, 59, 59);
  // The time of day survives a round trip through AsDateTime, both alone and added to a date.
  EXPECT_EQ(THour(late.AsDateTime(), true), late);
  EXPECT_EQ(THour(EncodeDate(2026, 3, 7) + late.AsDateTime(), true), late);
}

TEST(HourTest, ComparisonsCountSecondsFromMidnight) {
  const THour a(10, 0, 0);
  struct Case {
    THour other;
    int compare;
  } cases[] = {
      {THour(10, 0, 0), 0},    {THour(9, 59, 59), 1},     {THour(10, 0, 1), -1},
      {THour(0, 0, 0), 36000}, {THour(23, 0, 0), -46800},
  };
  for (const auto& c : cases) {
    const std::string label = a.ToString() + " vs " + c.other.ToString();
    // CompareTo gives the difference in seconds, so 10:00:00 against midnight gives 36000.
    EXPECT_EQ(a.CompareTo(c.other), c.compare) << label;
    EXPECT_EQ(a.Equals(c.other), c.compare == 0) << label;
    EXPECT_EQ(a.GreaterThan(c.other), c.compare > 0) << label;
    EXPECT_EQ(a.GreaterThanOrEqual(c.other), c.compare >= 0) << label;
    EXPECT_EQ(a.LessThan(c.other), c.compare < 0) << label;
  }
}

TEST(HourTest, BetweenIncludesFromExcludesToAndNeverWrapsOverMidnight) {
  struct Case {
    THour from;
    THour to;
    THour hour;
    bool between;
  } cases[] = {
      {THour(8, 0, 0), THour(17, 0, 0), THour(8, 0, 0), true},
      {THour(8, 0, 0), THour(17, 0, 0), THour(16, 59, 59), true},
      {THour(8, 0, 0), THour(17, 0, 0), THour(17, 0, 0), false},
      {THour(8, 0, 0), THour(17, 0, 0), THour(7, 59, 59), false},
      {THour(8, 0, 0), THour(8, 0, 0), THour(8, 0, 0), false},
      {THour(22, 0, 0), THour(6, 0, 0), THour(23, 0, 0), false},
      {THour(22, 0, 0), THour(6, 0, 0), THour(3, 0, 0), false},
      {THour(22, 0, 0), THour(6, 0, 0), THour(22, 0, 0), false},
      {THour(22, 0, 0), THour(6, 0, 0), THour(12, 0, 0), false},
  };
  for (const auto& c : cases) {
    // The last five rows have from at or after to, and each is false whatever the hour, since no
    // time is both at least from and below to.
    EXPECT_EQ(c.hour.Between(c.from, c.to), c.between)
        << c.hour.ToString() << " in [" << c.from.ToString() << ", " << c.to.ToString() << ")";
  }
}

TEST(HourTest, CloneIsAnEqualIndependentCopy) {
  THour hour(7, 30, 0);
  const std::unique_ptr<THour> copy = hour.Clone();
  // Reassigning the original afterwards shows that the copy keeps its own value.
  hour = THour(8, 0, 0);
  EXPECT_EQ(*copy, THour(7, 30, 0));
}

}  // namespace
