/*
 * Maps switch enums to names and resource keys and back, indexing each table by the enum's numeric
 * value. Enum-to-name lookups return an empty string past a table's end, and day lookups throw for
 * days outside 1 to 7. Number-to-enum conversions throw for numbers outside a table. The exception
 * is condition numbers past the named ones but below condUnknown, which map to condUnknown.
 */
#include "switch/SwitchTypes.h"

#include <array>
#include <cstddef>

#include "foundation/runtime/Exceptions.h"

namespace {

// Each position must match the enum's numeric value, because the lookups cast the enum straight to
// an index.
constexpr std::array<const char*, 4> kActionNames = {"none", "shutdown", "reboot", "sleep"};
constexpr std::array<const char*, 9> kConditionNames = {"none",        "time",     "process",
                                                        "system idle", "ping",     "tweet",
                                                        "battery",     "cpu load", "network load"};
constexpr std::array<const char*, 4> kPeriodNames = {"Always", "Date", "Days of week",
                                                     "Date period"};
constexpr std::array<const char*, 7> kDayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};
// "w.thurdays" is the key the language resources carry.
constexpr std::array<const char*, 7> kDayResourceKeys = {"w.mondays",  "w.tuesdays", "w.wednesdays",
                                                         "w.thurdays", "w.fridays",  "w.saturdays",
                                                         "w.sundays"};

// An out-of-range index gives an empty string instead of reading past the array.
template <std::size_t N>
const char* NameAt(const std::array<const char*, N>& names, std::size_t index) {
  return index < N ? names[index] : "";
}

// Days run from 1 for Monday to 7 for Sunday; 0, 8 and any other value outside that range throw.
std::size_t DayIndex(int day) {
  if (day < 1 || day > 7) {
    throw EInvalidOperation("Invalid day of week: " + std::to_string(day));
  }
  return static_cast<std::size_t>(day - 1);
}

// Accepts 0 to count-1. A negative number, or one at or above count, throws with the number
// appended to the message.
template <class TEnum>
TEnum EnumFromNumber(int64_t number, int64_t count, const char* undefinedText) {
  if (number < 0 || number >= count) {
    throw Exception(undefinedText + std::to_string(number));
  }
  return static_cast<TEnum>(number);
}

}  // namespace

const char* SwitchActionName(TSwitchActionType action) {
  return NameAt(kActionNames, static_cast<std::size_t>(action));
}

TSwitchActionType SwitchActionFromName(std::string_view name) {
  // The search starts at 1, so "none" and any unmatched name both give actionNone.
  for (std::size_t i = 1; i < kActionNames.size(); ++i) {
    if (name == kActionNames[i]) {
      return static_cast<TSwitchActionType>(i);
    }
  }
  return TSwitchActionType::actionNone;
}

const char* SwitchConditionName(TSwitchConditionType type) {
  // condUnknown gets its own name here rather than a table entry.
  if (type == TSwitchConditionType::condUnknown) {
    return "unknown";
  }
  return NameAt(kConditionNames, static_cast<std::size_t>(type));
}

const char* SwitchPeriodName(TSwitchPeriodType type) {
  return NameAt(kPeriodNames, static_cast<std::size_t>(type));
}

const char* DayOfWeekName(int day) {
  return kDayNames[DayIndex(day)];
}

const char* DayOfWeekResourceKey(int day) {
  return kDayResourceKeys[DayIndex(day)];
}

TSwitchActionType SwitchActionFromNumber(int64_t number) {
  return EnumFromNumber<TSwitchActionType>(number, kActionNames.size(),
                                           "Undefined switch action: ");
}

TSwitchPeriodType SwitchPeriodFromNumber(int64_t number) {
  return EnumFromNumber<TSwitchPeriodType>(number, kPeriodNames.size(),
                                           "Undefined switch period: ");
}

TSwitchConditionType SwitchConditionFromNumber(int64_t number) {
  const auto known = static_cast<int64_t>(kConditionNames.size());
  // Numbers from 9 (the table size) up to just below condUnknown become condUnknown, so a
  // condition kind the table doesn't name still loads. All other numbers go to EnumFromNumber,
  // which throws unless they are between 0 and 8.
  if (number >= known && number < static_cast<int64_t>(TSwitchConditionType::condUnknown)) {
    return TSwitchConditionType::condUnknown;
  }
  return EnumFromNumber<TSwitchConditionType>(number, kConditionNames.size(),
                                              "Undefined Switch condition: ");
}
