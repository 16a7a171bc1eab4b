#include "switch/NextDue.h"

#include "switch/ProgrammedSwitch.h"

namespace {

constexpr int64_t kDayMilliseconds = 24 * 60 * 60 * 1000;
// Two weeks and a day: a weekly time of day whose hour a clock change skips
// acts a week later.
constexpr int kDaysLookedAhead = 15;

// Whether the wall clock shows this local date-time on its day: the hour a
// spring-forward change skips does not exist.
bool LocalTimeExists(TDateTime local) {
  return MillisecondsBetween(local, DateTimeFromTimePoint(TimePointFromDateTime(local))) == 0;
}

// The first day from today on (midnight) from which the period's days are
// looked for: a date or range starting later starts there.
TDateTime FirstDayToLookAt(const TSwitchPeriod& period, TDateTime today) {
  const bool hasStart = period.GetType() == TSwitchPeriodType::spSpecificDate ||
                        period.GetType() == TSwitchPeriodType::spDatePeriod;
  return hasStart && period.GetStartDate() > today ? period.GetStartDate() : today;
}

std::optional<TDateTime> FirstDayInPeriod(const TSwitchPeriod& period, TDateTime today) {
  TDateTime day = FirstDayToLookAt(period, today);
  for (int i = 0; i < kDaysLookedAhead; ++i, day = IncMilliseconds(day, kDayMilliseconds)) {
    if (period.IsInPeriod(day)) {
      return day;
    }
  }
  return std::nullopt;
}

// The next due time of a time of day whose window is not over at earliest
// and in which the switch has not acted yet.
std::optional<TDateTime> NextTimeOfDay(const TProgrammedSwitch& programmedSwitch,
                                       TDateTime earliest) {
  const auto& time = static_cast<const TSwitchConditionTime&>(programmedSwitch.GetCondition());
  const TSwitchPeriod& period = programmedSwitch.GetPeriod();
  const TDateTime acted = programmedSwitch.GetLastActivation();
  TDateTime day = FirstDayToLookAt(period, DateOf(earliest));
  for (int i = 0; i < kDaysLookedAhead; ++i, day = IncMilliseconds(day, kDayMilliseconds)) {
    const TDateTime due = time.DueOn(day);
    const TDateTime windowEnd = IncMilliseconds(due, TSwitchConditionTime::kWindowMinutes * 60'000);
    const bool actedInWindow = acted != 0 && time.WindowHolding(acted) == due;
    if (period.IsInPeriod(due) && MillisecondsBetween(earliest, windowEnd) > 0 && !actedInWindow &&
        LocalTimeExists(due)) {
      return due;
    }
  }
  return std::nullopt;
}

// For how long an idle, ping or load condition has held so far, -1 when it does not.
int64_t MinutesSoFar(const TSwitchCondition& condition, TDateTime now,
                     const TIdleMinutes& idleMinutes, const TLoadMinutes& loadMinutes) {
  if (condition.GetType() == TSwitchConditionType::condIdle) {
    const auto& idle = static_cast<const TSwitchConditionIdle&>(condition);
    const std::optional<int64_t> minutes =
        idleMinutes ? idleMinutes(idle.GetIdleUser()) : std::nullopt;
    return minutes && *minutes > 0 ? *minutes : -1;
  }
  if (condition.GetType() == TSwitchConditionType::condPing) {
    // Unreachable since the last answer, when the last probe had none.
    const auto& ping = static_cast<const TSwitchConditionPing&>(condition);
    if (ping.GetLastOk() == 0 || ping.GetLastCheck() <= ping.GetLastOk()) {
      return -1;
    }
    return MillisecondsBetween(ping.GetLastOk(), now) / 60'000;
  }
  if (condition.GetType() == TSwitchConditionType::condCpuLoad ||
      condition.GetType() == TSwitchConditionType::condNetLoad) {
    const std::optional<int64_t> minutes =
        loadMinutes ? loadMinutes(static_cast<const TSwitchConditionLoad&>(condition))
                    : std::nullopt;
    return minutes.value_or(-1);
  }
  return -1;
}

}  // namespace

TNextDue NextDue(const TProgrammedSwitch& programmedSwitch, TDateTime now, TDateTime pausedUntil,
                 const TIdleMinutes& idleMinutes, const TLoadMinutes& loadMinutes) {
  TNextDue next;
  next.m_PausedUntil = pausedUntil > now ? pausedUntil : 0;
  if (programmedSwitch.GetAction() == TSwitchActionType::actionNone) {
    next.m_Kind = TNextDueKind::ndExpired;
    return next;
  }
  if (programmedSwitch.IsPaused()) {
    next.m_Kind = TNextDueKind::ndPaused;
    return next;
  }
  const TSwitchCondition& condition = programmedSwitch.GetCondition();
  if (condition.GetType() == TSwitchConditionType::condTime) {
    const std::optional<TDateTime> due =
        NextTimeOfDay(programmedSwitch, next.m_PausedUntil != 0 ? next.m_PausedUntil : now);
    next.m_Kind = due ? TNextDueKind::ndAt : TNextDueKind::ndExpired;
    next.m_At = due.value_or(0);
    return next;
  }
  const TDateTime today = DateOf(now);
  const std::optional<TDateTime> firstDay = FirstDayInPeriod(programmedSwitch.GetPeriod(), today);
  if (!firstDay) {
    next.m_Kind = TNextDueKind::ndExpired;
    return next;
  }
  next.m_Kind = TNextDueKind::ndWhen;
  next.m_At = *firstDay > today ? *firstDay : 0;
  if (next.m_At == 0) {
    next.m_MinutesSoFar = MinutesSoFar(condition, now, idleMinutes, loadMinutes);
  }
  return next;
}

const char* NextDueKindName(TNextDueKind kind) {
  switch (kind) {
    case TNextDueKind::ndAt:
      return "at";
    case TNextDueKind::ndExpired:
      return "expired";
    case TNextDueKind::ndPaused:
      return "paused";
    case TNextDueKind::ndWhen:
      break;
  }
  return "when";
}
