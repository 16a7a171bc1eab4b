/*
 * Tests TDateTimeSettings through its public interface: the defaults and the United States preset,
 * the format text and output for each order and separator, the clock switch, and how invalid types
 * are rejected. It also covers the JSON round trip and its fallbacks, CreateCurrent given
 * hand-built TTimeFormatSettings, ParseDate, Clone and Assign, and ToString. A final test runs a
 * writer thread against a reading loop to check that format changes are seen whole.
 */
#include "foundation/i18n/DateTimeSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/json/JSON.h"
#include "foundation/runtime/Runtime.h"

namespace {

// 7 March 2024, 15:05:09: every field differs from the others.
const TDateTime kAfternoon = EncodeDateTime(2024, 3, 7, 15, 5, 9, 0);
// Half past midnight shows the 12-hour clock as "12:30 AM" and the 24-hour clock as "00:30".
const TDateTime kMorning = EncodeDateTime(2024, 11, 28, 0, 30, 0, 0);

// A default object takes no system settings, so these values come from the constructor's Apply
// call alone.
TEST(DateTimeSettings, DefaultIsYearMonthDayWithDashAnd24Hours) {
  const TDateTimeSettings settings;
  EXPECT_EQ(settings.GetDateFormatType(), dfYearMonthDay);
  EXPECT_EQ(settings.GetDateSeparator(), '-');
  EXPECT_TRUE(settings.Is24HourClock());
  EXPECT_EQ(settings.GetDateFormat(), "yyyy-mm-dd");
  EXPECT_EQ(settings.GetTimeFormat(), "hh:mm");
  EXPECT_EQ(settings.FormatDate(kAfternoon), "2024-03-07");
  EXPECT_EQ(settings.FormatTime(kAfternoon), "15:05");
}

// This preset is the only one that starts on a 12-hour clock; both time cases depend on that.
TEST(DateTimeSettings, UnitedStatesIsMonthDayYearWithSlashAnd12Hours) {
  const auto settings = TDateTimeSettings::CreateUnitedStates();
  EXPECT_EQ(settings->GetDateFormatType(), dfMonthDayYear);
  EXPECT_EQ(settings->GetDateSeparator(), '/');
  EXPECT_TRUE(settings->Is12HourClock());
  EXPECT_EQ(settings->GetDateFormat(), "mm/dd/yyyy");
  EXPECT_EQ(settings->GetTimeFormat(), "hh:mm ampm");
  EXPECT_EQ(settings->FormatDate(kAfternoon), "03/07/2024");
  EXPECT_EQ(settings->FormatTime(kAfternoon), "03:05 PM");
  EXPECT_EQ(settings->FormatTime(kMorning), "12:30 AM");
}

// The 'd' and quote cases show that the separator goes into the formatter as literal text. The
// "dddmmdyyyy" format text is never parsed back.
TEST(DateTimeSettings, OrderAndSeparatorGiveFormatAndText) {
  const struct {
    TDateFormatType Type;
    char Separator;
    const char* Format;
    const char* Text;
  } cases[] = {
      {dfDayMonthYear, '.', "dd.mm.yyyy", "07.03.2024"},
      {dfMonthDayYear, '-', "mm-dd-yyyy", "03-07-2024"},
      {dfYearMonthDay, '/', "yyyy/mm/dd", "2024/03/07"},
      {dfDayMonthYear, ' ', "dd mm yyyy", "07 03 2024"},
      // Letters and quotes mean nothing special in a separator.
      {dfDayMonthYear, 'd', "dddmmdyyyy", "07d03d2024"},
      {dfYearMonthDay, '\'', "yyyy'mm'dd", "2024'03'07"},
  };
  // Each case starts from a fresh object, so earlier cases cannot leak a separator or order into
  // later ones.
  for (const auto& c : cases) {
    TDateTimeSettings settings;
    settings.SetDateFormatType(c.Type);
    settings.SetDateSeparator(c.Separator);
    EXPECT_EQ(settings.GetDateFormat(), c.Format);
    EXPECT_EQ(settings.FormatDate(kAfternoon), c.Text) << c.Format;
  }
}

// '\x7F' is the first value past the accepted range. '\xC3' is negative where char is signed and
// above the range where it is not.
TEST(DateTimeSettings, SeparatorOutsidePrintableAsciiCountsAsSlash) {
  for (char separator : {'\0', '\t', '\x7F', '\xC3'}) {
    TDateTimeSettings settings;
    settings.SetDateSeparator(separator);
    EXPECT_EQ(settings.GetDateSeparator(), '/') << static_cast<int>(separator);
    EXPECT_EQ(settings.GetDateFormat(), "yyyy/mm/dd");
  }
}

// Each setter is the negation of the other, so one object is driven through both clocks.
TEST(DateTimeSettings, ClockPropertiesAreEachOthersNegation) {
  TDateTimeSettings settings;
  settings.SetIs12HourClock(true);
  EXPECT_FALSE(settings.Is24HourClock());
  EXPECT_EQ(settings.GetTimeFormat(), "hh:mm ampm");
  EXPECT_EQ(settings.FormatTime(kMorning), "12:30 AM");
  settings.SetIs24HourClock(true);
  EXPECT_FALSE(settings.Is12HourClock());
  EXPECT_EQ(settings.FormatTime(kMorning), "00:30");
}

// 3 and -1 sit just outside the two ends of the valid range. ExceptionClassName checks that the
// plain Exception class is thrown, not a subclass.
TEST(DateTimeSettings, InvalidFormatTypeRaisesAndChangesNothing) {
  TDateTimeSettings settings;
  for (int type : {3, -1}) {
    try {
      settings.SetDateFormatType(static_cast<TDateFormatType>(type));
      ADD_FAILURE() << type;
    } catch (const Exception& e) {
      EXPECT_EQ(ExceptionClassName(e), "Exception");
      EXPECT_EQ(e.what(), "Invalid date format type: " + std::to_string(type));
    }
  }
  EXPECT_EQ(settings.GetDateFormatType(), dfYearMonthDay);
  EXPECT_EQ(settings.GetDateFormat(), "yyyy-mm-dd");
}

// Count() equal to 3 confirms SaveToJSON writes exactly three keys. The missing "is24" reads as
// true.
TEST(DateTimeSettingsJSON, LoadsAndSavesTheThreeKeys) {
  TDateTimeSettings settings;
  settings.LoadFromJSON(*TJSONObject::Parse(R"({"date":"DMY","dsep":"."})"));
  EXPECT_EQ(settings.GetDateFormat(), "dd.mm.yyyy");
  EXPECT_TRUE(settings.Is24HourClock());

  auto saved = TJSONObject::CreateObject();
  settings.SaveToJSON(*saved);
  ASSERT_EQ(saved->Count(), 3);
  EXPECT_EQ(saved->GetValueString("date"), "DMY");
  EXPECT_EQ(saved->GetValueString("dsep"), ".");
  EXPECT_TRUE(saved->GetValueBoolean("is24"));
}

// '.' is neither the default '-' nor the fallback '/', so a separator that was not saved would
// show up.
TEST(DateTimeSettingsJSON, RoundTripsEverySetting) {
  for (TDateFormatType type : {dfDayMonthYear, dfMonthDayYear, dfYearMonthDay}) {
    for (bool is24 : {true, false}) {
      TDateTimeSettings original;
      original.SetDateFormatType(type);
      original.SetDateSeparator('.');
      original.SetIs24HourClock(is24);
      auto json = TJSONObject::CreateObject();
      original.SaveToJSON(*json);
      TDateTimeSettings loaded;
      loaded.LoadFromJSON(*json);
      EXPECT_EQ(loaded.GetDateFormatType(), type);
      EXPECT_EQ(loaded.GetDateSeparator(), '.');
      EXPECT_EQ(loaded.Is24HourClock(), is24);
    }
  }
}

TEST(DateTimeSettingsJSON, MissingOrUnknownValuesTakeTheDefaults) {
  const struct {
    const char* Json;
    TDateFormatType Type;
    char Separator;
    bool Is24;
  } cases[] = {
      {"{}", dfYearMonthDay, '/', true},
      {R"({"date":"MDY","is24":false})", dfMonthDayYear, '/', false},
      {R"({"date":"XYZ","dsep":"-"})", dfYearMonthDay, '-', true},
      {R"({"date":"dmy"})", dfYearMonthDay, '/', true},
      {R"({"dsep":""})", dfYearMonthDay, '/', true},
      {R"({"dsep":"-/"})", dfYearMonthDay, '-', true},
      {R"({"dsep":"\u00B7"})", dfYearMonthDay, '/', true},
      {R"({"DATE":"DMY","DSep":"."})", dfDayMonthYear, '.', true},
  };
  // Each case uses a new object, so the defaults being checked never come from an earlier load.
  for (const auto& c : cases) {
    TDateTimeSettings settings;
    settings.SetIs24HourClock(!c.Is24);
    settings.LoadFromJSON(*TJSONObject::Parse(c.Json));
    EXPECT_EQ(settings.GetDateFormatType(), c.Type) << c.Json;
    EXPECT_EQ(settings.GetDateSeparator(), c.Separator) << c.Json;
    EXPECT_EQ(settings.Is24HourClock(), c.Is24) << c.Json;
  }
}

// "date" and "dsep" are valid here; only "is24" has the wrong type. The unchanged "mm/dd/yyyy"
// shows that nothing was applied before the throw.
TEST(DateTimeSettingsJSON, WrongTypeRaisesAndChangesNothing) {
  const auto settings = TDateTimeSettings::CreateUnitedStates();
  EXPECT_THROW(
      settings->LoadFromJSON(*TJSONObject::Parse(R"({"date":"DMY","dsep":".","is24":"yes"})")),
      JSONException);
  EXPECT_EQ(settings->GetDateFormat(), "mm/dd/yyyy");
  EXPECT_TRUE(settings->Is12HourClock());
  // A top-level array instead of an object also ends in JSONException.
  EXPECT_THROW(settings->LoadFromJSON(*TJSONObject::Parse("[1]")), JSONException);
}

// The short date "d MMMM yyyy" puts day at 0, month at 2 and year at 7. That fits neither
// month-day-year nor year-month-day, so it counts as day-month-year, and "a/p" selects the 12-hour
// clock.
TEST(DateTimeSettings, CreateCurrentReadsTheSystemFormats) {
  const struct {
    const char* ShortDate;
    char Separator;
    const char* ShortTime;
    TDateFormatType Type;
    bool Is24;
  } cases[] = {
      {"M/d/yyyy", '/', "h:mm AMPM", dfMonthDayYear, false},
      {"MM-dd-yy", '-', "hh:mm ampm", dfMonthDayYear, false},
      {"dd.MM.yyyy", '.', "hh:mm", dfDayMonthYear, true},
      {"yyyy-MM-dd", '-', "hh:mm:ss", dfYearMonthDay, true},
      {"d MMMM yyyy", ' ', "h:mm a/p", dfDayMonthYear, false},
      {"y/M/d", '/', "HH:mm Am/Pm", dfYearMonthDay, false},
      // Other orders and missing fields count as day-month-year.
      {"y/d/M", '/', "hh:mm", dfDayMonthYear, true},
      {"MM/yyyy", '/', "hh:mm", dfDayMonthYear, true},
      {"", '/', "", dfDayMonthYear, true},
  };
  // Each case gets a fresh TTimeFormatSettings, so it starts from no platform values.
  for (const auto& c : cases) {
    TTimeFormatSettings system;
    system.ShortDateFormat = c.ShortDate;
    system.DateSeparator = c.Separator;
    system.ShortTimeFormat = c.ShortTime;
    const auto settings = TDateTimeSettings::CreateCurrent(system);
    EXPECT_EQ(settings->GetDateFormatType(), c.Type) << c.ShortDate;
    EXPECT_EQ(settings->GetDateSeparator(), c.Separator) << c.ShortDate;
    EXPECT_EQ(settings->Is24HourClock(), c.Is24) << c.ShortTime;
  }
}

// "03/07/2024" gives 7 March in month-day-year but 3 July in day-month-year, so the order setting
// alone decides which it is.
TEST(DateTimeSettings, ParseDateReadsDatesInTheSettingsOrder) {
  const struct {
    TDateFormatType Type;
    const char* Text;
    TDateTime Date;
  } cases[] = {
      {dfMonthDayYear, "03/07/2024", EncodeDate(2024, 3, 7)},
      {dfMonthDayYear, "3-7-2024", EncodeDate(2024, 3, 7)},
      {dfMonthDayYear, " 12/31/2026 ", EncodeDate(2026, 12, 31)},
      {dfDayMonthYear, "03/07/2024", EncodeDate(2024, 7, 3)},
      {dfDayMonthYear, "31 12 2026", EncodeDate(2026, 12, 31)},
      {dfDayMonthYear, "29.02.2024", EncodeDate(2024, 2, 29)},
      {dfYearMonthDay, "2024/03/07", EncodeDate(2024, 3, 7)},
      // No date in this order: a month 31, 29 February of a common year,
      // missing, extra or empty fields, two separators, other characters.
      {dfDayMonthYear, "12/31/2026", 0},
      {dfDayMonthYear, "29.02.2023", 0},
      {dfMonthDayYear, "03/07", 0},
      {dfMonthDayYear, "03/07/2024/1", 0},
      {dfMonthDayYear, "03//2024", 0},
      {dfMonthDayYear, "/03/07/2024", 0},
      {dfMonthDayYear, "03/07/2024/", 0},
      {dfMonthDayYear, "03/07/20245", 0},
      {dfMonthDayYear, "03/07/2024x", 0},
      {dfMonthDayYear, "", 0},
      // A year of fewer than four digits: a typing slip, not the year 26.
      {dfMonthDayYear, "12/31/26", 0},
      {dfDayMonthYear, "31/12/026", 0},
      {dfYearMonthDay, "26/12/31", 0},
  };
  // The default '-' separator does not restrict parsing: any single character between the fields
  // is accepted.
  for (const auto& c : cases) {
    TDateTimeSettings settings;
    settings.SetDateFormatType(c.Type);
    EXPECT_EQ(settings.ParseDate(c.Text), c.Date) << c.Text << " in order " << c.Type;
  }
}

// Clone goes through Assign, so this test covers the copy path twice. The change to the copy
// checks that the two objects stay independent.
TEST(DateTimeSettings, CloneAndAssignCopyEverythingAndStayIndependent) {
  const auto original = TDateTimeSettings::CreateUnitedStates();
  const auto copy = original->Clone();
  EXPECT_EQ(copy->GetDateFormat(), "mm/dd/yyyy");
  EXPECT_EQ(copy->FormatTime(kAfternoon), "03:05 PM");

  copy->SetDateFormatType(dfDayMonthYear);
  EXPECT_EQ(original->GetDateFormatType(), dfMonthDayYear);

  TDateTimeSettings target;
  target.Assign(*original);
  EXPECT_EQ(target.FormatDate(kAfternoon), "03/07/2024");
  // Assigning an object to itself returns early and leaves the formatted output unchanged.
  target.Assign(target);
  EXPECT_EQ(target.FormatDate(kAfternoon), "03/07/2024");
}

// The expected text puts the time format before the date format.
TEST(DateTimeSettings, ToStringShowsAddressAndFormats) {
  const auto settings = TDateTimeSettings::CreateUnitedStates();
  EXPECT_EQ(settings->ToString(),
            "DateTimeFormat@" + ObjectAddress(settings.get()) + "[hh:mm ampm mm/dd/yyyy]");
}

// Readers never see a date format and a formatter of two different changes.
TEST(DateTimeSettings, ReadersSeeWholeChangesWhileAnotherThreadWrites) {
  // The default '-' separator stays fixed, so the only two valid outputs are the two orders. A
  // text built from one order's format and the other's formatter would fail the check.
  TDateTimeSettings settings;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      settings.SetDateFormatType(i % 2 == 0 ? dfDayMonthYear : dfYearMonthDay);
    }
    done = true;
  });
  // The reader keeps formatting until the writer has finished all 2000 changes.
  while (!done) {
    const std::string text = settings.FormatDate(kAfternoon);
    EXPECT_TRUE(text == "07-03-2024" || text == "2024-03-07") << text;
  }
  writer.join();
}

}  // namespace
