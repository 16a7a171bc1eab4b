/*
 * Converts between TDateTime, a count of days from 1899-12-30 whose fraction is the time of day,
 * and calendar parts, time points and millisecond arithmetic. Every reader goes through
 * SplitDateTime, which clamps the value and yields whole days plus milliseconds of the day.
 * Arithmetic runs on a straight millisecond axis and is turned back with EncodeMilliseconds. For
 * negative days the fraction counts backwards, so -1.25 is 1899-12-29 06:00.
 */
#include "foundation/runtime/DateTime.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

// Days from 1970-01-01 in the proleptic Gregorian calendar (H. Hinnant's
// civil-date algorithms).
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counting the year from March puts the leap day at its end. January and February then belong to
  // the previous year, and the day of the year needs no leap check.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  // The inverse of DaysFromCivil: the same split into era and year of era, with March-based months
  // turned back into calendar months and the year moved on again for January and February.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// 1899-12-30 counted from 1970-01-01; constant-initialised so that date-times
// computed by static initialisers in other files see it.
constexpr int64_t kEpochOffsetDays = DaysFromCivil(1899, 12, 30);

// The calendar's range, years 1 to 9999 (the fraction of a negative day
// counts backwards, so both ends reach to the last millisecond of their day).
constexpr double kFirstDateTime = -693593.99999999;
constexpr double kLastDateTime = 2958465.99999999;

// Splits a date-time into whole days and milliseconds of the day. A value
// from outside (a file, a peer) may be anything: beyond the calendar it is
// held at the nearest end, NaN at day zero, instead of overflowing.
void SplitDateTime(TDateTime value, int64_t& days, int64_t& msOfDay) {
  value = std::isnan(value) ? 0 : std::clamp(value, kFirstDateTime, kLastDateTime);
  days = static_cast<int64_t>(std::trunc(value));
  // fabs keeps the milliseconds positive for negative days too: -1.25 gives days -1 and 0.25 of a
  // day, which is 21,600,000 ms.
  msOfDay = std::llround(std::fabs(value - static_cast<double>(days)) * MSecsPerDay);
  // Rounding can reach a full day, as 0.9999999999 does. It then becomes midnight of the next day
  // away from zero.
  if (msOfDay >= MSecsPerDay) {
    msOfDay -= MSecsPerDay;
    days += value < 0 ? -1 : 1;
  }
}

}  // namespace

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[(month - 1) % 12];
}

TDateTime EncodeMilliseconds(int64_t days, int64_t millisecondsOfDay) {
  const double fraction = static_cast<double>(millisecondsOfDay) / MSecsPerDay;
  // Subtracting the fraction on negative days keeps the backwards counting: days -1 with 6 hours
  // gives -1.25.
  return days < 0 ? static_cast<double>(days) - fraction : static_cast<double>(days) + fraction;
}

TDateTime EncodeDateTime(const TDateTimeParts& p) {
  const int64_t days = DaysFromCivil(p.Year, p.Month, p.Day) - kEpochOffsetDays;
  const int64_t ms =
      ((static_cast<int64_t>(p.Hour) * 60 + p.Minute) * 60 + p.Second) * 1000 + p.Millisecond;
  return EncodeMilliseconds(days, ms);
}

TDateTime EncodeDate(int year, int month, int day) {
  return EncodeDateTime(TDateTimeParts{year, month, day, 0, 0, 0, 0});
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
  return EncodeDateTime(TDateTimeParts{year, month, day, hour, minute, second, millisecond});
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  int64_t days = 0;
  int64_t ms = 0;
  SplitDateTime(value, days, ms);
  TDateTimeParts parts;
  CivilFromDays(days + kEpochOffsetDays, parts.Year, parts.Month, parts.Day);
  parts.Hour = static_cast<int>(ms / 3'600'000);
  parts.Minute = static_cast<int>(ms / 60'000 % 60);
  parts.Second = static_cast<int>(ms / 1000 % 60);
  parts.Millisecond = static_cast<int>(ms % 1000);
  return parts;
}

int DayOfWeek(TDateTime value) {
  int64_t days = 0;
  int64_t ms = 0;
  // Day 0 gives 7 and day -1 gives ((5 % 7) + 7) % 7 + 1 = 6, with 1 as Sunday. The double modulo
  // keeps negative day counts in 0..6.
  SplitDateTime(value, days, ms);
  // 1899-12-30 was a Saturday (7).
  return static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
}

TDateTime DateOf(TDateTime value) {
  int64_t days = 0;
  int64_t ms = 0;
  SplitDateTime(value, days, ms);
  // Whole days only. On the negative side this drops the backwards fraction, so -1.25 gives -1.
  return static_cast<double>(days);
}

TDateTime TimeOf(TDateTime value) {
  int64_t days = 0;
  int64_t ms = 0;
  SplitDateTime(value, days, ms);
  return static_cast<double>(ms) / MSecsPerDay;
}

namespace {

// Milliseconds since 1899-12-30 00:00 on the calendar's straight time axis.
int64_t LinearMilliseconds(TDateTime value) {
  int64_t days = 0;
  int64_t ms = 0;
  SplitDateTime(value, days, ms);
  // Unlike the raw double, this axis keeps counting the same way across day 0: -1.25 maps to
  // -86,400,000 + 21,600,000 = -64,800,000.
  return days * MSecsPerDay + ms;
}

TDateTime FromLinearMilliseconds(int64_t linear) {
  int64_t days = linear / MSecsPerDay;
  // Division truncates toward zero, so a negative remainder needs one day less. For example, -1 ms
  // gives days -1 and 86,399,999 ms, which encodes as the last millisecond of 1899-12-29.
  if (linear % MSecsPerDay < 0) {
    --days;
  }
  return EncodeMilliseconds(days, linear - days * MSecsPerDay);
}

}  // namespace

int64_t MillisecondsBetween(TDateTime a, TDateTime b) {
  return LinearMilliseconds(b) - LinearMilliseconds(a);
}

TDateTime IncMilliseconds(TDateTime value, int64_t milliseconds) {
  return FromLinearMilliseconds(LinearMilliseconds(value) + milliseconds);
}

TDateTime DateTimeFromTimePoint(std::chrono::system_clock::time_point point) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<milliseconds>(point.time_since_epoch());
  auto seconds = static_cast<std::time_t>(sinceEpoch.count() / 1000);
  int millisecond = static_cast<int>(sinceEpoch.count() % 1000);
  // The same floor correction applies to instants before 1970: -1,500 ms gives -2 s plus 500 ms.
  if (millisecond < 0) {
    millisecond += 1000;
    --seconds;
  }
  std::tm local{};
  // The conversion uses local time, so the result follows the machine's time zone and daylight
  // saving.
  localtime_r(&seconds, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec, millisecond);
}

std::chrono::system_clock::time_point TimePointFromDateTime(TDateTime value) {
  const TDateTimeParts parts = DecodeDateTime(value);
  std::tm local{};
  local.tm_year = parts.Year - 1900;
  local.tm_mon = parts.Month - 1;
  local.tm_mday = parts.Day;
  local.tm_hour = parts.Hour;
  local.tm_min = parts.Minute;
  local.tm_sec = parts.Second;
  // -1 lets mktime decide whether daylight saving applies to that local time.
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  return std::chrono::system_clock::from_time_t(seconds) +
         std::chrono::milliseconds(parts.Millisecond);
}
