/*
 * Works out how long a switch's task waits before looking at its condition. Each condition type
 * has a fixed first delay and a fixed next delay. A time of day is the exception: its next wait
 * runs until its due moment, capped at kLongestTimeWait, or is kInWindowRecheck while its window
 * holds.
 */
#include "switch/CheckSchedule.h"

#include <algorithm>

#include "switch/SwitchConditions.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct TInterval {
  milliseconds m_First;
  milliseconds m_Next;
};

// The return after the switch is reached only for a value outside the listed enumerators.
TInterval IntervalOf(TSwitchConditionType type) {
  switch (type) {
    case TSwitchConditionType::condNone:
    case TSwitchConditionType::condTime:
    case TSwitchConditionType::condIdle:
      return {seconds(3), seconds(5)};
    case TSwitchConditionType::condProcess:
      return {seconds(10), seconds(20)};
    case TSwitchConditionType::condPing:
    case TSwitchConditionType::condTweet:
      return {seconds(10), seconds(30)};
    case TSwitchConditionType::condBattery:
    case TSwitchConditionType::condUnknown:
      return {seconds(10), seconds(60)};
    case TSwitchConditionType::condCpuLoad:
    case TSwitchConditionType::condNetLoad:
      return {seconds(10), seconds(10)};
  }
  return {seconds(10), seconds(20)};
}

// At 21:59:30 with a due time of 22:00 the wait is 30000 ms; at 12:00 the ten hours are clamped to
// 60000. A due moment at or before now moves to tomorrow, and the lower bound of 1 ms keeps the
// wait positive.
milliseconds UntilNextDue(const TSwitchConditionTime& time, TDateTime now) {
  if (time.WindowHolding(now)) {
    return kInWindowRecheck;
  }
  TDateTime due = time.DueOn(now);
  if (MillisecondsBetween(now, due) <= 0) {
    due = time.DueOn(now + 1);  // tomorrow's
  }
  // Through the time points, so that a change of daylight saving time
  // between now and then counts.
  const auto wait = std::chrono::duration_cast<milliseconds>(TimePointFromDateTime(due) -
                                                             TimePointFromDateTime(now));
  return std::clamp(wait, milliseconds(1), kLongestTimeWait);
}

}  // namespace

milliseconds FirstCheckDelay(TSwitchConditionType type) {
  return IntervalOf(type).m_First;
}

// Only a time condition depends on now; the cast relies on GetType.
milliseconds NextCheckDelay(const TSwitchCondition& condition, TDateTime now) {
  if (condition.GetType() == TSwitchConditionType::condTime) {
    return UntilNextDue(static_cast<const TSwitchConditionTime&>(condition), now);
  }
  return IntervalOf(condition.GetType()).m_Next;
}
