#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "foundation/runtime/DateTime.h"

class TProgrammedSwitch;
class TSwitchConditionLoad;

// When a switch will next act, as far as that can be known now.
enum class TNextDueKind : uint8_t {
  ndAt,       // a time of day: m_At is the next local date-time it acts at
  ndWhen,     // another condition: it acts when that holds (m_At: the first
              // day its period includes, when that is after today)
  ndExpired,  // never again: its period is over, or it has no action
  ndPaused,   // the user paused it
};

struct TNextDue {
  TNextDueKind m_Kind = TNextDueKind::ndWhen;
  TDateTime m_At = 0;
  // Every switch waits for the pause after an activation: its end, 0 outside
  // one. A time of day due before it is counted from after it.
  TDateTime m_PausedUntil = 0;
  // An idle, unreachable-host or load condition that already partly holds:
  // for how many whole minutes it has, -1 when it does not.
  int64_t m_MinutesSoFar = -1;

  bool operator==(const TNextDue&) const = default;
};

// How long the users a condition waits for have been idle, in whole minutes
// (user empty: every logged-on user), none when nobody reports it.
// "at", "when", "expired" or "paused": the kind as the pages and the API name it.
const char* NextDueKindName(TNextDueKind kind);

using TIdleMinutes = std::function<std::optional<int64_t>(const std::string& user)>;
// For how many whole minutes a load condition's load has stayed below its
// limit, none when it is not below (TConditionEvaluators::LoadMinutesSoFar).
using TLoadMinutes = std::function<std::optional<int64_t>(const TSwitchConditionLoad& condition)>;

// The next due time of the switch at now (local time, the engine's clock).
// A time of day acts once per due time, within the days of its period, and
// not on a day whose clock change skips its hour; a fall-back change
// repeating it acts at the first of the two.
TNextDue NextDue(const TProgrammedSwitch& programmedSwitch, TDateTime now, TDateTime pausedUntil,
                 const TIdleMinutes& idleMinutes, const TLoadMinutes& loadMinutes = nullptr);
