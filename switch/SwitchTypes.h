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
  condBattery,
  condCpuLoad,
  condNetLoad,
  // A number this version does not know (a newer peer's condition): kept as
  // it came, never evaluated. Not a number of the JSON form.
  condUnknown = 255
};

// Names for log texts: "none", "shutdown", "reboot", "sleep".
const char* SwitchActionName(TSwitchActionType action);
// The action of a name SwitchActionName gives; actionNone for any other.
TSwitchActionType SwitchActionFromName(std::string_view name);
// "none", "time", "process", "system idle", "ping", "tweet", "battery",
// "cpu load", "network load", "unknown".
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
// as something else. A condition number past the known ones (up to 254)
// gives condUnknown instead: the condition travels as it came.
TSwitchActionType SwitchActionFromNumber(int64_t number);
TSwitchPeriodType SwitchPeriodFromNumber(int64_t number);
TSwitchConditionType SwitchConditionFromNumber(int64_t number);
