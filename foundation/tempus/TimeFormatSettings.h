#pragma once

#include <string>
#include <string_view>
#include <vector>

// Seven weekday names, Sunday first, and twelve month names, January first.
using TWeekDayText = std::vector<std::string>;
using TMonthText = std::vector<std::string>;

// Raise EInvalidOperation "Invalid parameter: days of the week" / "Invalid
// parameter: month names" when a list does not have 7 / 12 names.
void CheckWeekDayNames(const TWeekDayText& names);
void CheckMonthNames(const TMonthText& names);

struct TTimeNames;
// Checks all four lists.
void CheckTimeNames(const TTimeNames& names);

// The day and month names of one language. The formatters know no languages
// themselves: whoever holds the language texts (the language resources keep
// them as comma-separated lists) builds one of these and hands it to a
// builder with SetNames.
struct TTimeNames {
  TWeekDayText ShortDayNames;
  TWeekDayText LongDayNames;
  TMonthText ShortMonthNames;
  TMonthText LongMonthNames;

  // The compiled-in English names.
  static TTimeNames English();
  // From lists such as "Sun,Mon,Tue,Wed,Thu,Fri,Sat"; names are taken as
  // written, blanks included. Raises the count errors of CheckWeekDayNames and
  // CheckMonthNames.
  static TTimeNames FromLists(std::string_view shortDays, std::string_view longDays,
                              std::string_view shortMonths, std::string_view longMonths);
};

// What the formatters take from the machine's regional settings: the
// defaults of a new builder, the AM/PM texts and the format texts behind the
// builder's AppendSystem... operations. Format texts use the pattern notation
// of TTimeFormatterBuilder::AppendPattern.
struct TTimeFormatSettings {
  char DateSeparator = '/';
  char TimeSeparator = ':';
  TTimeNames Names = TTimeNames::English();
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortDateFormat = "dd/MM/yyyy";
  std::string LongDateFormat = "d MMMM yyyy";
  std::string ShortTimeFormat = "hh:mm";
  std::string LongTimeFormat = "hh:mm:ss";

  // The process-wide settings ("the system's"); the compiled-in defaults
  // above until SetSystem replaces them. Both are safe from any thread.
  static TTimeFormatSettings System();
  static void SetSystem(TTimeFormatSettings settings);
};
