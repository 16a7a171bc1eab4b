/*
 * Checks NextDue on switches built in code, under the Berlin time zone so that local times cross
 * the 2026 clock changes. Time-of-day switches are checked against a table of now, last activation
 * and period; then pauses and switches without action; then idle, ping and load conditions, whose
 * minutes so far come from lambdas that also record what they were asked. Expected date-times are
 * ISO text, "" standing for 0.
 */
#include "switch/NextDue.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "foundation/misc/MiscUtils.h"
#include "switch/ProgrammedSwitch.h"
#include "tests/support/ScopedTimeZone.h"

namespace {

// Dates and times of the cases are local time in Berlin: summer time began
// on 2026-03-29 (02:00 became 03:00) and ended on 2026-10-25 (03:00 became
// 02:00 again). 2026-12-14 is a Monday.
class NextDueTest : public ::testing::Test {
 private:
  // Sets the local zone for each test, so the clock changes named above fall on the cases' dates.
  TScopedTimeZone m_Zone{"Europe/Berlin"};
};

TDateTime At(const char* text) {
  return ParseISODateTime(text);
}

// Maps 0 to "", so an expired result compares equal to a case's empty due time.
std::string Text(TDateTime value) {
  return value == 0 ? "" : FormatISODateTime(value);
}

// An empty start or end leaves that date unset; days apply only to spWeekdays. With Monday
// 2026-12-14, the cases show "3,5" reaching Wednesday the 16th, "1" the next Monday and "7" a
// Sunday.
TSwitchPeriod Period(TSwitchPeriodType type, const char* start = "", const char* end = "",
                     const char* days = "") {
  TSwitchPeriod period;
  period.SetPeriod(type);
  if (*start) {
    period.SetStartDate(At(start));
  }
  if (*end) {
    period.SetEndDate(At(end));
  }
  if (type == TSwitchPeriodType::spWeekdays) {
    period.SetDaysOfWeek(TDayOfWeekSet::FromText(days));
  }
  return period;
}

// Shutdown as action, since actionNone makes NextDue report expired before looking at the
// condition.
TProgrammedSwitchPtr NewSwitch(std::unique_ptr<TSwitchCondition> condition,
                               const TSwitchPeriod& period) {
  auto programmedSwitch = std::make_unique<TProgrammedSwitch>();
  programmedSwitch->SetAction(TSwitchActionType::actionShutdown);
  programmedSwitch->SetCondition(std::move(condition));
  programmedSwitch->SetPeriod(std::make_unique<TSwitchPeriod>(period));
  return programmedSwitch;
}

TProgrammedSwitchPtr TimeSwitch(const char* hour, const TSwitchPeriod& period) {
  auto condition = std::make_unique<TSwitchConditionTime>();
  condition->SetHour(THour::Parse(hour));
  return NewSwitch(std::move(condition), period);
}

// At 22:31 the 22:30 window has not ended, so it is due unless the last activation falls in it; at
// 22:32 it has, and tomorrow's is next. A date or range starting later is looked at from its
// start, so 2027-06-01 is found far beyond the days looked ahead. On Sunday 03-29 02:30 does not
// exist, so the Sunday-only switch is due the next Sunday, eight days after now.
TEST_F(NextDueTest, TimeOfDayIsItsNextLocalDateAndTimeWithinThePeriod) {
  const TSwitchPeriod always = Period(TSwitchPeriodType::spAlways);
  const struct {
    const char* m_Case;
    const char* m_Hour;
    TSwitchPeriod m_Period;
    const char* m_Now;
    const char* m_Acted;  // last activation, "" for never
    const char* m_Due;    // "" for expired
  } cases[] = {
      {"later today", "22:30:00", always, "2026-12-14T10:00:00", "", "2026-12-14T22:30:00"},
      {"in its window, not acted yet", "22:30:00", always, "2026-12-14T22:31:00", "",
       "2026-12-14T22:30:00"},
      {"acted in this window", "22:30:00", always, "2026-12-14T22:31:00", "2026-12-14T22:30:05",
       "2026-12-15T22:30:00"},
      {"acted yesterday", "22:30:00", always, "2026-12-14T10:00:00", "2026-12-13T22:30:05",
       "2026-12-14T22:30:00"},
      {"window over", "22:30:00", always, "2026-12-14T22:32:00", "", "2026-12-15T22:30:00"},
      {"the next of its days", "22:30:00", Period(TSwitchPeriodType::spWeekdays, "", "", "3,5"),
       "2026-12-14T10:00:00", "", "2026-12-16T22:30:00"},
      {"its one day, a week later", "22:30:00", Period(TSwitchPeriodType::spWeekdays, "", "", "1"),
       "2026-12-14T23:00:00", "", "2026-12-21T22:30:00"},
      {"no day at all", "22:30:00", Period(TSwitchPeriodType::spWeekdays, "", "", ""),
       "2026-12-14T10:00:00", "", ""},
      {"its date to come", "07:00:00", Period(TSwitchPeriodType::spSpecificDate, "2026-12-20"),
       "2026-12-14T10:00:00", "", "2026-12-20T07:00:00"},
      {"its date far ahead", "07:00:00", Period(TSwitchPeriodType::spSpecificDate, "2027-06-01"),
       "2026-12-14T10:00:00", "", "2027-06-01T07:00:00"},
      {"its date is over", "07:00:00", Period(TSwitchPeriodType::spSpecificDate, "2026-12-14"),
       "2026-12-14T10:00:00", "", ""},
      {"last day of its range", "22:30:00",
       Period(TSwitchPeriodType::spDatePeriod, "2026-12-10", "2026-12-14"), "2026-12-14T10:00:00",
       "", "2026-12-14T22:30:00"},
      {"its range is over", "22:30:00",
       Period(TSwitchPeriodType::spDatePeriod, "2026-12-10", "2026-12-14"), "2026-12-14T23:00:00",
       "", ""},
      {"its range begins later", "06:00:00", Period(TSwitchPeriodType::spDatePeriod, "2027-02-01"),
       "2026-12-14T10:00:00", "", "2027-02-01T06:00:00"},
      {"a range without dates", "06:00:00", Period(TSwitchPeriodType::spDatePeriod),
       "2026-12-14T10:00:00", "", "2026-12-15T06:00:00"},
      {"spring forward skips its hour", "02:30:00", always, "2026-03-28T12:00:00", "",
       "2026-03-30T02:30:00"},
      {"spring forward leaves the hour before", "01:30:00", always, "2026-03-28T12:00:00", "",
       "2026-03-29T01:30:00"},
      {"spring forward on its one day", "02:30:00",
       Period(TSwitchPeriodType::spWeekdays, "", "", "7"), "2026-03-28T12:00:00", "",
       "2026-04-05T02:30:00"},
      {"fall back repeats its hour: it acts at the first", "02:30:00", always,
       "2026-10-24T12:00:00", "", "2026-10-25T02:30:00"},
      {"fall back: acted at the first, not again at the second", "02:30:00", always,
       "2026-10-25T02:31:00", "2026-10-25T02:30:04", "2026-10-26T02:30:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_Case);
    const TProgrammedSwitchPtr programmedSwitch = TimeSwitch(c.m_Hour, c.m_Period);
    if (*c.m_Acted) {
      programmedSwitch->SetLastActivation(At(c.m_Acted));
    }
    // No pause and no idle callback: only the time of day and the period decide.
    const TNextDue next = NextDue(*programmedSwitch, At(c.m_Now), 0, nullptr);
    EXPECT_EQ(next.m_Kind, *c.m_Due ? TNextDueKind::ndAt : TNextDueKind::ndExpired);
    EXPECT_EQ(Text(next.m_At), c.m_Due);
    EXPECT_EQ(next.m_PausedUntil, 0);
  }
}

TEST_F(NextDueTest, PausesAndSwitchesWithoutAction) {
  // Five minutes before the 22:30 window. A pause end after now replaces now as the earliest time:
  // 22:40 is past the window, 22:31 still inside it.
  const TDateTime now = At("2026-12-14T22:25:00");
  const TProgrammedSwitchPtr programmedSwitch =
      TimeSwitch("22:30:00", Period(TSwitchPeriodType::spAlways));
  TProgrammedSwitch& timeSwitch = *programmedSwitch;

  // The pause after an activation lasts past today's window: tomorrow.
  TNextDue next = NextDue(timeSwitch, now, At("2026-12-14T22:40:00"), nullptr);
  EXPECT_EQ(next.m_Kind, TNextDueKind::ndAt);
  EXPECT_EQ(Text(next.m_At), "2026-12-15T22:30:00");
  EXPECT_EQ(Text(next.m_PausedUntil), "2026-12-14T22:40:00");
  // A pause that ends within the window leaves it.
  next = NextDue(timeSwitch, now, At("2026-12-14T22:31:00"), nullptr);
  EXPECT_EQ(Text(next.m_At), "2026-12-14T22:30:00");
  // A pause that is over is none.
  next = NextDue(timeSwitch, now, At("2026-12-14T22:00:00"), nullptr);
  // A pause end before now is reported as 0.
  EXPECT_EQ(next.m_PausedUntil, 0);

  // The action is checked before the pause, and both return before the condition is looked at.
  timeSwitch.SetPaused(true);
  EXPECT_EQ(NextDue(timeSwitch, now, 0, nullptr).m_Kind, TNextDueKind::ndPaused);
  timeSwitch.SetPaused(false);
  timeSwitch.SetAction(TSwitchActionType::actionNone);
  EXPECT_EQ(NextDue(timeSwitch, now, 0, nullptr).m_Kind, TNextDueKind::ndExpired);
}

TEST_F(NextDueTest, OtherConditionsWaitAndSayHowFarTheyHold) {
  const TDateTime now = At("2026-12-14T10:03:30");
  auto idleSwitch = [](const TSwitchPeriod& period, const char* user) {
    auto idle = std::make_unique<TSwitchConditionIdle>();
    idle->SetIdleTimeMin(30);
    idle->SetIdleUser(user);
    return NewSwitch(std::move(idle), period);
  };
  std::string askedFor = "(not asked)";
  auto idleMinutes = [&](std::optional<int64_t> minutes) -> TIdleMinutes {
    return [&askedFor, minutes](const std::string& user) {
      askedFor = user;
      return minutes;
    };
  };
  const TSwitchPeriod always = Period(TSwitchPeriodType::spAlways);

  // Twelve idle minutes pass through; the user is handed on as given, "" included. Zero minutes
  // give -1 just as none or a missing callback do: only a positive count means the condition
  // partly holds.
  TNextDue next = NextDue(*idleSwitch(always, "ana"), now, 0, idleMinutes(12));
  EXPECT_EQ(next, (TNextDue{TNextDueKind::ndWhen, 0, 0, 12}));
  EXPECT_EQ(askedFor, "ana");
  next = NextDue(*idleSwitch(always, ""), now, 0, idleMinutes(0));
  EXPECT_EQ(next, (TNextDue{TNextDueKind::ndWhen, 0, 0, -1}));
  EXPECT_EQ(askedFor, "");
  EXPECT_EQ(NextDue(*idleSwitch(always, ""), now, 0, idleMinutes(std::nullopt)).m_MinutesSoFar, -1);
  EXPECT_EQ(NextDue(*idleSwitch(always, ""), now, 0, nullptr).m_MinutesSoFar, -1);

  // Not today: from the first day of the period, nothing asked.
  askedFor = "(not asked)";
  // Wednesday is after today, so m_At is set and the callback is not called: minutes so far are
  // only asked for today.
  next = NextDue(*idleSwitch(Period(TSwitchPeriodType::spWeekdays, "", "", "3"), ""), now, 0,
                 idleMinutes(12));
  EXPECT_EQ(next, (TNextDue{TNextDueKind::ndWhen, At("2026-12-16"), 0, -1}));
  EXPECT_EQ(askedFor, "(not asked)");
  // The range ended yesterday, so no day within the days looked ahead is in it: expired.
  next =
      NextDue(*idleSwitch(Period(TSwitchPeriodType::spDatePeriod, "2026-01-01", "2026-12-13"), ""),
              now, 0, idleMinutes(12));
  EXPECT_EQ(next.m_Kind, TNextDueKind::ndExpired);

  // A host unreachable since its last answer, as the last probe found.
  const struct {
    const char* m_LastOk;
    const char* m_LastCheck;
    int64_t m_Minutes;
  } pings[] = {
      {"2026-12-14T10:00:00", "2026-12-14T10:03:00", 3},
      {"2026-12-14T10:03:00", "2026-12-14T10:03:00", -1},  // it answered
      {"", "", -1},                                        // not probed yet
  };
  // Now is 10:03:30: a last answer at 10:00 gives 3.5 minutes, truncated to 3. A check at the same
  // instant as the answer means it answered, -1, as does no answer at all (0).
  for (const auto& p : pings) {
    SCOPED_TRACE(p.m_LastCheck);
    auto ping = std::make_unique<TSwitchConditionPing>();
    ping->SetPingTimeMin(5);
    ping->SetHost("192.0.2.1");
    if (*p.m_LastOk) {
      ping->SetLastOk(At(p.m_LastOk));
    }
    if (*p.m_LastCheck) {
      ping->SetLastCheck(At(p.m_LastCheck));
    }
    const TProgrammedSwitchPtr pingSwitch =
        NewSwitch(std::move(ping), Period(TSwitchPeriodType::spAlways));
    EXPECT_EQ(NextDue(*pingSwitch, now, 0, nullptr),
              (TNextDue{TNextDueKind::ndWhen, 0, 0, p.m_Minutes}));
  }

  // A load below its limit for some minutes, as the readings found.
  const struct {
    TSwitchConditionType m_Type;
    std::optional<int64_t> m_Below;
    int64_t m_Minutes;
  } loads[] = {
      {TSwitchConditionType::condCpuLoad, 4, 4},
      {TSwitchConditionType::condNetLoad, 0, 0},
      {TSwitchConditionType::condCpuLoad, std::nullopt, -1},
  };
  // Unlike idle, zero load minutes stay 0, and only none becomes -1. The callback gets the
  // switch's own condition object; without one, the default nullptr, the minutes are -1.
  for (const auto& l : loads) {
    auto load = std::make_unique<TSwitchConditionLoad>(l.m_Type);
    load->SetBelow(25);
    const TProgrammedSwitchPtr loadSwitch =
        NewSwitch(std::move(load), Period(TSwitchPeriodType::spAlways));
    const TSwitchConditionLoad* asked = nullptr;
    const TLoadMinutes loadMinutes = [&](const TSwitchConditionLoad& condition) {
      asked = &condition;
      return l.m_Below;
    };
    EXPECT_EQ(NextDue(*loadSwitch, now, 0, nullptr, loadMinutes),
              (TNextDue{TNextDueKind::ndWhen, 0, 0, l.m_Minutes}));
    EXPECT_EQ(asked, &loadSwitch->GetCondition());
    EXPECT_EQ(NextDue(*loadSwitch, now, 0, nullptr).m_MinutesSoFar, -1);
  }
}

}  // namespace
