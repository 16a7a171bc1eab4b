#pragma once

#include <optional>
#include <string>
#include <string_view>

class TJSONObject;

// The keys of nodrix.cfg the service reads or writes, with what each may
// hold: a value the service cannot use would only show at its next start (a
// port it cannot listen on, a switch list it cannot load). Keys compare
// without case, as the configuration's do.

// Why the value cannot stand under the key; nothing when it can. An unknown
// key is refused with its reason too.
std::optional<std::string> ConfigValueRefusal(std::string_view key, const TJSONObject& value);
bool IsKnownConfigKey(std::string_view key);
