/*
 * Keeps a user's date order, date separator and 12- or 24-hour clock behind one mutex, and
 * rebuilds the format texts and the two TTimeFormatter objects from those three values in Apply.
 * The constructor, both factories, every setter, LoadFromJSON and Assign all end in Apply, so the
 * texts and the formatters are always replaced together while the lock is held. The helpers in the
 * anonymous namespace turn platform format strings, JSON codes and typed dates into those values.
 * ParseDate reads text in the current order and does not touch the formatters.
 */
#include "foundation/i18n/DateTimeSettings.h"

#include <array>
#include <optional>
#include <string_view>

#include "foundation/json/JSON.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/Runtime.h"
#include "foundation/runtime/TextCase.h"
#include "foundation/tempus/Tempus.h"

namespace {

// The JSON code of each order, indexed by TDateFormatType; its letters give
// the order of the fields.
constexpr std::array<std::string_view, 3> kDateOrderCodes = {"DMY", "MDY", "YMD"};

// Used by ValidSeparator for an unprintable separator and by LoadFromJSON for an empty "dsep".
constexpr char kDefaultSeparator = '/';

// The enum's underlying type is int, so a caller can cast in values such as -1 or 3; both fall
// outside the three entries of kDateOrderCodes.
bool IsValidType(TDateFormatType type) {
  return type >= 0 && static_cast<size_t>(type) < kDateOrderCodes.size();
}

// The match is exact and case-sensitive, so "dmy" or "XYZ" falls through to year-month-day.
TDateFormatType TypeOfCode(std::string_view code) {
  for (size_t type = 0; type < kDateOrderCodes.size(); ++type) {
    if (code == kDateOrderCodes[type]) {
      return static_cast<TDateFormatType>(type);
    }
  }
  return dfYearMonthDay;
}

// The order of the first d, M and y of a short date format.
TDateFormatType TypeOfShortDate(std::string_view format) {
  // These are first occurrences: "dd.MM.yyyy" gives day 0, month 3 and year 6.
  const size_t day = format.find('d');
  const size_t month = format.find('M');
  const size_t year = format.find('y');
  if (day == std::string_view::npos || month == std::string_view::npos ||
      year == std::string_view::npos) {
    return dfDayMonthYear;
  }
  // "M/d/yyyy" gives month 0 < day 2 < year 4, so the order is month-day-year.
  if (month < day && day < year) {
    return dfMonthDayYear;
  }
  // "yyyy-MM-dd" gives year 0 < month 5 < day 8.
  if (year < month && month < day) {
    return dfYearMonthDay;
  }
  // Every other order lands here. "y/d/M" fails both tests above, and so does "d MMMM yyyy" (day
  // 0, month 2, year 7).
  return dfDayMonthYear;
}

bool HasAmPm(std::string_view timeFormat) {
  // Lowercasing first lets "AMPM", "Am/Pm" and "A/P" match the lowercase markers.
  const std::string lower = LowerCase(timeFormat);
  for (std::string_view marker : {"am/pm", "a/p", "ampm"}) {
    if (lower.find(marker) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The three numbers of a date written with one character between them.
std::optional<std::array<int, 3>> DateNumbers(std::string_view text) {
  std::array<int, 3> numbers{};
  size_t field = 0;
  size_t digits = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      // A field holds at most four digits, so each number stays at or below 9999 and "20245" is
      // rejected.
      if (++digits > 4) {
        return std::nullopt;
      }
      numbers[field] = numbers[field] * 10 + (c - '0');
    } else if (digits == 0 || ++field == numbers.size()) {
      return std::nullopt;
    } else {
      digits = 0;
    }
  }
  // This rejects a trailing separator (digits is 0) and text with fewer than three fields: "03/07"
  // ends with field at 1.
  if (digits == 0 || field + 1 != numbers.size()) {
    return std::nullopt;
  }
  return numbers;
}

// The accepted range is 0x20 through 0x7E. Where char is signed, a byte such as 0xC3 is negative
// and also fails the test.
char ValidSeparator(char separator) {
  return separator >= 0x20 && separator < 0x7F ? separator : kDefaultSeparator;
}

}  // namespace

// No lock is taken here because no other thread can reach the object yet.
TDateTimeSettings::TDateTimeSettings() {
  Apply(dfYearMonthDay, '-', true);
}

TDateTimeSettings::~TDateTimeSettings() = default;

std::unique_ptr<TDateTimeSettings> TDateTimeSettings::CreateCurrent(
    const TTimeFormatSettings& system) {
  auto settings = std::make_unique<TDateTimeSettings>();
  // The object is new, but Apply requires m_Lock, so the lock is taken anyway.
  TMutexLock lock(settings->m_Lock);
  settings->Apply(TypeOfShortDate(system.ShortDateFormat), system.DateSeparator,
                  !HasAmPm(system.ShortTimeFormat));
  return settings;
}

std::unique_ptr<TDateTimeSettings> TDateTimeSettings::CreateUnitedStates() {
  auto settings = std::make_unique<TDateTimeSettings>();
  TMutexLock lock(settings->m_Lock);
  settings->Apply(dfMonthDayYear, '/', false);
  return settings;
}

TDateFormatType TDateTimeSettings::GetDateFormatType() const {
  TMutexLock lock(m_Lock);
  return m_DateFormatType;
}

void TDateTimeSettings::SetDateFormatType(TDateFormatType type) {
  // The check runs before locking and before Apply, so a bad value throws with the settings
  // unchanged. It also keeps every stored type a valid index into kDateOrderCodes.
  if (!IsValidType(type)) {
    throw Exception("Invalid date format type: " + std::to_string(static_cast<int>(type)));
  }
  TMutexLock lock(m_Lock);
  Apply(type, m_DateSeparator, m_Is24HourClock);
}

char TDateTimeSettings::GetDateSeparator() const {
  TMutexLock lock(m_Lock);
  return m_DateSeparator;
}

void TDateTimeSettings::SetDateSeparator(char separator) {
  TMutexLock lock(m_Lock);
  Apply(m_DateFormatType, separator, m_Is24HourClock);
}

bool TDateTimeSettings::Is24HourClock() const {
  TMutexLock lock(m_Lock);
  return m_Is24HourClock;
}

void TDateTimeSettings::SetIs24HourClock(bool is24) {
  TMutexLock lock(m_Lock);
  Apply(m_DateFormatType, m_DateSeparator, is24);
}

std::string TDateTimeSettings::GetDateFormat() const {
  TMutexLock lock(m_Lock);
  return m_DateFormat;
}

std::string TDateTimeSettings::GetTimeFormat() const {
  TMutexLock lock(m_Lock);
  return m_TimeFormat;
}

std::string TDateTimeSettings::FormatDate(TDateTime value) const {
  TMutexLock lock(m_Lock);
  return m_DateFormatter->Format(value);
}

std::string TDateTimeSettings::FormatTime(TDateTime value) const {
  TMutexLock lock(m_Lock);
  return m_TimeFormatter->Format(value);
}

TDateTime TDateTimeSettings::ParseDate(std::string_view text) const {
  // Leading and trailing blanks are trimmed first, so " 12/31/2026 " parses.
  const std::optional<std::array<int, 3>> numbers = DateNumbers(Trim(text));
  if (!numbers) {
    return 0;
  }
  int day = 0;
  int month = 0;
  int year = 0;
  // The lock is held only while the type is read; everything after this works on local values.
  const std::string_view order = kDateOrderCodes[GetDateFormatType()];
  for (size_t i = 0; i < order.size(); ++i) {
    // Each letter of the order picks the field that receives the number in that position. "DMY"
    // with 3, 7, 2024 gives day 3 and month 7.
    int& field = order[i] == 'D' ? day : (order[i] == 'M' ? month : year);
    field = (*numbers)[i];
  }
  // A year of two digits is no year of ours: "12/31/26" is not the year 26.
  return year >= kFirstFourDigitYear && IsValidDate(year, month, day) ? EncodeDate(year, month, day)
                                                                      : 0;
}

void TDateTimeSettings::SaveToJSON(TJSONObject& object) const {
  TMutexLock lock(m_Lock);
  // This index is always in range, because every type reaches Apply through IsValidType or
  // TypeOfCode.
  object.SetValueString("date", std::string(kDateOrderCodes[m_DateFormatType]));
  object.SetValueString("dsep", std::string(1, m_DateSeparator));
  object.SetValueBoolean("is24", m_Is24HourClock);
}

void TDateTimeSettings::LoadFromJSON(const TJSONObject& object) {
  // Everything is read before anything changes, so a bad member changes nothing.
  const TDateFormatType type = TypeOfCode(object.GetValueString("date", "YMD"));
  // Only the first char counts: "-/" gives '-'. A first byte outside printable ASCII becomes '/'
  // in Apply.
  const std::string separator = object.GetValueString("dsep", "/");
  const bool is24 = object.GetValueBoolean("is24", true);
  TMutexLock lock(m_Lock);
  Apply(type, separator.empty() ? kDefaultSeparator : separator.front(), is24);
}

void TDateTimeSettings::Assign(const TDateTimeSettings& other) {
  if (&other == this) {
    return;
  }
  // A TUniqueLock is used here so the lock can be released before this object's lock is taken.
  TUniqueLock otherLock(other.m_Lock);
  const TDateFormatType type = other.m_DateFormatType;
  const char separator = other.m_DateSeparator;
  const bool is24 = other.m_Is24HourClock;
  otherLock.Unlock();
  // One lock at a time: two objects assigned to each other never deadlock.
  TMutexLock lock(m_Lock);
  Apply(type, separator, is24);
}

std::unique_ptr<TDateTimeSettings> TDateTimeSettings::Clone() const {
  auto copy = std::make_unique<TDateTimeSettings>();
  copy->Assign(*this);
  return copy;
}

std::string TDateTimeSettings::ToString() const {
  TMutexLock lock(m_Lock);
  return "DateTimeFormat@" + ObjectAddress(this) + "[" + m_TimeFormat + " " + m_DateFormat + "]";
}

// Rebuilds everything from the three values. m_DateFormat is cleared first, so a separator goes
// only between fields.
void TDateTimeSettings::Apply(TDateFormatType type, char separator, bool is24) {
  m_DateFormatType = type;
  m_DateSeparator = ValidSeparator(separator);
  m_Is24HourClock = is24;

  const std::string separatorText(1, m_DateSeparator);
  TTimeFormatterBuilder date;
  m_DateFormat.clear();
  // For month-day-year with '/', the loop builds "mm/dd/yyyy" together with the matching formatter
  // pieces.
  for (const char field : kDateOrderCodes[type]) {
    if (!m_DateFormat.empty()) {
      m_DateFormat += separatorText;
      date.Append(separatorText);
    }
    if (field == 'D') {
      m_DateFormat += "dd";
      date.AppendDayOfMonth(2);
    } else if (field == 'M') {
      m_DateFormat += "mm";
      date.AppendMonthOfYear(2);
    } else {
      m_DateFormat += "yyyy";
      date.AppendYear();
    }
  }
  m_DateFormatter = date.ToFormatter();

  TTimeFormatterBuilder time;
  // The 12-hour format uses hour of halfday plus halfday text, so 00:30 prints as "12:30 AM".
  if (m_Is24HourClock) {
    m_TimeFormat = "hh:mm";
    time.AppendHourOfDay(2).Append(":").AppendMinuteOfHour(2);
  } else {
    m_TimeFormat = "hh:mm ampm";
    time.AppendHourOfHalfday(2).Append(":").AppendMinuteOfHour(2).Append(" ");
    time.AppendHalfdayOfDayText();
  }
  m_TimeFormatter = time.ToFormatter();
}
