/*
 * Checks the time formatter builder end to end: pattern texts cut into fields and literals, single
 * Append operations, the names and separators each append captures, refused inputs with their
 * exact messages, copying of built formatters, When/Otherwise sections driven by a fake clock, the
 * process-wide registry of named formatters, and the process-wide settings. Most builders start
 * from kDefaults so that results do not hang on what another test did to the system settings. The
 * registry outlives each test, so registered names carry the TempusTest prefix. The one test that
 * changes the system settings puts its saved copy back.
 */
#include "foundation/tempus/Tempus.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "foundation/runtime/Clock.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/tempus/TempusImpl.h"

namespace {

// Saturday 7 March 2026, 14:05:09.007.
const TDateTime kSaturdayAfternoon = EncodeDateTime(2026, 3, 7, 14, 5, 9, 7);

// Builders in these tests start from the compiled-in defaults, whatever the
// process-wide settings are.
const TTimeFormatSettings kDefaults{};

// The formatter returned by ToFormatter is a temporary that lives to the end of the full
// expression, so Format runs on a live object.
std::string FormatWith(const std::function<void(TTimeFormatterBuilder&)>& build, TDateTime value) {
  TTimeFormatterBuilder builder(kDefaults);
  build(builder);
  return builder.ToFormatter()->Format(value);
}

// The message of the exception that action raises; fails the test when it
// raises none or one of another class.
template <class TException>
std::string MessageOf(const std::function<void()>& action) {
  // typeid on the caught reference yields the dynamic type, so only that exact class passes and a
  // subclass of TException counts as another class. The message is returned even on a mismatch, so
  // the caller's comparison reports it too.
  try {
    action();
  } catch (const std::exception& e) {
    EXPECT_EQ(typeid(e), typeid(TException)) << e.what();
    return e.what();
  }
  // Reached only when action returned normally; the empty text also makes the caller's message
  // check fail.
  ADD_FAILURE() << "no exception";
  return "";
}

TEST(TimePatternFormatTest, PatternsFormatAsPeopleReadThem) {
  // Traced example, "AM/PM": the "A" not followed by "AMPM" is a token alone and is written as is,
  // "M" is the month 3, "/P" is one literal run because P stops nothing, then "M" gives 3 again,
  // so "A3/P3". An unclosed quote runs to the end and is kept with its quote, while a closed pair
  // drops both quotes, and "''" gives nothing.
  struct Case {
    std::string pattern;
    TDateTime value;
    std::string expected;
  } cases[] = {
      // Capital H is no field letter; "/" and ":" are plain text.
      {"dd/MM/yyyy HH:mm", EncodeDateTime(2026, 3, 7, 14, 5, 0), "07/03/2026 HH:05"},
      {"h:mm AMPM", EncodeDateTime(2026, 3, 7, 14, 5, 0), "2:05 PM"},
      {"h:mm AMPM", EncodeDateTime(2026, 3, 7, 0, 30, 0), "12:30 AM"},
      {"h:mm AMPM", EncodeDateTime(2026, 3, 7, 12, 0, 0), "12:00 PM"},
      {"hh:mm:ss AMPM", EncodeDateTime(2026, 3, 7, 9, 5, 7), "09:05:07 AM"},
      {"hh:mm", EncodeDateTime(2026, 3, 7, 14, 5, 0), "14:05"},
      {"h:m:s", EncodeDateTime(2026, 3, 7, 8, 5, 7), "8:5:7"},
      {"d/M/y", kSaturdayAfternoon, "7/3/2026"},
      {"yy-yyy-yyyy", kSaturdayAfternoon, "2026-2026-2026"},
      {"MMM d, yyyy", kSaturdayAfternoon, "Mar 7, 2026"},
      {"d MMMM yyyy", kSaturdayAfternoon, "7 March 2026"},
      // Runs that are no field stay as written.
      {"ddd dddd mmm hhh MMMMM yyyyy sss", kSaturdayAfternoon, "ddd dddd mmm hhh MMMMM yyyyy sss"},
      {"'Today at' h:mm", EncodeDateTime(2026, 3, 7, 8, 5, 0), "Today at 8:05"},
      {"'dd'-dd", kSaturdayAfternoon, "dd-07"},
      {"x 'on' d", kSaturdayAfternoon, "x on 7"},
      {"h 'o clock", kSaturdayAfternoon, "14 'o clock"},
      {"d 'open", kSaturdayAfternoon, "7 'open"},
      {"''", kSaturdayAfternoon, ""},
      {"AM/PM", kSaturdayAfternoon, "A3/P3"},
      // "AMPM" anywhere, even quoted, switches to the 12-hour clock.
      {"'AMPM' hh", kSaturdayAfternoon, "AMPM 02"},
      {"d · MMM", kSaturdayAfternoon, "7 · Mar"},
      {"", kSaturdayAfternoon, ""},
  };
  // The pattern is printed on failure because several cases share the same value.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatWith([&](auto& b) { b.AppendPattern(c.pattern); }, c.value), c.expected)
        << '"' << c.pattern << '"';
  }
}

TEST(TimeFormatterBuilderTest, EachAppendWritesItsField) {
  using TBuild = std::function<void(TTimeFormatterBuilder&)>;
  // Widths are minimum digit counts: month 3 with width 0 or 1 gives "3", with width 2 "03", and
  // December with width 3 gives "012". Day of year 66 for 7 March 2026 is 31 + 28 + 7. Hours of
  // the halfday map 0 and 12 to 12, and 13 to 1. A value of 0.0 formats as 30 December 1899 at
  // midnight.
  struct Case {
    const char* what;
    TBuild build;
    TDateTime value;
    std::string expected;
  } cases[] = {
      {"literal", [](auto& b) { b.Append("at "); }, kSaturdayAfternoon, "at "},
      {"year", [](auto& b) { b.AppendYear(); }, kSaturdayAfternoon, "2026"},
      {"year unpadded", [](auto& b) { b.AppendYear(); }, EncodeDate(5, 1, 1), "5"},
      {"month 0", [](auto& b) { b.AppendMonthOfYear(0); }, kSaturdayAfternoon, "3"},
      {"month 1", [](auto& b) { b.AppendMonthOfYear(1); }, kSaturdayAfternoon, "3"},
      {"month 2", [](auto& b) { b.AppendMonthOfYear(2); }, kSaturdayAfternoon, "03"},
      {"month 3", [](auto& b) { b.AppendMonthOfYear(3); }, EncodeDate(2026, 12, 1), "012"},
      {"month short", [](auto& b) { b.AppendMonthOfYearShortText(); }, EncodeDate(2026, 12, 1),
       "Dec"},
      {"month long", [](auto& b) { b.AppendMonthOfYearText(); }, EncodeDate(2026, 1, 31),
       "January"},
      {"day of month", [](auto& b) { b.AppendDayOfMonth(2); }, kSaturdayAfternoon, "07"},
      {"day of year", [](auto& b) { b.AppendDayOfYear(3); }, kSaturdayAfternoon, "066"},
      {"day of year first", [](auto& b) { b.AppendDayOfYear(1); }, EncodeDate(2026, 1, 1), "1"},
      {"day of leap year last", [](auto& b) { b.AppendDayOfYear(1); }, EncodeDate(2024, 12, 31),
       "366"},
      {"weekday short", [](auto& b) { b.AppendDayOfWeekShortText(); }, kSaturdayAfternoon, "Sat"},
      {"weekday long Sunday", [](auto& b) { b.AppendDayOfWeekText(); }, EncodeDate(2026, 3, 8),
       "Sunday"},
      {"weekday long Monday", [](auto& b) { b.AppendDayOfWeekText(); }, EncodeDate(2026, 3, 9),
       "Monday"},
      {"hour of day", [](auto& b) { b.AppendHourOfDay(2); }, EncodeDateTime(2026, 3, 7, 0, 1, 0),
       "00"},
      {"halfday hour midnight", [](auto& b) { b.AppendHourOfHalfday(2); },
       EncodeDateTime(2026, 3, 7, 0, 1, 0), "12"},
      {"halfday hour noon", [](auto& b) { b.AppendHourOfHalfday(1); },
       EncodeDateTime(2026, 3, 7, 12, 1, 0), "12"},
      {"halfday hour 13", [](auto& b) { b.AppendHourOfHalfday(2); },
       EncodeDateTime(2026, 3, 7, 13, 0, 0), "01"},
      {"halfday hour 23", [](auto& b) { b.AppendHourOfHalfday(1); },
       EncodeDateTime(2026, 3, 7, 23, 0, 0), "11"},
      {"AM", [](auto& b) { b.AppendHalfdayOfDayText(); }, EncodeDateTime(2026, 3, 7, 11, 59, 59),
       "AM"},
      {"PM", [](auto& b) { b.AppendHalfdayOfDayText(); }, EncodeDateTime(2026, 3, 7, 12, 0, 0),
       "PM"},
      {"minute", [](auto& b) { b.AppendMinuteOfHour(2); }, kSaturdayAfternoon, "05"},
      {"second", [](auto& b) { b.AppendSecondOfMinute(1); }, kSaturdayAfternoon, "9"},
      {"millis 3", [](auto& b) { b.AppendMillisOfSecond(3); }, kSaturdayAfternoon, "007"},
      {"millis 1", [](auto& b) { b.AppendMillisOfSecond(1); }, kSaturdayAfternoon, "7"},
      {"default separators", [](auto& b) { b.AppendDateSeparator().AppendTimeSeparator(); },
       kSaturdayAfternoon, "/:"},
      {"set separators",
       [](auto& b) {
         // The Set operations return the builder and change what later appends capture, so the
         // separators set here are the ones the two appends write.
         b.SetDateSeparator('.').SetTimeSeparator('h').AppendDateSeparator().AppendTimeSeparator();
       },
       kSaturdayAfternoon, ".h"},
      {"ISO date", [](auto& b) { b.AppendISODate(); }, kSaturdayAfternoon, "2026-03-07"},
      {"ISO time", [](auto& b) { b.AppendISOTime(false); }, kSaturdayAfternoon, "14:05"},
      {"ISO time seconds", [](auto& b) { b.AppendISOTime(true); }, kSaturdayAfternoon, "14:05:09"},
      {"ISO date-time", [](auto& b) { b.AppendISODateTime(); }, kSaturdayAfternoon,
       "2026-03-07T14:05:09"},
      {"ISO sets the separators",
       [](auto& b) {
         // AppendISODateTime leaves the builder's separators at '-' and ':', replacing the '.' set
         // just before, as the trailing "-:" in the expected text shows.
         b.SetDateSeparator('.').SetTimeSeparator('.').AppendISODateTime();
         b.AppendDateSeparator().AppendTimeSeparator();
       },
       EncodeDate(2026, 3, 7), "2026-03-07T00:00:00-:"},
      {"value 0", [](auto& b) { b.AppendISODateTime(); }, 0.0, "1899-12-30T00:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatWith(c.build, c.value), c.expected) << c.what;
  }
}

// Each expression keeps the names and separator that were current when it was appended. The first
// weekday and separator give "Sábado.", and restoring the English names and switching to '-' only
// affects the second pair, giving "Saturday-".
TEST(TimeFormatterBuilderTest, ExpressionsKeepTheNamesAndSeparatorsOfTheirAppend) {
  TTimeFormatterBuilder builder(kDefaults);
  builder.SetLongDayNames(
      {"Domingo", "Lunes", "Martes", "Miércoles", "Jueves", "Viernes", "Sábado"});
  builder.AppendDayOfWeekText().SetDateSeparator('.').AppendDateSeparator();
  builder.SetLongDayNames(kDefaults.Names.LongDayNames).SetDateSeparator('-');
  builder.AppendDayOfWeekText().AppendDateSeparator();
  EXPECT_EQ(builder.ToFormatter()->Format(kSaturdayAfternoon), "Sábado.Saturday-");
}

// FromLists splits each list at commas. The quoted 'de' keeps its d, and the names set before
// AppendPattern reach the month fields inside the pattern as well as the Append calls.
TEST(TimeFormatterBuilderTest, NamesOfALanguageFromItsResourceLists) {
  const TTimeNames spanish = TTimeNames::FromLists(
      "Dom,Lun,Mar,Mié,Jue,Vie,Sáb", "Domingo,Lunes,Martes,Miércoles,Jueves,Viernes,Sábado",
      "Ene,Feb,Mar,Abr,May,Jun,Jul,Ago,Sep,Oct,Nov,Dic",
      "Enero,Febrero,Marzo,Abril,Mayo,Junio,Julio,Agosto,Septiembre,Octubre,Noviembre,Diciembre");
  TTimeFormatterBuilder builder(kDefaults);
  builder.SetNames(spanish)
      .AppendDayOfWeekText()
      .Append(", ")
      .AppendPattern("d 'de' MMMM, ")
      .AppendDayOfWeekShortText()
      .AppendPattern(" MMM");
  EXPECT_EQ(builder.ToFormatter()->Format(EncodeDate(2026, 1, 7)),
            "Miércoles, 7 de Enero, Mié Ene");
}

// Each case must raise EInvalidOperation with the exact text. In the "day list" case the trailing
// comma makes SplitList produce an eighth, empty name.
TEST(TimeFormatterBuilderTest, WrongNameCountsAreRefused) {
  const TWeekDayText sixDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri"};
  // Thirteen copies of "M", one name too many.
  const TMonthText thirteenMonths(13, "M");
  const std::string days = "Invalid parameter: days of the week";
  const std::string months = "Invalid parameter: month names";
  struct Case {
    const char* what;
    std::function<void()> action;
    std::string message;
  } cases[] = {
      {"short days", [&] { TTimeFormatterBuilder(kDefaults).SetShortDayNames(sixDays); }, days},
      {"long days", [&] { TTimeFormatterBuilder(kDefaults).SetLongDayNames({}); }, days},
      {"short months", [&] { TTimeFormatterBuilder(kDefaults).SetShortMonthNames(thirteenMonths); },
       months},
      {"long months", [&] { TTimeFormatterBuilder(kDefaults).SetLongMonthNames(sixDays); }, months},
      {"day expression", [&] { TTimeFormatExprDayOfWeekText expression(sixDays); }, days},
      {"month expression", [&] { TTimeFormatExprMonthShortText expression(sixDays); }, months},
      {"day list", [] { TTimeNames::FromLists("a,b,c,d,e,f,g,", "", "", ""); }, days},
      {"month list",
       [] {
         // Only the last list is wrong: "January" is a single name, so the month error is raised
         // after both day lists pass.
         TTimeNames::FromLists("1,2,3,4,5,6,7", "1,2,3,4,5,6,7", "1,2,3,4,5,6,7,8,9,10,11,12",
                               "January");
       },
       months},
      {"system names",
       [&] {
         // SetSystem checks the names before storing them, so the refused settings never reach the
         // process settings that later tests read.
         TTimeFormatSettings settings;
         settings.Names.ShortDayNames = sixDays;
         TTimeFormatSettings::SetSystem(settings);
       },
       days},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageOf<EInvalidOperation>(c.action), c.message) << c.what;
  }
}

TEST(TimeFormatterBuilderTest, MisuseRaisesTheDocumentedErrors) {
  struct Case {
    const char* what;
    std::function<void()> action;
    std::string message;
  } cases[] = {
      {"nested When",
       [] {
         // A When or WhenNot opened inside an open section is refused, and EndWhen and Otherwise
         // need an open section.
         TTimeFormatterBuilder(kDefaults)
             .When(TTimeCondition::IsSet())
             .When(TTimeCondition::IsNotSet());
       },
       "Invalid nested when expression in formatter."},
      {"WhenNot inside When",
       [] {
         TTimeFormatterBuilder(kDefaults)
             .When(TTimeCondition::IsSet())
             .WhenNot(TTimeCondition::IsSet());
       },
       "Invalid nested when expression in formatter."},
      {"EndWhen without When", [] { TTimeFormatterBuilder(kDefaults).EndWhen(); },
       "Missing when expression in formatter."},
      {"EndWhen twice",
       [] { TTimeFormatterBuilder(kDefaults).When(TTimeCondition::IsSet()).EndWhen().EndWhen(); },
       "Missing when expression in formatter."},
      {"Otherwise without When", [] { TTimeFormatterBuilder(kDefaults).Otherwise(); },
       "Missing when expression in formatter."},
      {"undefined name", [] { TTimeFormatter::GetFormatter("TempusTest.never-registered"); },
       "Undefined time formatter: TempusTest.never-registered"},
      {"duplicate name",
       [] {
         // The registry is process-wide, so the second registration under the same name raises.
         TTimeFormatterBuilder(kDefaults).AppendYear().RegisterFormatter("TempusTest.twice");
         TTimeFormatterBuilder(kDefaults).AppendYear().RegisterFormatter("TempusTest.twice");
       },
       "Time formatter already registered: TempusTest.twice"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageOf<EInvalidOperation>(c.action), c.message) << c.what;
  }
}

// A formatter class that the builder did not produce cannot seed a builder. MessageOf<Exception>
// demands the base class itself, not EInvalidOperation.
TEST(TimeFormatterBuilderTest, StartingFromAFormatterOfAnotherKindRaisesTheBaseException) {
  class TFixedFormatter : public TTimeFormatter {
   public:
    using TTimeFormatter::Format;
    // Overriding Format would hide any other Format overloads of the base class; the using
    // declaration brings them back into scope.
    std::string Format(const TInstant&) const override { return "fixed"; }
    std::unique_ptr<TTimeFormatter> Clone() const override {
      return std::make_unique<TFixedFormatter>();
    }
  };
  const TFixedFormatter fixed;
  EXPECT_EQ(MessageOf<Exception>([&] { TTimeFormatterBuilder builder(fixed, kDefaults); }),
            "Time formatter not implemented");
}

// The second builder takes over the first one's expressions, its '.' separator and its short month
// names "m", so it writes "07" plus ".m". Appending to it leaves the original formatter writing
// "07".
TEST(TimeFormatterBuilderTest, StartingFromAFormatterCopiesItsExpressionsAndDefaults) {
  TTimeFormatterBuilder first(kDefaults);
  first.SetDateSeparator('.').SetShortMonthNames(TMonthText(12, "m")).AppendDayOfMonth(2);
  const std::unique_ptr<TTimeFormatter> original = first.ToFormatter();

  TTimeFormatterBuilder second(*original, kDefaults);
  second.AppendDateSeparator().AppendMonthOfYearShortText();
  EXPECT_EQ(second.ToFormatter()->Format(kSaturdayAfternoon), "07.m");
  EXPECT_EQ(original->Format(kSaturdayAfternoon), "07");
}

// The built formatter is detached from its builder, and the clone from the built formatter. The
// later "!" reaches only new formatters, and the clone still works after built is reset. A default
// TInstant counts as not set, so the section writes nothing.
TEST(TimeFormatterBuilderTest, FormattersAreIndependentCopies) {
  TTimeFormatterBuilder builder(kDefaults);
  builder.When(TTimeCondition::IsSet()).AppendISODate().EndWhen();
  std::unique_ptr<TTimeFormatter> built = builder.ToFormatter();
  builder.Append("!");
  const std::unique_ptr<TTimeFormatter> clone = built->Clone();
  built.reset();
  EXPECT_EQ(clone->Format(kSaturdayAfternoon), "2026-03-07");
  EXPECT_EQ(clone->Format(TInstant()), "");
  EXPECT_EQ(builder.ToFormatter()->Format(kSaturdayAfternoon), "2026-03-07!");
}

// Relative days against a fake "now" of Saturday 7 March 2026, 10:00.
class TimeConditionTest : public ::testing::Test {
 protected:
  // 10:00 on the Saturday; tests move it with AdvanceSeconds.
  TFakeClock m_Clock{EncodeDateTime(2026, 3, 7, 10, 0, 0)};
};

// Days are calendar days of the clock's date: 23:59:59.999 on the 7th is today, 00:00 on the 8th
// is tomorrow, and the same date a year earlier matches none of them. 0.0 is the unset value and
// is false for every relative day.
TEST_F(TimeConditionTest, ConditionsOnRelativeDaysAndSetValues) {
  const auto today = TTimeCondition::IsToday(m_Clock);
  const auto yesterday = TTimeCondition::IsYesterday(m_Clock);
  const auto tomorrow = TTimeCondition::IsTomorrow(m_Clock);
  const auto set = TTimeCondition::IsSet();
  const auto notSet = TTimeCondition::IsNotSet();
  // OrElse gets a clone, which leaves yesterday for its own checks below.
  const auto todayOrYesterday = today->OrElse(yesterday->Clone());
  struct Case {
    const char* what;
    TDateTime value;
    bool today, yesterday, tomorrow, set, todayOrYesterday;
  } cases[] = {
      {"today midnight", EncodeDate(2026, 3, 7), true, false, false, true, true},
      {"today late", EncodeDateTime(2026, 3, 7, 23, 59, 59, 999), true, false, false, true, true},
      {"yesterday", EncodeDateTime(2026, 3, 6, 23, 59, 59), false, true, false, true, true},
      {"tomorrow", EncodeDateTime(2026, 3, 8, 0, 0, 0), false, false, true, true, false},
      {"a week ago", EncodeDate(2026, 2, 28), false, false, false, true, false},
      {"a year ago today", EncodeDate(2025, 3, 7), false, false, false, true, false},
      {"not set", 0.0, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    const TInstant instant(c.value);
    EXPECT_EQ(today->Eval(instant), c.today) << c.what;
    EXPECT_EQ(yesterday->Eval(instant), c.yesterday) << c.what;
    EXPECT_EQ(tomorrow->Eval(instant), c.tomorrow) << c.what;
    EXPECT_EQ(set->Eval(instant), c.set) << c.what;
    EXPECT_EQ(notSet->Eval(instant), !c.set) << c.what;
    EXPECT_EQ(todayOrYesterday->Eval(instant), c.todayOrYesterday) << c.what;
    EXPECT_EQ(todayOrYesterday->Clone()->Eval(instant), c.todayOrYesterday) << c.what;
  }
}

TEST_F(TimeConditionTest, TimeForTodayDateOtherwise) {
  TTimeFormatterBuilder builder(kDefaults);
  builder.When(TTimeCondition::IsToday(m_Clock))
      .AppendPattern("hh:mm")
      .Otherwise()
      .AppendPattern("dd/MM/yyyy")
      .EndWhen();
  const std::unique_ptr<TTimeFormatter> formatter = builder.ToFormatter();
  struct Case {
    TDateTime value;
    std::string expected;
  } cases[] = {
      {EncodeDateTime(2026, 3, 7, 14, 5, 0), "14:05"},
      {EncodeDateTime(2026, 3, 7, 0, 0, 0), "00:00"},
      {EncodeDateTime(2026, 3, 6, 23, 59, 0), "06/03/2026"},
      {EncodeDateTime(2026, 3, 8, 0, 1, 0), "08/03/2026"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatter->Format(c.value), c.expected) << c.expected;
  }

  // "Today" is read when formatting, not when building.
  m_Clock.AdvanceSeconds(SecsPerDay);
  // With the clock at 8 March 10:00, the 7th now takes the Otherwise branch and the 8th takes the
  // time branch.
  EXPECT_EQ(formatter->Format(EncodeDateTime(2026, 3, 7, 14, 5, 0)), "07/03/2026");
  EXPECT_EQ(formatter->Format(EncodeDateTime(2026, 3, 8, 0, 1, 0)), "00:01");
}

// Otherwise after WhenNot runs when the condition holds, so today's value gives "time".
TEST_F(TimeConditionTest, OtherwiseOfWhenNotIsTheWhenBranch) {
  TTimeFormatterBuilder builder(kDefaults);
  builder.WhenNot(TTimeCondition::IsToday(m_Clock))
      .Append("date")
      .Otherwise()
      .Append("time")
      .EndWhen();
  const std::unique_ptr<TTimeFormatter> formatter = builder.ToFormatter();
  EXPECT_EQ(formatter->Format(EncodeDateTime(2026, 3, 7, 9, 0, 0)), "time");
  EXPECT_EQ(formatter->Format(EncodeDateTime(2026, 3, 5, 9, 0, 0)), "date");
}

// The sections are evaluated one after another, and each writes when its own condition holds.
// Traced for 8 March 00:01: the value is set and is neither today nor yesterday, so the date
// section and then the time section write "08/03/2026 00:01". For 0.0 only the first section
// applies.
TEST_F(TimeConditionTest, SectionsHideUnsetValuesAndMarkRelativeDays) {
  TTimeFormatterBuilder builder(kDefaults);
  builder.WhenNot(TTimeCondition::IsSet())
      .Append("-")
      .EndWhen()
      .When(TTimeCondition::IsToday(m_Clock))
      .Append("(Today) ")
      .EndWhen()
      .When(TTimeCondition::IsYesterday(m_Clock))
      .Append("(Yesterday) ")
      .EndWhen()
      .WhenNot(TTimeCondition::IsToday(m_Clock)
                   ->OrElse(TTimeCondition::IsYesterday(m_Clock))
                   ->OrElse(TTimeCondition::IsNotSet()))
      .AppendPattern("dd/MM/yyyy ")
      .EndWhen()
      .When(TTimeCondition::IsSet())
      .AppendPattern("hh:mm")
      .EndWhen();
  const std::unique_ptr<TTimeFormatter> formatter = builder.ToFormatter();
  struct Case {
    TDateTime value;
    std::string expected;
  } cases[] = {
      {0.0, "-"},
      {EncodeDateTime(2026, 3, 7, 14, 5, 0), "(Today) 14:05"},
      {EncodeDateTime(2026, 3, 6, 8, 0, 0), "(Yesterday) 08:00"},
      {EncodeDateTime(2026, 3, 1, 9, 30, 0), "01/03/2026 09:30"},
      {EncodeDateTime(2026, 3, 8, 0, 1, 0), "08/03/2026 00:01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatter->Format(c.value), c.expected) << c.expected;
  }
}

TEST(TimeFormatterRegistryTest, RegisteredFormattersAreSharedCopies) {
  TTimeFormatterBuilder builder(kDefaults);
  builder.AppendISODate();
  // RegisterFormatter returns the stored formatter, and GetFormatter hands back the same address.
  // It is a copy, so the later " later" append does not reach it.
  const TTimeFormatter& registered = builder.RegisterFormatter("TempusTest.iso-date");
  builder.Append(" later");
  EXPECT_EQ(&TTimeFormatter::GetFormatter("TempusTest.iso-date"), &registered);
  EXPECT_EQ(registered.Format(kSaturdayAfternoon), "2026-03-07");
  // Names are exact.
  EXPECT_EQ(
      MessageOf<EInvalidOperation>([] { TTimeFormatter::GetFormatter("TempusTest.ISO-DATE"); }),
      "Undefined time formatter: TempusTest.ISO-DATE");
}

// Names are unique per thread and index, so no registration collides. The shared formatter is
// registered before any thread starts and is read by all of them.
TEST(TimeFormatterRegistryTest, ThreadsRegisterAndFormatAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kNamesPerThread = 25;
  TTimeFormatterBuilder(kDefaults).AppendISODateTime().RegisterFormatter("TempusTest.shared");
  std::vector<std::thread> threads;
  // One slot per thread, so the threads write no common counter.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop variable changes while the threads run.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kNamesPerThread; ++i) {
        const std::string name = "TempusTest.thread-" + std::to_string(t) + "-" + std::to_string(i);
        TTimeFormatterBuilder(kDefaults).Append(name).RegisterFormatter(name);
        if (TTimeFormatter::GetFormatter(name).Format(kSaturdayAfternoon) != name ||
            TTimeFormatter::GetFormatter("TempusTest.shared").Format(kSaturdayAfternoon) !=
                "2026-03-07T14:05:09") {
          ++failures[t];
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

// The system format texts are patterns, so the '/' in ShortDateFormat stays literal and ignores
// the '.' date separator; only AppendDateSeparator writes the separator. AMPM in the time formats
// writes TimePMString, giving "2:05 p.m.".
TEST(TimeFormatSettingsTest, SystemFormatsAndTextsComeFromTheSettings) {
  TTimeFormatSettings settings;
  settings.DateSeparator = '.';
  settings.ShortDateFormat = "M/d/yyyy";
  settings.LongDateFormat = "MMMM d, yyyy";
  settings.ShortTimeFormat = "h:mm AMPM";
  settings.LongTimeFormat = "h:mm:ss AMPM";
  settings.TimeAMString = "a.m.";
  settings.TimePMString = "p.m.";
  TTimeFormatterBuilder builder(settings);
  builder.AppendSystemShortDate()
      .Append("|")
      .AppendSystemLongDate()
      .Append("|")
      .AppendSystemShortTime()
      .Append("|")
      .AppendSystemLongTime()
      .Append("|")
      .AppendDateSeparator();
  EXPECT_EQ(builder.ToFormatter()->Format(kSaturdayAfternoon),
            "3/7/2026|March 7, 2026|2:05 p.m.|2:05:09 p.m.|.");

  // With both texts empty, the half day is written as "AM" and "PM", both by
  // AppendHalfdayOfDayText and by the pattern's AMPM.
  settings.TimeAMString.clear();
  settings.TimePMString.clear();
  TTimeFormatterBuilder unnamed(settings);
  unnamed.AppendHalfdayOfDayText().AppendPattern(" AMPM");
  EXPECT_EQ(unnamed.ToFormatter()->Format(EncodeDateTime(2026, 3, 7, 1, 0, 0)), "AM AM");
  EXPECT_EQ(unnamed.ToFormatter()->Format(kSaturdayAfternoon), "PM PM");
}

TEST(TimeFormatSettingsTest, NewBuildersTakeTheProcessSettings) {
  // System returns a copy, which is kept so the process settings can be restored before the
  // formatting checks.
  const TTimeFormatSettings saved = TTimeFormatSettings::System();
  EXPECT_EQ(saved.DateSeparator, '/');
  EXPECT_EQ(saved.TimeSeparator, ':');

  TTimeFormatSettings changed = saved;
  changed.DateSeparator = '-';
  changed.ShortTimeFormat = "h.mm";
  // Index 2 is March, because the month lists start at January.
  changed.Names.LongMonthNames[2] = "Marzo";
  TTimeFormatSettings::SetSystem(changed);
  // A builder made without settings copies the process settings when it is constructed, so
  // restoring them right away does not change what it formats.
  TTimeFormatterBuilder builder;
  builder.AppendDateSeparator().AppendSystemShortTime().Append(" ").AppendMonthOfYearText();
  TTimeFormatSettings::SetSystem(saved);

  EXPECT_EQ(builder.ToFormatter()->Format(kSaturdayAfternoon), "-14.05 Marzo");
  // A builder made after the restore gets '/' again.
  EXPECT_EQ(TTimeFormatterBuilder().AppendDateSeparator().ToFormatter()->Format(0.0), "/");
}

}  // namespace
