#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "foundation/misc/TextUtils.h"
#include "foundation/runtime/DateTime.h"

class TCipherKeySha256;

// "yyyy-mm-ddThh:nn:ss", for example 2014-05-06T08:05:09; milliseconds are
// dropped. The time separator is always ":", whatever the C locale says.
std::string FormatISODateTime(TDateTime value);
// "yyyy-mm-dd".
std::string FormatISODate(TDateTime value);
// The inverse of FormatISODateTime; never fails. The date is the text before
// the first "T" (year-month-day), the time the text after it (hours:minutes
// with optional :seconds). An unreadable date counts as day 0, an unreadable
// or missing time as midnight.
TDateTime ParseISODateTime(std::string_view text);
// A "yyyy-mm-dd" date alone, of a year from 1000 on; nothing for any other
// text (a time, a day the month does not have, "26-12-31").
std::optional<TDateTime> ParseISODate(std::string_view text);

// The ELF (System V) hash over the UTF-16 code units of the UTF-8 text; the
// top four bits are always 0. Invalid UTF-8 bytes count as U+FFFD.
uint32_t HashText(std::string_view text);

// The key's Base64 text with every "/", every "+" and every "=" replaced by
// a random letter or digit (one draw for each of the three): 44 letters and
// digits.
std::string GenerateToken(const TCipherKeySha256& key);

// Four dot-separated runs of decimal digits, each 0..255; empty pieces
// (as in "1..2.3.4" or "1.2.3.4.") are dropped before counting.
bool IsIPv4Address(std::string_view text);
// Letters, digits, "-", ".", "_", "~" and exactly one "@", not first; the
// part after "@" has a "." that is neither its first nor its last character
// (only the first "." is examined). Blanks are not trimmed.
bool IsEmailAddress(std::string_view text);

// A value for a placeholder: integers in decimal, a boolean as "-1" or "0",
// a character as itself, a text as it is. Other kinds do not convert.
using TPlaceholderValue = std::variant<int32_t, int64_t, bool, char, std::string>;

// Replaces every "{1}" by the first value, then every "{2}" by the second,
// and so on, each on the text as it stands (so a value that contains "{2}"
// is replaced in turn). Placeholders without a value stay.
std::string FormatPlaceholders(std::string_view pattern,
                               const std::vector<TPlaceholderValue>& values);

// Any text type (std::string, std::string_view, const char*) as a text value.
template <class T>
TPlaceholderValue ToPlaceholderValue(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(value));
  } else {
    return TPlaceholderValue(value);
  }
}

// FormatPlaceholders("{1} of {2}", 3, "ten").
template <class... TValues>
std::string FormatPlaceholders(std::string_view pattern, const TValues&... values) {
  return FormatPlaceholders(pattern, std::vector<TPlaceholderValue>{ToPlaceholderValue(values)...});
}
