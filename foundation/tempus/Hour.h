#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/runtime/DateTime.h"

// A time of day without a date, as switch conditions and settings use it.
// Fields stay within 0-23 and 0-59 when the hour comes from a date-time or
// from the parsers.
class THour {
 public:
  THour() = default;
  // Hour, minute and, when useSeconds, second of the value (else second 0).
  THour(TDateTime dateTime, bool useSeconds);
  THour(int hour, int minute, int second);

  // "hh:mm:ss": 8 characters with ":" third and sixth. Fields that are not
  // two digits become 0. Raises Exception "Invalid hour value: " + text for
  // another shape or for a field out of range (hour 24 or more, minute or
  // second 60 or more).
  static THour Parse(const std::string& text);
  // "hh:mm:ss" or "hh:mm" (second 0), blanks around ignored, every field two
  // digits and in range; anything else gives none.
  static std::optional<THour> ParseGeneric(const std::string& text);

  int GetHour() const { return m_Hour; }
  int GetMinute() const { return m_Minute; }
  int GetSecond() const { return m_Second; }

  // "hh:mm:ss".
  std::string ToString() const;
  // "hh:mm" or "hh:mm:ss".
  std::string As24Hours(bool includeSeconds) const;
  // "hh:mm AM" or "hh:mm:ss PM", hours 01-12 (13:05 gives 01:05 PM).
  std::string As12Hours(bool includeSeconds) const;
  // The time-of-day value (fraction of a day).
  TDateTime AsDateTime() const;

  // Seconds of this hour minus seconds of other, both counted from midnight.
  int CompareTo(const THour& other) const;
  bool Equals(const THour& other) const { return CompareTo(other) == 0; }
  bool GreaterThan(const THour& other) const { return CompareTo(other) > 0; }
  bool GreaterThanOrEqual(const THour& other) const { return CompareTo(other) >= 0; }
  bool LessThan(const THour& other) const { return CompareTo(other) < 0; }
  // from <= this < to. A range over midnight (from after to) is always false.
  bool Between(const THour& from, const THour& to) const;
  bool operator==(const THour& other) const { return Equals(other); }

  std::unique_ptr<THour> Clone() const { return std::make_unique<THour>(*this); }

 private:
  int SecondsOfDay() const;

  uint8_t m_Hour = 0;
  uint8_t m_Minute = 0;
  uint8_t m_Second = 0;
};
