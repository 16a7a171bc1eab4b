/*
 * Turns a tweet's created_at text into a TDateTime. The text is cut at single blanks into exactly
 * six parts. The month abbreviation is matched against a lowercase table in any case, and the day,
 * year and hh:mm:ss fields are read as whole decimal numbers. The date is then checked with
 * std::chrono before the UTC instant goes to DateTimeFromTimePoint. The weekday and offset parts
 * are never read, and every rejection returns 0.
 */
#include "twitter/TweetTime.h"

#include <array>
#include <charconv>
#include <chrono>
#include <string>
#include <vector>

#include "foundation/runtime/TextCase.h"

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

// Every blank ends a part, so two blanks in a row or a blank at either end give an empty part; an
// empty text gives one empty part and so fails the six-part check.
std::vector<std::string_view> SplitAtBlanks(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find(' ', start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  return parts;
}

// True only when the text is not empty and all of it is a decimal int; "7x" and "" both fail.
bool ReadNumber(std::string_view text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

TDateTime ParseTweetTime(std::string_view text) {
  const std::vector<std::string_view> parts = SplitAtBlanks(text);
  if (parts.size() != 6) {
    return 0;
  }
  const std::string month = LowerCase(std::string(parts[1]));
  int monthNumber = 0;
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (month == kMonths[i]) {
      monthNumber = static_cast<int>(i) + 1;
    }
  }
  const std::string_view time = parts[3];
  int day = 0;
  int year = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  if (monthNumber == 0 || !ReadNumber(parts[2], day) || !ReadNumber(parts[5], year) ||
      time.size() != 8 || time[2] != ':' || time[5] != ':' ||
      !ReadNumber(time.substr(0, 2), hour) || !ReadNumber(time.substr(3, 2), minute) ||
      !ReadNumber(time.substr(6, 2), second) || hour > 23 || minute > 59 || second > 59) {
    return 0;
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year), std::chrono::month(monthNumber),
                            std::chrono::day(day)};
  // ok() also checks the day against the month's length in that year, so "Feb 30" of 2008 is
  // refused.
  if (!date.ok()) {
    return 0;
  }
  const sys_seconds utc = sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
  return DateTimeFromTimePoint(system_clock::time_point(utc));
}
