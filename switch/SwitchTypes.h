#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The enumerations of the switch model. Their numbers are what the JSON form
// of a switch carries, so they never change.

enum class TSwitchActionType : uint8_t { actionNone, actionShutdown, actionReboot, actionSleep };

enum class TSwitchPeriodType : uint8_t { spAlways, spSpecificDate, spWeekdays, spDatePeriod };

enum class TSwitchConditionType : uint8_t {
  condNone,
  condTime,
  condProcess,
  condIdle,
  condPing,
  condTweet,
  condBattery
};

// Names for log texts: "none", "shutdown", "reboot", "sleep".
const char* SwitchActionName(TSwitchActionType action);
// The action of a name SwitchActionName gives; actionNone for any other.
TSwitchActionType SwitchActionFromName(std::string_view name);
// "none", "time", "process", "system idle", "ping", "tweet", "battery".
const char* SwitchConditionName(TSwitchConditionType type);
// "Always", "Date", "Days of week", "Date period".
const char* SwitchPeriodName(TSwitchPeriodType type);

// Days are numbered 1 = Monday ... 7 = Sunday. A day outside 1..7 raises
// EInvalidOperation.
const char* DayOfWeekName(int day);  // "Monday" ...
// The language resource key of the day's plural ("w.mondays" ...).
const char* DayOfWeekResourceKey(int day);

// The enumeration value of a JSON number. An undefined number raises
// Exception "Undefined switch action: " + number, "Undefined switch period: "
// + number or "Undefined Switch condition: " + number, so that a damaged
// file or a newer peer's switch is refused as a whole instead of being read
// as something else.
TSwitchActionType SwitchActionFromNumber(int64_t number);
TSwitchPeriodType SwitchPeriodFromNumber(int64_t number);
TSwitchConditionType SwitchConditionFromNumber(int64_t number);
