#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Runtime.h"
#include "switch/SwitchTypes.h"

class TJSONObject;

// A set of days of the week, 1 = Monday ... 7 = Sunday, held in one byte:
// bit n for day n, bit 0 never set.
class TDayOfWeekSet {
 public:
  // All seven days (byte 254), the default of a new period.
  static constexpr TDayOfWeekSet AllDays() { return TDayOfWeekSet(0xFE); }
  // Bit 0 is dropped.
  static constexpr TDayOfWeekSet FromByte(uint8_t bits) {
    return TDayOfWeekSet(static_cast<uint8_t>(bits & 0xFE));
  }
  // "1,2,3,4,5": day numbers split at ","; blanks around a number and empty
  // pieces are ignored, "" is the empty set. A piece that is not a number
  // raises EConvertError, a number outside 1..7 raises EInvalidOperation.
  static TDayOfWeekSet FromText(const std::string& text);

  constexpr TDayOfWeekSet() = default;

  // day outside 1..7: Contains is false, Include and Exclude raise
  // EInvalidOperation "Invalid day of week: " + day.
  bool Contains(int day) const;
  void Include(int day);
  void Exclude(int day);
  bool IsEmpty() const { return m_Bits == 0; }
  uint8_t AsByte() const { return m_Bits; }
  // The days in the set, ascending, joined by "," ("" for the empty set).
  std::string ToText() const;

  bool operator==(const TDayOfWeekSet&) const = default;

 private:
  explicit constexpr TDayOfWeekSet(uint8_t bits) : m_Bits(bits) {}

  uint8_t m_Bits = 0;
};

// The 1 = Monday ... 7 = Sunday day of the week of a date-time.
int IsoDayOfWeek(TDateTime value);

// On which days a switch applies: always, one date, some days of the week,
// or a range of dates. Dates are held at midnight; 0 means not set.
// Not thread-safe: a period belongs to one switch, which guards it.
class TSwitchPeriod : public TEntityObject {
 public:
  TSwitchPeriod() = default;

  TSwitchPeriodType GetType() const { return m_Type; }
  // spAlways resets the day set to all seven days, spDatePeriod empties it;
  // the other types leave it.
  void SetPeriod(TSwitchPeriodType type);
  TDateTime GetStartDate() const { return m_StartDate; }
  TDateTime GetEndDate() const { return m_EndDate; }
  // The time part is dropped (midnight).
  void SetStartDate(TDateTime date);
  void SetEndDate(TDateTime date);
  TDayOfWeekSet GetDaysOfWeek() const { return m_DaysOfWeek; }
  void SetDaysOfWeek(TDayOfWeekSet days) { m_DaysOfWeek = days; }

  // Whether the day of instant belongs to the period. A specific-date period
  // without a date never matches; a date period without dates always does.
  bool IsInPeriod(TDateTime instant) const;

  // {"period", "startDate", "endDate", "days"}; dates as "yyyy-mm-dd" or ""
  // when not set.
  void SaveToJSON(TJSONObject& object) const;
  // "period" is required (the JSON layer's missing-value error); a missing
  // or empty date is not set; a missing "days" keeps the days that the type
  // left. An undefined type raises "Undefined switch period: " + number.
  void LoadFromJSON(const TJSONObject& object);

  bool IsClonable() const override { return true; }
  std::unique_ptr<TEntityObject> Clone() const override;
  // "Period@ADDRESS[Type: Days of week, Days: Monday, Friday, ]".
  std::string ToString() const override;

 private:
  TSwitchPeriodType m_Type = TSwitchPeriodType::spAlways;
  TDateTime m_StartDate = 0;
  TDateTime m_EndDate = 0;
  TDayOfWeekSet m_DaysOfWeek = TDayOfWeekSet::AllDays();
};
