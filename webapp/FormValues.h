#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class THttpRequest;

// How the actions read the values of a form: every reading is total, so a
// missing or hostile field gives a default instead of an exception.

// A whole number written as digits with an optional "-" and nothing else
// (no blanks), within 64 bits; otherwise nothing.
std::optional<int64_t> WholeNumber(std::string_view text);

// The field as a whole number, or fallback when it is missing or not one.
int64_t FormInt64(const THttpRequest& request, const std::string& field, int64_t fallback);

// "true" or "false" in any case, or a number (non-zero is true); anything
// else is false.
bool LenientBoolean(std::string_view text);
