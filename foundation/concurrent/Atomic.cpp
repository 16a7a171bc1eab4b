/*
 * Turns each atomic value type into the text that ToString returns, with one overload per type.
 */
#include "foundation/concurrent/Atomic.h"

#include <cstdio>

std::string AtomicValueText(bool value) {
  // Capitalised words, not the lower-case "true"/"false" of iostreams.
  return value ? "True" : "False";
}

std::string AtomicValueText(int32_t value) {
  return std::to_string(value);
}

std::string AtomicValueText(int64_t value) {
  return std::to_string(value);
}

// The short date and long time of the default locale.
std::string AtomicValueText(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  char text[48];
  // Fields are zero-padded and milliseconds are left out, so 7:08:09.600 gives 07:08:09 with no
  // rounding.
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", p.Day, p.Month, p.Year, p.Hour,
                p.Minute, p.Second);
  return text;
}

std::string AtomicValueText(const std::string& value) {
  return value;
}
