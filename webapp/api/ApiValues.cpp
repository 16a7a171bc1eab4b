/*
 * Converts internal values to and from the API's text forms. Local date-times are written as ISO
 * 8601 with the UTC offset of that moment. Action names use "hibernate" for sleep while sleep
 * hibernates. Days are named "mon" to "sun" for numbers 1 to 7.
 */
#include "webapp/api/ApiValues.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/misc/MiscUtils.h"

namespace {

constexpr std::array<const char*, 7> kDayNames = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
// 1970-01-01 as a TDateTime.
constexpr double kUnixEpochDays = 25'569;

}  // namespace

std::string ApiDateTime(TDateTime value) {
  const auto utc = TimePointFromDateTime(value).time_since_epoch();
  // The TDateTime is read as a wall-clock count of seconds since 1970, while the time point gives
  // the real UTC seconds of the same instant; their difference is the offset. For example, 12:00
  // local in UTC+2 gives localSeconds 7200 more than utcSeconds, which is 120 minutes, written
  // "+02:00".
  const double localSeconds = (value - kUnixEpochDays) * 86'400;
  const double utcSeconds = std::chrono::duration<double>(utc).count();
  // Rounding to whole minutes absorbs floating-point error in both second counts.
  const long offsetMinutes = std::lround((localSeconds - utcSeconds) / 60);
  char offset[8];
  std::snprintf(offset, sizeof offset, "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+',
                std::labs(offsetMinutes) / 60 % 100, std::labs(offsetMinutes) % 60);
  return FormatISODateTime(value) + offset;
}

std::string ApiActionName(TSwitchActionType action, bool sleepHibernates) {
  if (action == TSwitchActionType::actionSleep && sleepHibernates) {
    return "hibernate";
  }
  return SwitchActionName(action);
}

std::optional<TSwitchActionType> ApiActionFromName(std::string_view name, bool sleepHibernates) {
  if (name == "hibernate") {
    // "hibernate" is an action name only while sleep hibernates; otherwise it is refused, not read
    // as sleep.
    return sleepHibernates ? std::optional(TSwitchActionType::actionSleep) : std::nullopt;
  }
  const TSwitchActionType action = SwitchActionFromName(name);
  // An unknown name and the name of actionNone both give none, so "none" cannot be requested.
  return action == TSwitchActionType::actionNone ? std::nullopt : std::optional(action);
}

int ApiDayFromName(std::string_view name) {
  for (size_t i = 0; i < kDayNames.size(); ++i) {
    if (name == kDayNames[i]) {
      // Days are 1-based: "mon" is 1 and "sun" is 7.
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

const char* ApiDayName(int day) {
  return day >= 1 && day <= 7 ? kDayNames[day - 1] : "";
}
