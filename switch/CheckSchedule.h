#pragma once

#include <chrono>

#include "foundation/runtime/DateTime.h"
#include "switch/SwitchTypes.h"

class TSwitchCondition;

// When a switch's task looks at its condition. Probe conditions (process,
// host, idle, battery, tweet) and the condition that always holds look at
// fixed intervals. A time of day is looked at when it is due on the wall
// clock, and again every kInWindowRecheck while its window lasts (a pause or
// another switch's action may hold it off for a while). The waits run on the
// monotonic clock, so none is longer than kLongestTimeWait: a clock set
// forward or back, a change of daylight saving time or a resume from sleep
// is seen within it.
constexpr std::chrono::milliseconds kLongestTimeWait{60'000};
constexpr std::chrono::milliseconds kInWindowRecheck{5'000};

// From the task's start to its first look.
std::chrono::milliseconds FirstCheckDelay(TSwitchConditionType type);
// From the end of a look at now to the next one.
std::chrono::milliseconds NextCheckDelay(const TSwitchCondition& condition, TDateTime now);
