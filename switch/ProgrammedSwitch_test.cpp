/*
 * Tests the programmed switch model: its defaults, its "switch-data" JSON form read through
 * LoadFromJSON and written through SaveToJSON, reading errors, how SwitchIsOn combines period and
 * condition, ownership in the setters, deep cloning and the debug text. Two helpers carry most
 * tests. Read parses text and loads a new switch with a clock that can be swapped out. JSONText
 * saves a switch into a new object and serializes it, so results are compared as exact text.
 */
#include "switch/ProgrammedSwitch.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/json/JSON.h"
#include "switch/SwitchTestSupport.h"

namespace {

// These are the instants that the "modified" and "activated" strings of kSwitchJSON must read back
// as; kModified also serves as the fixed now of the fake clock.
const TDateTime kModified = EncodeDateTime(2024, 1, 2, 19, 30, 0);
const TDateTime kActivated = EncodeDateTime(2024, 1, 3, 19, 30, 0);

// The element of "switch-data" with a weekday period and a time condition.
const char* const kSwitchJSON =
    R"({"id":4,"name":"Evening shutdown","action":1,"paused":false,"modified":"\t45293.8125",)"
    R"("activated":"\t45294.8125","version":3,"sync":true,)"
    R"("period":{"period":2,"startDate":"","endDate":"","days":"1,2,3,4,5"},)"
    R"("cond":{"condition":1,"hour":"19:30:00"}})";

// The clock only matters when "modified" is missing. A parse or load failure leaves as an
// exception, which ReadingFailures catches with ErrorOf.
std::unique_ptr<TProgrammedSwitch> Read(const std::string& text,
                                        const TClock& clock = TClock::System()) {
  auto programmedSwitch = std::make_unique<TProgrammedSwitch>();
  programmedSwitch->LoadFromJSON(*TJSONObject::Parse(text), clock);
  return programmedSwitch;
}

// Saves into an empty object, so the text holds only what SaveToJSON writes, in its own member
// order.
std::string JSONText(const TProgrammedSwitch& programmedSwitch) {
  TJSONObjectPtr object = TJSONObject::CreateObject();
  programmedSwitch.SaveToJSON(*object);
  return object->Serialize();
}

TEST(ProgrammedSwitchTest, NewSwitchDefaults) {
  TProgrammedSwitch programmedSwitch;
  EXPECT_EQ(programmedSwitch.GetId(), -1);
  EXPECT_EQ(programmedSwitch.GetName(), "");
  EXPECT_EQ(programmedSwitch.GetAction(), TSwitchActionType::actionReboot);
  EXPECT_EQ(programmedSwitch.GetPeriod().GetType(), TSwitchPeriodType::spAlways);
  EXPECT_EQ(programmedSwitch.GetCondition().GetType(), TSwitchConditionType::condNone);
  EXPECT_FALSE(programmedSwitch.IsPaused());
  EXPECT_FALSE(programmedSwitch.IsSynchronized());
  EXPECT_EQ(programmedSwitch.GetVersion(), 0);
  EXPECT_EQ(programmedSwitch.GetLastActivation(), 0);
}

TEST(ProgrammedSwitchTest, JSONFormRoundTrips) {
  std::unique_ptr<TProgrammedSwitch> programmedSwitch = Read(kSwitchJSON);
  EXPECT_EQ(programmedSwitch->GetId(), 4);
  EXPECT_EQ(programmedSwitch->GetName(), "Evening shutdown");
  EXPECT_EQ(programmedSwitch->GetAction(), TSwitchActionType::actionShutdown);
  EXPECT_EQ(programmedSwitch->GetModified(), kModified);
  EXPECT_EQ(programmedSwitch->GetLastActivation(), kActivated);
  EXPECT_EQ(programmedSwitch->GetVersion(), 3);
  EXPECT_TRUE(programmedSwitch->IsSynchronized());
  EXPECT_EQ(programmedSwitch->GetPeriod().GetType(), TSwitchPeriodType::spWeekdays);
  ASSERT_EQ(programmedSwitch->GetCondition().GetType(), TSwitchConditionType::condTime);
  EXPECT_EQ(static_cast<TSwitchConditionTime&>(programmedSwitch->GetCondition()).GetHour(),
            THour(19, 30, 0));
  // The texts must be exactly equal: the saved form has to keep kSwitchJSON's member order, number
  // formats and tab-prefixed date strings byte for byte.
  EXPECT_EQ(JSONText(*programmedSwitch), kSwitchJSON);
}

TEST(ProgrammedSwitchTest, MissingMembersTakeTheirDefaults) {
  // The fake clock stands still at kModified, so the value a missing "modified" takes is known.
  TFakeClock clock(kModified);
  // Only "action" is given, since ReadingFailures shows that a read fails without it.
  std::unique_ptr<TProgrammedSwitch> programmedSwitch = Read(R"({"action":3})", clock);
  EXPECT_EQ(programmedSwitch->GetId(), -1);
  EXPECT_EQ(programmedSwitch->GetName(), "");
  EXPECT_EQ(programmedSwitch->GetAction(), TSwitchActionType::actionSleep);
  EXPECT_FALSE(programmedSwitch->IsPaused());
  EXPECT_EQ(programmedSwitch->GetModified(), kModified) << "now, when missing";
  EXPECT_EQ(programmedSwitch->GetLastActivation(), 0);
  EXPECT_EQ(programmedSwitch->GetVersion(), 0);
  EXPECT_FALSE(programmedSwitch->IsSynchronized());
  EXPECT_EQ(programmedSwitch->GetPeriod().GetType(), TSwitchPeriodType::spAlways);
  // A default period still carries every day of the week, although its type is spAlways.
  EXPECT_EQ(programmedSwitch->GetPeriod().GetDaysOfWeek(), TDayOfWeekSet::AllDays());
  EXPECT_EQ(programmedSwitch->GetCondition().GetType(), TSwitchConditionType::condNone);
}

TEST(ProgrammedSwitchTest, ReadingFailures) {
  EXPECT_EQ(ErrorOf<JSONException>([] { Read(R"({"id":1,"name":"x"})"); }),
            "Missing value of type 'number' with key 'action'");
  EXPECT_EQ(ErrorOf([] { Read(R"({"action":4})"); }), "Undefined switch action: 4");
  // Once present, a "period" object must hold its "period" number; an empty object is not read as
  // the default.
  EXPECT_EQ(ErrorOf<JSONException>([] { Read(R"({"action":1,"period":{}})"); }),
            "Missing value of type 'number' with key 'period'");
  const std::string message = ErrorOf([] { Read(R"({"action":1,"cond":{"condition":-7}})"); });
  // rfind at position 0 checks only that the message starts with the prefix, leaving the rest
  // unchecked.
  EXPECT_EQ(message.rfind("Undefined Switch condition: ", 0), 0u) << message;
}

TEST(ProgrammedSwitchTest, SwitchIsOnEvaluatesTheConditionOnlyInsideThePeriod) {
  TProgrammedSwitch programmedSwitch;
  // The period covers the single day 2024-03-05, so the 6th lies outside it and the 5th inside.
  auto period = std::make_unique<TSwitchPeriod>();
  period->SetPeriod(TSwitchPeriodType::spSpecificDate);
  period->SetStartDate(EncodeDate(2024, 3, 5));
  programmedSwitch.SetPeriod(std::move(period));
  programmedSwitch.SetCondition(std::make_unique<TSwitchConditionPing>());

  int calls = 0;
  TSwitchCondition* evaluated = nullptr;
  // Records the calls and the object passed in, to prove that SwitchIsOn hands over the switch's
  // own condition.
  auto evaluate = [&](TSwitchCondition& condition) {
    ++calls;
    evaluated = &condition;
    // Evaluations change the state of the switch's own condition.
    static_cast<TSwitchConditionPing&>(condition).SetLastCheck(1.5);
    return true;
  };

  // Outside the period the result is false and the evaluator is never called.
  EXPECT_FALSE(programmedSwitch.SwitchIsOn(EncodeDateTime(2024, 3, 6, 10, 0, 0), evaluate));
  EXPECT_EQ(calls, 0);

  EXPECT_TRUE(programmedSwitch.SwitchIsOn(EncodeDateTime(2024, 3, 5, 10, 0, 0), evaluate));
  EXPECT_EQ(calls, 1);
  // The last-check value written through the evaluator is visible afterwards, so the stored
  // condition was changed in place.
  EXPECT_EQ(evaluated, &programmedSwitch.GetCondition());
  EXPECT_EQ(static_cast<TSwitchConditionPing&>(programmedSwitch.GetCondition()).GetLastCheck(),
            1.5);

  EXPECT_FALSE(programmedSwitch.SwitchIsOn(EncodeDateTime(2024, 3, 5, 10, 0, 0),
                                           [](TSwitchCondition&) { return false; }));
}

TEST(ProgrammedSwitchTest, SettersTakeOwnershipAndNeverLeaveNone) {
  TProgrammedSwitch programmedSwitch;
  programmedSwitch.SetCondition(std::make_unique<TSwitchConditionBattery>());
  EXPECT_EQ(programmedSwitch.GetCondition().GetType(), TSwitchConditionType::condBattery);
  // A null condition is replaced by a none condition, so GetCondition still has an object to
  // return; a null period likewise falls back to spAlways.
  programmedSwitch.SetCondition(nullptr);
  EXPECT_EQ(programmedSwitch.GetCondition().GetType(), TSwitchConditionType::condNone);

  auto period = std::make_unique<TSwitchPeriod>();
  period->SetPeriod(TSwitchPeriodType::spDatePeriod);
  programmedSwitch.SetPeriod(std::move(period));
  EXPECT_EQ(programmedSwitch.GetPeriod().GetType(), TSwitchPeriodType::spDatePeriod);
  programmedSwitch.SetPeriod(nullptr);
  EXPECT_EQ(programmedSwitch.GetPeriod().GetType(), TSwitchPeriodType::spAlways);
}

TEST(ProgrammedSwitchTest, CloneIsDeep) {
  std::unique_ptr<TProgrammedSwitch> original = Read(kSwitchJSON);
  // Paused is set after reading, so the clone is checked for a value that differs from the
  // default.
  original->SetPaused(true);
  const std::string originalJSON = JSONText(*original);
  std::unique_ptr<TProgrammedSwitch> copy = CloneAs(*original);
  EXPECT_EQ(JSONText(*copy), originalJSON);
  EXPECT_TRUE(copy->IsPaused());

  // Changing the copy's period, condition and plain fields must leave the original's text as it
  // was, which holds only if period and condition are copied rather than shared.
  copy->GetPeriod().SetPeriod(TSwitchPeriodType::spAlways);
  static_cast<TSwitchConditionTime&>(copy->GetCondition()).SetHour(THour(1, 0, 0));
  copy->SetPaused(false);
  copy->SetVersion(9);
  copy->SetLastActivation(0);
  EXPECT_EQ(JSONText(*original), originalJSON);
}

TEST(ProgrammedSwitchTest, DebugText) {
  std::unique_ptr<TProgrammedSwitch> programmedSwitch = Read(kSwitchJSON);
  // WithoutAddresses turns each object address into ADDR, so the expected text does not depend on
  // allocation; the nested Period and Condition texts carry their own addresses.
  EXPECT_EQ(WithoutAddresses(programmedSwitch->ToString()),
            "Switch@ADDR[Id=4, Name=Evening shutdown, Sync=On, Action=shutdown, "
            "Period=Period@ADDR[Type: Days of week, Days: Monday, Tuesday, Wednesday, Thursday, "
            "Friday, ], Condition=Condition@ADDR[Time=19:30:00], Version=3, "
            "Modified=2024-01-02T19:30:00, LastActivation=2024-01-03T19:30:00]");
  // The first address must still be the switch object's own, right after "Switch@".
  EXPECT_EQ(programmedSwitch->ToString().find("Switch@" + ObjectAddress(programmedSwitch.get())),
            0u);

  TProgrammedSwitch fresh;
  // Modified is set so the text does not depend on when the switch was made.
  fresh.SetModified(kModified);
  EXPECT_EQ(WithoutAddresses(fresh.ToString()),
            "Switch@ADDR[Id=-1, Name=, Sync=Off, Action=reboot, Period=Period@ADDR[Type: Always, "
            "], Condition=Condition@ADDR[None], Version=0, Modified=2024-01-02T19:30:00]")
      << "no LastActivation before the first activation";
}

}  // namespace
