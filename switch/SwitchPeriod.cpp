/*
 * Implements a bit set of days of the week and a switch period that decides whether a date-time
 * falls on a day the switch applies. The set keeps day n in bit n of one byte, and its text, JSON
 * and debug forms all go through Contains, Include and ToText. A period combines a type, two
 * midnight dates where 0 means not set, and a day set. SetPeriod rewrites the days for some types,
 * so LoadFromJSON sets the type before it reads "days".
 */
#include "switch/SwitchPeriod.h"

#include <vector>

#include "foundation/json/JSON.h"
#include "foundation/json/JSONText.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/TextCase.h"

namespace {

bool IsDay(int day) {
  return day >= 1 && day <= 7;
}

// The bit is 1 shifted by the day number, so day 3 gives 8 and day 7 gives 128, which still fits
// the byte. Bit 0 is never produced.
uint8_t DayBit(int day) {
  if (!IsDay(day)) {
    throw EInvalidOperation("Invalid day of week: " + std::to_string(day));
  }
  return static_cast<uint8_t>(1u << day);
}

// An unset date (0) maps to "" and back, so unset dates survive a JSON round trip.
std::string DateText(TDateTime date) {
  return date == 0 ? "" : FormatISODate(date);
}

TDateTime DateFromText(const std::string& text) {
  // The text may carry a time part; SetStartDate and SetEndDate drop it afterwards.
  return text.empty() ? 0 : ParseISODateTime(text);
}

}  // namespace

TDayOfWeekSet TDayOfWeekSet::FromText(const std::string& text) {
  TDayOfWeekSet days;
  // Each piece is trimmed, and empty pieces are skipped, so "1,,2," reads as days 1 and 2.
  for (const std::string& piece : SplitText(",", text)) {
    const std::string number(Trim(piece));
    if (!number.empty()) {
      const int64_t day = TextToInt64(number);
      // The range is checked on the 64-bit value before narrowing to int, so an oversized number
      // cannot wrap into 1..7.
      if (day < 1 || day > 7) {
        throw EInvalidOperation("Invalid day of week: " + number);
      }
      // Include only ORs a bit in, so a repeated day such as "1,1" collapses to one.
      days.Include(static_cast<int>(day));
    }
  }
  return days;
}

bool TDayOfWeekSet::Contains(int day) const {
  // IsDay is tested first, so DayBit cannot throw here and days outside 1..7 give false.
  return IsDay(day) && (m_Bits & DayBit(day)) != 0;
}

void TDayOfWeekSet::Include(int day) {
  m_Bits |= DayBit(day);
}

void TDayOfWeekSet::Exclude(int day) {
  // The complement is taken in int and cut back to a byte, e.g. day 3: ~8 keeps the mask 0xF7.
  m_Bits &= static_cast<uint8_t>(~DayBit(day));
}

std::string TDayOfWeekSet::ToText() const {
  std::vector<std::string> numbers;
  // The ascending scan makes the output sorted whatever order the days were included in.
  for (int day = 1; day <= 7; ++day) {
    if (Contains(day)) {
      numbers.push_back(std::to_string(day));
    }
  }
  return JoinStrings(numbers, ",");
}

// For example, Sunday (1) gives (1+5)%7+1 = 7, Monday (2) gives 0+1 = 1, and Saturday (7) gives
// 12%7+1 = 6.
int IsoDayOfWeek(TDateTime value) {
  // DayOfWeek counts 1 = Sunday ... 7 = Saturday.
  return (DayOfWeek(value) + 5) % 7 + 1;
}

void TSwitchPeriod::SetPeriod(TSwitchPeriodType type) {
  m_Type = type;
  if (type == TSwitchPeriodType::spAlways) {
    m_DaysOfWeek = TDayOfWeekSet::AllDays();
  } else if (type == TSwitchPeriodType::spDatePeriod) {
    m_DaysOfWeek = TDayOfWeekSet();
  }
}

void TSwitchPeriod::SetStartDate(TDateTime date) {
  m_StartDate = DateOf(date);
}

void TSwitchPeriod::SetEndDate(TDateTime date) {
  m_EndDate = DateOf(date);
}

bool TSwitchPeriod::IsInPeriod(TDateTime instant) const {
  // Date checks compare only the date part; the weekday check passes the full instant to
  // IsoDayOfWeek.
  const TDateTime day = DateOf(instant);
  switch (m_Type) {
    case TSwitchPeriodType::spAlways:
      return true;
    case TSwitchPeriodType::spSpecificDate:
      return m_StartDate != 0 && day == m_StartDate;
    case TSwitchPeriodType::spWeekdays:
      return m_DaysOfWeek.Contains(IsoDayOfWeek(instant));
    case TSwitchPeriodType::spDatePeriod:
      // Both bounds are inclusive, and a bound of 0 leaves that side open.
      return (m_StartDate == 0 || day >= m_StartDate) && (m_EndDate == 0 || day <= m_EndDate);
  }
  // Reached only for a type value outside the four cases.
  return false;
}

void TSwitchPeriod::SaveToJSON(TJSONObject& object) const {
  object.SetValueNumber("period", static_cast<int64_t>(m_Type));
  object.SetValueString("startDate", DateText(m_StartDate));
  object.SetValueString("endDate", DateText(m_EndDate));
  object.SetValueString("days", m_DaysOfWeek.ToText());
}

void TSwitchPeriod::LoadFromJSON(const TJSONObject& object) {
  // The type is set first, because SetPeriod may reset the days that "days" should then override.
  SetPeriod(SwitchPeriodFromNumber(object.GetValueNumber("period")));
  SetStartDate(DateFromText(object.GetValueString("startDate", "")));
  SetEndDate(DateFromText(object.GetValueString("endDate", "")));
  // Without "days", the set is whatever SetPeriod left, or the previous days for types it does not
  // touch.
  if (object.HasValue("days")) {
    m_DaysOfWeek = TDayOfWeekSet::FromText(object.GetValueString("days"));
  }
}

std::unique_ptr<TEntityObject> TSwitchPeriod::Clone() const {
  return std::make_unique<TSwitchPeriod>(*this);
}

std::string TSwitchPeriod::ToString() const {
  // The object address tells instances apart. After "Type: ..., " only the part for the current
  // type is appended.
  std::string text = "Period@" + ObjectAddress(this) + "[Type: " + SwitchPeriodName(m_Type) + ", ";
  if (m_Type == TSwitchPeriodType::spWeekdays) {
    text += "Days: ";
    for (int day = 1; day <= 7; ++day) {
      if (m_DaysOfWeek.Contains(day)) {
        // Each day name is followed by ", ", so the list always ends with a separator.
        text += std::string(DayOfWeekName(day)) + ", ";
      }
    }
  } else if (m_Type == TSwitchPeriodType::spDatePeriod) {
    if (m_StartDate != 0) {
      text += ", Start-date: " + FormatISODate(m_StartDate);
    }
    if (m_EndDate != 0) {
      text += ", End-date: " + FormatISODate(m_EndDate);
    }
  } else if (m_Type == TSwitchPeriodType::spSpecificDate && m_StartDate != 0) {
    text += ", Date: " + FormatISODate(m_StartDate);
  }
  return text + "]";
}
