/*
 * Tests of the API's switch JSON, run through TJSONObject::Parse, ReadApiSwitch and ApiSwitchJson.
 * Every period and condition kind must serialize back to exactly the text it was read from.
 * Out-of-range load conditions must be refused with the member at fault named. A condition number
 * the API has no name for is shown as "unknown". "hibernate" is read only while sleep hibernates,
 * and date-times carry a UTC offset. Apart from the hibernate case, every call passes
 * sleepHibernates as false.
 */
#include "webapp/api/ApiSwitchJson.h"

#include <gtest/gtest.h>

#include "webapp/api/ApiError.h"
#include "webapp/api/ApiValues.h"

namespace {

// What the API writes is what it reads back: every period and condition.
TEST(ApiSwitchJsonTest, WhatIsWrittenReadsBackTheSame) {
  // Each text lists its members in the order ApiSwitchJson writes them, and each gives "id" as -1.
  // ReadApiSwitch ignores "id", so the id written back is the read switch's own. The check below
  // compares serialized strings, so another member order or another id would fail even though the
  // switch is the same.
  const char* const switches[] = {
      R"({"id":-1,"name":"A","action":"shutdown","paused":false,"period":{"kind":"always"},"condition":{"kind":"time","at":"07:05"}})",
      R"({"id":-1,"name":"B","action":"reboot","paused":true,"period":{"kind":"date","date":"2027-02-28"},"condition":{"kind":"process","process":"backup","running":false}})",
      R"({"id":-1,"name":"C","action":"sleep","paused":false,"period":{"kind":"days","days":["mon","wed","sun"]},"condition":{"kind":"idle","minutes":30,"user":"ana"}})",
      R"({"id":-1,"name":"D","action":"shutdown","paused":false,"period":{"kind":"range","from":"2026-12-01","to":"2026-12-31"},"condition":{"kind":"host","host":"nas.local","minutes":10}})",
      R"({"id":-1,"name":"E","action":"reboot","paused":false,"period":{"kind":"always"},"condition":{"kind":"battery","percent":15}})",
      R"({"id":-1,"name":"F","action":"reboot","paused":false,"period":{"kind":"always"},"condition":{"kind":"tweet","account":"me","text":"off"}})",
      R"({"id":-1,"name":"G","action":"sleep","paused":false,"period":{"kind":"always"},"condition":{"kind":"cpu","percent":10,"minutes":15}})",
      R"({"id":-1,"name":"H","action":"sleep","paused":false,"period":{"kind":"always"},"condition":{"kind":"network","kBps":50,"minutes":1440}})",
  };
  for (const char* text : switches) {
    TJSONObjectPtr json = TJSONObject::Parse(text);
    TProgrammedSwitchPtr read = ReadApiSwitch(*json, false);
    // The comparison is on the whole serialized text, so it also checks how numbers, booleans and
    // arrays such as the day list are written.
    EXPECT_EQ(ApiSwitchJson(*read, false)->Serialize(), text);
  }
}

// The load conditions' limits, with the member at fault named.
TEST(ApiSwitchJsonTest, LoadConditionsOutOfRangeAreRefused) {
  // Condition is only the JSON text of the "condition" member; Field is the m_Field the TApiError
  // must carry.
  const struct {
    const char* Condition;
    const char* Field;
  } cases[] = {
      {R"({"kind":"cpu","percent":0,"minutes":5})", "condition.percent"},
      {R"({"kind":"cpu","percent":101,"minutes":5})", "condition.percent"},
      {R"({"kind":"cpu","percent":10,"minutes":1441})", "condition.minutes"},
      {R"({"kind":"cpu","percent":10})", "condition.minutes"},
      {R"({"kind":"network","kBps":0,"minutes":5})", "condition.kBps"},
      {R"({"kind":"network","percent":10,"minutes":5})", "condition.kBps"},
      {R"({"kind":"network","kBps":10,"minutes":0})", "condition.minutes"},
      {R"({"kind":"unknown","number":9})", "condition.kind"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Condition);
    // Only "name", "action" and "condition" are given. Every case expects a condition member to be
    // named, so these expectations hold only while a body without "period" and "paused" is not
    // refused first.
    TJSONObjectPtr json = TJSONObject::Parse(std::string(R"({"name":"L","action":"shutdown",)") +
                                             R"("condition":)" + c.Condition + "}");
    try {
      ReadApiSwitch(*json, false);
      // ADD_FAILURE records the failure and lets the remaining cases run, where FAIL would return
      // from the test at the first case that is read.
      ADD_FAILURE() << "read";
    } catch (const TApiError& error) {
      EXPECT_EQ(error.m_Field, c.Field);
    }
  }
}

// A newer version's condition is shown by its number; the API cannot write one.
TEST(ApiSwitchJsonTest, AnUnknownConditionShowsItsNumber) {
  // LoadFromJSON reads the stored form, with numbers for action and condition, not the API form.
  // ApiSwitchJson has no name for condition 9, so it writes kind "unknown" with that number. The
  // refusal cases above show such a body is not read back.
  TProgrammedSwitch newer;
  newer.LoadFromJSON(
      *TJSONObject::Parse(R"({"id":3,"name":"N","action":1,"cond":{"condition":9,"gpuBelow":5}})"));
  EXPECT_EQ(ApiSwitchJson(newer, false)->GetValue("condition")->Serialize(),
            R"({"kind":"unknown","number":9})");
}

TEST(ApiSwitchJsonTest, SleepReadsAndWritesAsHibernateOnlyWhileSleepHibernates) {
  TJSONObjectPtr json = TJSONObject::Parse(
      R"({"name":"A","action":"hibernate","condition":{"kind":"battery","percent":5}})");
  // With sleepHibernates true, "hibernate" reads as actionSleep. With false, it is refused as an
  // unknown action, with the field "action".
  EXPECT_EQ(ReadApiSwitch(*json, true)->GetAction(), TSwitchActionType::actionSleep);
  try {
    ReadApiSwitch(*json, false);
    FAIL() << "hibernate while sleep sleeps";
  } catch (const TApiError& error) {
    EXPECT_EQ(error.m_Field, "action");
  }
  // Writing follows the same switch: actionSleep is named "hibernate" or "sleep" by the flag
  // alone.
  EXPECT_EQ(ApiActionName(TSwitchActionType::actionSleep, true), "hibernate");
  EXPECT_EQ(ApiActionName(TSwitchActionType::actionSleep, false), "sleep");
}

TEST(ApiSwitchJsonTest, DateTimesCarryTheOffsetOfTheirMoment) {
  // A date-time of the local clock, written back with that clock's offset:
  // ISO readers then find the same instant.
  const TDateTime summer = EncodeDateTime(2026, 7, 1, 12, 0, 0, 0);
  // Only the form is checked, because the offset depends on the time zone the test runs in. 25
  // characters are 19 for "YYYY-MM-DDTHH:MM:SS" and 6 for "+HH:MM".
  const std::string text = ApiDateTime(summer);
  ASSERT_EQ(text.size(), 25u) << text;
  EXPECT_EQ(text.substr(0, 19), "2026-07-01T12:00:00");
  EXPECT_TRUE(text[19] == '+' || text[19] == '-') << text;
  EXPECT_EQ(text[22], ':') << text;
}

}  // namespace
