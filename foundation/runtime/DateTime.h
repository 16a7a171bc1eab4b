#pragma once

#include <chrono>
#include <cstdint>

// The system's date-time: a day count since 1899-12-30 00:00 in local time,
// the time of day as the fraction. For days before that date the fraction
// counts backwards (-1.25 is 1899-12-29 06:00), as the stored files expect.
using TDateTime = double;

constexpr int64_t MSecsPerDay = 86'400'000;
constexpr int64_t SecsPerDay = 86'400;
constexpr double OneSecond = 1.0 / SecsPerDay;
constexpr double OneMillisecond = 1.0 / MSecsPerDay;

struct TDateTimeParts {
  int Year = 1899;
  int Month = 12;
  int Day = 30;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;

  bool operator==(const TDateTimeParts&) const = default;
};

TDateTime EncodeDateTime(const TDateTimeParts& parts);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond = 0);
// Rounds to the millisecond.
TDateTime EncodeMilliseconds(int64_t days, int64_t millisecondsOfDay);
TDateTimeParts DecodeDateTime(TDateTime value);
bool IsValidDate(int year, int month, int day);
// Dates people type have a year of four digits; a shorter one is a typing
// slip ("26" for 2026), not a date of the first millennium.
inline constexpr int kFirstFourDigitYear = 1000;
int DaysInMonth(int year, int month);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

// The date alone (midnight) and the time of day alone.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);
// Whole milliseconds between two date-times (b - a).
int64_t MillisecondsBetween(TDateTime a, TDateTime b);
TDateTime IncMilliseconds(TDateTime value, int64_t milliseconds);

// Conversions to and from the wall clock in the process's local time zone.
TDateTime DateTimeFromTimePoint(std::chrono::system_clock::time_point point);
std::chrono::system_clock::time_point TimePointFromDateTime(TDateTime value);
