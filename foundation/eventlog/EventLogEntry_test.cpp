/*
 * Unit tests for TEventLogEntry and TEventLogEntryParam. They cover the exact JSON lines
 * SaveToJSON writes, LoadFromJSON round trips and rejections, Param access, placeholder filling in
 * FormatText, deep cloning, and ToString text. MakeEntry builds entries with the fixed timestamp
 * kNoon, and LineOf serializes an entry so expected lines can be compared as whole strings.
 * Expected date texts such as "02/03/2024 08:05:09" assume the system short date comes out
 * day/month/year.
 */
#include "foundation/eventlog/EventLogEntry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::MatchesRegex;

// Fixed instants, so the serialized ts values and date texts in the expectations do not change
// from run to run.
const TDateTime kNoon = EncodeDateTime(2024, 6, 10, 12, 0, 0);
const TDateTime kMorning = EncodeDateTime(2024, 3, 2, 8, 5, 9);

// Every entry gets category lcApp and timestamp kNoon; only the id and severity vary.
TEventLogEntry MakeEntry(const std::string& id = "log-event.save.switch",
                         TLogSeverityLevel severity = TLogSeverityLevel::slNormal) {
  return TEventLogEntry(id, severity, TLogCategory::lcApp, kNoon);
}

std::string LineOf(const TEventLogEntry& entry) {
  // Serialize output is compared character for character, so key order and escaping are part of
  // these expectations.
  return entry.SaveToJSON()->Serialize();
}

TEST(EventLogEntryTest, LineWithoutParametersLeavesOutPa) {
  // Without parameters the line has no "pa" key; slWarning is stored as ordinal 1.
  const TEventLogEntry entry = MakeEntry("log-event.started", TLogSeverityLevel::slWarning);
  EXPECT_EQ(LineOf(entry),
            "{\"id\":\"log-event.started\",\"ts\":\"\\t45453.5\",\"ct\":0,\"sv\":1}");
}

TEST(EventLogEntryTest, LineWritesEachParameterInItsOwnType) {
  TEventLogEntry entry = MakeEntry("log-event.user.cancel.switch", TLogSeverityLevel::slError);
  // The const char* overload, the TDateTime overload and the integer template are chained. The
  // line shows the quotes escaped, the date-time written in the same form as "ts", and -42 as a
  // plain number.
  entry.AddParam("Night \"off\"").AddParam(EncodeDateTime(2024, 6, 10, 6, 0, 0)).AddParam(-42);
  EXPECT_EQ(LineOf(entry),
            "{\"id\":\"log-event.user.cancel.switch\",\"ts\":\"\\t45453.5\",\"ct\":0,\"sv\":2,"
            "\"pa\":[\"Night \\\"off\\\"\",\"\\t45453.25\",-42]}");
}

TEST(EventLogEntryTest, SeverityOrdinalsAreStored) {
  // Ordinal and name per severity. These ordinals are what event.log stores, so reordering the
  // enum would change every stored line.
  const struct {
    TLogSeverityLevel severity;
    int64_t ordinal;
    const char* name;
  } cases[] = {{TLogSeverityLevel::slNormal, 0, "slNormal"},
               {TLogSeverityLevel::slWarning, 1, "slWarning"},
               {TLogSeverityLevel::slError, 2, "slError"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MakeEntry("x", c.severity).SaveToJSON()->GetValueNumber("sv"), c.ordinal);
    EXPECT_EQ(LogSeverityName(c.severity), c.name);
  }
  EXPECT_EQ(LogCategoryName(TLogCategory::lcApp), "lcApp");
}

TEST(EventLogEntryTest, LoadFromJSONReadsWhatSaveToJSONWrote) {
  TEventLogEntry original = MakeEntry("log-event.sync.peer.found", TLogSeverityLevel::slWarning);
  original.AddParam("pc-2").AddParam(kMorning).AddParam(int64_t{1} << 40);

  // The target starts with a different id and a "stale" parameter. After loading it has exactly
  // three, which shows parameters are replaced, not appended.
  TEventLogEntry loaded = MakeEntry("other");
  loaded.AddParam("stale");
  loaded.LoadFromJSON(*TJSONObject::Parse(LineOf(original)));

  EXPECT_EQ(loaded.MessageId(), "log-event.sync.peer.found");
  EXPECT_DOUBLE_EQ(loaded.Timestamp(), kNoon);
  EXPECT_EQ(loaded.Severity(), TLogSeverityLevel::slWarning);
  EXPECT_EQ(loaded.Category(), TLogCategory::lcApp);
  ASSERT_EQ(loaded.ParamsCount(), 3);
  EXPECT_EQ(LineOf(loaded), LineOf(original));
}

TEST(EventLogEntryTest, LoadFromJSONSkipsParametersOfOtherTypes) {
  TEventLogEntry entry = MakeEntry();
  // true, null, an object and an array are skipped. "s" and 7 remain, and FormatText("{2}") giving
  // "7" shows the number kept its place after the string.
  entry.LoadFromJSON(*TJSONObject::Parse(
      R"({"id":"a","ts":"\t45000","ct":0,"sv":0,"pa":[true,"s",null,{"x":1},[2],7]})"));
  ASSERT_EQ(entry.ParamsCount(), 2);
  EXPECT_EQ(entry.Param(0), "s");
  EXPECT_EQ(entry.FormatText("{2}"), "7");
}

TEST(EventLogEntryTest, LoadFromJSONIgnoresValuesThatAreNotObjects) {
  TEventLogEntry entry = MakeEntry("kept");
  // None of these raise, and the id stays "kept" after all four.
  for (const char* text : {"[1,2]", "\"id\"", "12", "null"}) {
    entry.LoadFromJSON(*TJSONObject::Parse(text));
  }
  EXPECT_EQ(entry.MessageId(), "kept");
}

TEST(EventLogEntryTest, LoadFromJSONRejectsMissingOrInvalidKeysAndKeepsTheEntry) {
  const struct {
    const char* description;
    const char* json;
  } cases[] = {
      {"no id", R"({"ts":"\t45000","ct":0,"sv":0})"},
      {"no ts", R"({"id":"a","ct":0,"sv":0})"},
      {"no ct", R"({"id":"a","ts":"\t45000","sv":0})"},
      {"no sv", R"({"id":"a","ts":"\t45000","ct":0})"},
      {"id not a string", R"({"id":5,"ts":"\t45000","ct":0,"sv":0})"},
      {"ts not a date-time", R"({"id":"a","ts":45000,"ct":0,"sv":0})"},
      {"unknown severity", R"({"id":"a","ts":"\t45000","ct":0,"sv":3})"},
      {"negative severity", R"({"id":"a","ts":"\t45000","ct":0,"sv":-1})"},
      {"unknown category", R"({"id":"a","ts":"\t45000","ct":1,"sv":0})"},
  };
  // Each case raises JSONException, and the entry keeps its id and its single parameter, so a
  // failed load changes nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    TEventLogEntry entry = MakeEntry("kept");
    entry.AddParam("p");
    EXPECT_THROW(entry.LoadFromJSON(*TJSONObject::Parse(c.json)), JSONException);
    EXPECT_EQ(entry.MessageId(), "kept");
    EXPECT_EQ(entry.ParamsCount(), 1);
  }
}

TEST(EventLogEntryTest, ParamGivesStringValuesOnly) {
  TEventLogEntry entry = MakeEntry();
  // The date-time and integer parameters answer "" from Param; indexes 3 and -1 raise EListError.
  entry.AddParam(std::string("name")).AddParam(kMorning).AddParam(5);
  EXPECT_EQ(entry.ParamsCount(), 3);
  EXPECT_EQ(entry.Param(0), "name");
  EXPECT_EQ(entry.Param(1), "");
  EXPECT_EQ(entry.Param(2), "");
  EXPECT_THROW(entry.Param(3), EListError);
  EXPECT_THROW(entry.Param(-1), EListError);
}

TEST(EventLogEntryTest, FormatTextReplacesEveryPlaceholderOfAParameter) {
  TEventLogEntry entry = MakeEntry();
  entry.AddParam("Night").AddParam(kMorning);
  // {1} is replaced both times, and {3} stays because only two parameters exist.
  EXPECT_EQ(entry.FormatText("{1} at {2}, again {1}; {3} stays"),
            "Night at 02/03/2024 08:05:09, again Night; {3} stays");
}

TEST(EventLogEntryTest, FormatTextWritesDateTimesInTheReadersNotation) {
  TEventLogEntry entry = MakeEntry();
  entry.AddParam("Night").AddParam(kMorning).AddParam(7);
  // The custom converter is used only for date-time parameters; the integer parameter 7 still
  // prints in decimal.
  const TDateTimeText reader = [](TDateTime value) {
    return "<" + std::to_string(static_cast<int64_t>(value)) + ">";
  };
  EXPECT_EQ(entry.FormatText("{1} at {2}, #{3}", reader),
            "Night at <" + std::to_string(static_cast<int64_t>(kMorning)) + ">, #7");
}

TEST(EventLogEntryTest, FormatTextCases) {
  TEventLogEntry entry = MakeEntry();
  // Ten parameters in all: "{2}", -7, then 3 through 10. So {10} is valid and {11} is out of
  // range.
  entry.AddParam("{2}").AddParam(int64_t{-7});
  for (int i = 3; i <= 10; ++i) {
    entry.AddParam(i);
  }
  const struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"no placeholders", "no placeholders"},
      {"{1}/{2}", "{2}/-7"},  // parameter texts are not expanded again
      {"{10}", "10"},
      {"{0} {11} {} {x} { 1} {01}", "{0} {11} {} {x} { 1} {2}"},
      {"{{1}}", "{{2}}"},
      {"open {1", "open {1"},
      {"{99999999999}", "{99999999999}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(entry.FormatText(c.pattern), c.expected);
  }
}

TEST(EventLogEntryTest, CloneIsDeep) {
  TEventLogEntry original = MakeEntry("log-event.task.cancel", TLogSeverityLevel::slError);
  original.AddParam("task").AddParam(kMorning);
  // Adding a parameter to the original after cloning leaves the copy at two.
  std::unique_ptr<TEventLogEntry> copy = CloneAs(original);
  original.AddParam(3);
  EXPECT_TRUE(original.IsClonable());
  EXPECT_EQ(copy->ParamsCount(), 2);
  EXPECT_EQ(copy->Severity(), TLogSeverityLevel::slError);
  EXPECT_EQ(LineOf(*copy),
            "{\"id\":\"log-event.task.cancel\",\"ts\":\"\\t45453.5\",\"ct\":0,\"sv\":2,"
            "\"pa\":[\"task\",\"\\t45353.3369097222\"]}");
}

TEST(EventLogEntryTest, ParamCloneKeepsTypeAndValue) {
  const TEventLogEntryParam original(kMorning);
  // The copy keeps the date-time type and value and is a separate object.
  std::unique_ptr<TEventLogEntryParam> copy = CloneAs(original);
  EXPECT_EQ(copy->Type(), TEventLogEntryParamType::lepDateTime);
  EXPECT_DOUBLE_EQ(copy->DateTimeValue(), kMorning);
  EXPECT_NE(copy.get(), &original);
}

TEST(EventLogEntryTest, ToStringShowsFieldsAndParameters) {
  TEventLogEntry entry = MakeEntry("log-event.save.switch", TLogSeverityLevel::slWarning);
  entry.AddParam("Night").AddParam(12);
  // The hex part matches whatever suffix the base TEntityObject text carries. Note the comma after
  // the last parameter.
  EXPECT_THAT(entry.ToString(),
              MatchesRegex("TEventLogEntry@[0-9A-F]+\\[message=log-event.save.switch "
                           ",time=10/06/2024 12:00:00 ,category=lcApp ,severity=slWarning "
                           ",params=\\(TEventLogEntryParam@[0-9A-F]+\\[value=Night\\],"
                           "TEventLogEntryParam@[0-9A-F]+\\[value=12\\],\\)\\]"));
  EXPECT_THAT(TEventLogEntryParam(kMorning).ToString(),
              MatchesRegex("TEventLogEntryParam@[0-9A-F]+\\[value=02/03/2024 08:05:09\\]"));
}

}  // namespace
