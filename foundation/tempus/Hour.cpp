/*
 * Parses and formats a time of day held as hour, minute and second bytes. Both parsers first check
 * the shape with IsLongForm or IsShortForm. They then read the two-digit fields with TwoDigits and
 * let HourInRange reject missing or out-of-range values. Parse reads the strict stored form and
 * raises; ParseGeneric reads the lenient input form and returns none. Every comparison goes
 * through seconds since midnight.
 */
#include "foundation/tempus/Hour.h"

#include <cstdio>
#include <string_view>

#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/TextCase.h"

namespace {

constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerMinute = 60;

// The number written by the two digits at pos, none for anything else.
std::optional<int> TwoDigits(std::string_view text, size_t pos) {
  // Reads pos and pos+1 without a check; callers call it only after a shape check has fixed the
  // text's length.
  const char tens = text[pos];
  const char ones = text[pos + 1];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') {
    return std::nullopt;
  }
  return (tens - '0') * 10 + (ones - '0');
}

std::optional<THour> HourInRange(std::optional<int> hour, std::optional<int> minute,
                                 std::optional<int> second) {
  // No lower bound is needed because TwoDigits yields 0 to 99 and Parse puts 0 in place of a
  // missing field.
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  return THour(*hour, *minute, *second);
}

bool IsLongForm(std::string_view text) {
  return text.size() == 8 && text[2] == ':' && text[5] == ':';
}

bool IsShortForm(std::string_view text) {
  return text.size() == 5 && text[2] == ':';
}

// "hh:mm" or "hh:mm:ss".
std::string ClockText(int hour, int minute, int second, bool includeSeconds) {
  char text[40];
  if (includeSeconds) {
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d", hour, minute, second);
  } else {
    std::snprintf(text, sizeof(text), "%02d:%02d", hour, minute);
  }
  return text;
}

}  // namespace

THour::THour(TDateTime dateTime, bool useSeconds) {
  const TDateTimeParts parts = DecodeDateTime(dateTime);
  m_Hour = static_cast<uint8_t>(parts.Hour);
  m_Minute = static_cast<uint8_t>(parts.Minute);
  // Milliseconds and the date are dropped: 14:05:09.700 gives 14:05:09, or 14:05:00 without
  // seconds.
  m_Second = static_cast<uint8_t>(useSeconds ? parts.Second : 0);
}

THour::THour(int hour, int minute, int second)
    : m_Hour(static_cast<uint8_t>(hour)),
      m_Minute(static_cast<uint8_t>(minute)),
      m_Second(static_cast<uint8_t>(second)) {}

THour THour::Parse(const std::string& text) {
  std::optional<THour> hour;
  // Parse does not trim, so a blank at either end changes the length and fails this check.
  if (IsLongForm(text)) {
    // Stored texts with letters in a field have always read as 0 there.
    hour = HourInRange(TwoDigits(text, 0).value_or(0), TwoDigits(text, 3).value_or(0),
                       TwoDigits(text, 6).value_or(0));
  }
  if (!hour) {
    throw Exception("Invalid hour value: " + text);
  }
  return *hour;
}

std::optional<THour> THour::ParseGeneric(const std::string& text) {
  const std::string_view trimmed = Trim(text);
  if (IsLongForm(trimmed)) {
    return HourInRange(TwoDigits(trimmed, 0), TwoDigits(trimmed, 3), TwoDigits(trimmed, 6));
  }
  if (IsShortForm(trimmed)) {
    return HourInRange(TwoDigits(trimmed, 0), TwoDigits(trimmed, 3), 0);
  }
  return std::nullopt;
}

std::string THour::ToString() const {
  return As24Hours(true);
}

std::string THour::As24Hours(bool includeSeconds) const {
  return ClockText(m_Hour, m_Minute, m_Second, includeSeconds);
}

std::string THour::As12Hours(bool includeSeconds) const {
  // Hour 0 maps to 12 with AM and 12 to 12 with PM; 13 gives 1.
  const int halfdayHour = m_Hour % 12 == 0 ? 12 : m_Hour % 12;
  return ClockText(halfdayHour, m_Minute, m_Second, includeSeconds) + (m_Hour < 12 ? " AM" : " PM");
}

TDateTime THour::AsDateTime() const {
  // Day 0 plus the milliseconds since midnight, so 06:00:00 becomes 0.25.
  return EncodeMilliseconds(0, SecondsOfDay() * 1000LL);
}

int THour::CompareTo(const THour& other) const {
  // Returns the difference, not just its sign: 10:00:00 against 23:00:00 gives -46800.
  return SecondsOfDay() - other.SecondsOfDay();
}

bool THour::Between(const THour& from, const THour& to) const {
  return GreaterThanOrEqual(from) && LessThan(to);
}

int THour::SecondsOfDay() const {
  return m_Hour * kSecondsPerHour + m_Minute * kSecondsPerMinute + m_Second;
}
