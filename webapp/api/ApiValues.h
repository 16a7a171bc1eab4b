#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/runtime/DateTime.h"
#include "switch/SwitchTypes.h"

// How the JSON API writes and reads its values.

// ISO 8601 in local time with the offset of that moment:
// "2026-12-14T22:00:00+01:00".
std::string ApiDateTime(TDateTime value);

// "shutdown", "reboot", "sleep", or "hibernate" for sleep when this
// computer's sleep hibernates; "none" for no action.
std::string ApiActionName(TSwitchActionType action, bool sleepHibernates);
// The action of a name ApiActionName gives; "hibernate" only while sleep
// hibernates. None for any other name.
std::optional<TSwitchActionType> ApiActionFromName(std::string_view name, bool sleepHibernates);

// "mon" ... "sun" for 1 = Monday ... 7 = Sunday; 0 for another name.
int ApiDayFromName(std::string_view name);
const char* ApiDayName(int day);
