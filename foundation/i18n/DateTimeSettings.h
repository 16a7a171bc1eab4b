#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/tempus/TimeFormatSettings.h"

class TJSONObject;
class TTimeFormatter;

// The order of day, month and year in a date.
enum TDateFormatType : int { dfDayMonthYear, dfMonthDayYear, dfYearMonthDay };

// The user's date and time notation: date order, date separator and 12- or
// 24-hour clock. The helper records the user's choice in helper.cfg under
// "time.settings"; the service formats its dates and times with it.
//
// The format texts use the notation the settings are known by elsewhere
// ("dd/mm/yyyy", "hh:mm ampm": "mm" of a date is the month). Every operation
// takes the object's lock, so one object may be shared between threads.
class TDateTimeSettings {
 public:
  // Year-month-day with "-", 24-hour clock.
  TDateTimeSettings();
  ~TDateTimeSettings();
  TDateTimeSettings(const TDateTimeSettings&) = delete;
  TDateTimeSettings& operator=(const TDateTimeSettings&) = delete;

  // The order of the first "d", "M" and "y" of the short date format (an
  // order other than d-M-y, M-d-y or y-M-d, or a missing letter, counts as
  // day-month-year), the date separator, and a 12-hour clock when the short
  // time format contains "am/pm", "a/p" or "ampm" in any case.
  static std::unique_ptr<TDateTimeSettings> CreateCurrent(
      const TTimeFormatSettings& system = TTimeFormatSettings::System());
  // Month-day-year with "/", 12-hour clock.
  static std::unique_ptr<TDateTimeSettings> CreateUnitedStates();

  TDateFormatType GetDateFormatType() const;
  // Raises Exception "Invalid date format type: " + number for a value other
  // than the three orders; the settings stay as they were.
  void SetDateFormatType(TDateFormatType type);
  char GetDateSeparator() const;
  // A separator that is not a printable ASCII character counts as "/".
  void SetDateSeparator(char separator);
  bool Is24HourClock() const;
  bool Is12HourClock() const { return !Is24HourClock(); }
  void SetIs24HourClock(bool is24);
  void SetIs12HourClock(bool is12) { SetIs24HourClock(!is12); }

  // "dd/mm/yyyy", "mm/dd/yyyy" or "yyyy/mm/dd" with the date separator.
  std::string GetDateFormat() const;
  // "hh:mm" or "hh:mm ampm".
  std::string GetTimeFormat() const;

  // 03/07/2024 and 03:05 PM in the United States settings.
  std::string FormatDate(TDateTime value) const;
  std::string FormatTime(TDateTime value) const;
  // A date as people write it in this order, with any one character
  // between the numbers ("3/7/2024" or "03-07-2024" month first): the day,
  // or 0 when the text is no date in this order or its year has fewer than
  // four digits.
  TDateTime ParseDate(std::string_view text) const;

  // {"date": "DMY" | "MDY" | "YMD", "dsep": separator, "is24": Boolean}.
  void SaveToJSON(TJSONObject& object) const;
  // Missing members read as "YMD", "/" and true; an unknown order means
  // year-month-day; of "dsep" the first character counts, none means "/".
  // A member of another type raises JSONException and leaves the settings as
  // they were.
  void LoadFromJSON(const TJSONObject& object);

  void Assign(const TDateTimeSettings& other);
  std::unique_ptr<TDateTimeSettings> Clone() const;
  // "DateTimeFormat@" + address + "[" + time format + " " + date format + "]".
  std::string ToString() const;

 private:
  // Stores the three choices and derives the format texts and formatters
  // from them (the constructor calls it before any other thread can see
  // the object).
  void Apply(TDateFormatType type, char separator, bool is24) NODRIX_REQUIRES(m_Lock);

  mutable TMutex m_Lock;
  TDateFormatType m_DateFormatType NODRIX_GUARDED_BY(m_Lock) = dfYearMonthDay;
  char m_DateSeparator NODRIX_GUARDED_BY(m_Lock) = '-';
  bool m_Is24HourClock NODRIX_GUARDED_BY(m_Lock) = true;
  std::string m_DateFormat NODRIX_GUARDED_BY(m_Lock);
  std::string m_TimeFormat NODRIX_GUARDED_BY(m_Lock);
  // What the platform's format settings did: formatters for exactly the
  // format texts above.
  std::unique_ptr<TTimeFormatter> m_DateFormatter NODRIX_GUARDED_BY(m_Lock);
  std::unique_ptr<TTimeFormatter> m_TimeFormatter NODRIX_GUARDED_BY(m_Lock);
};
