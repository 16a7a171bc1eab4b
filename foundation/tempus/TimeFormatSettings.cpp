/*
 * Holds the process-wide format settings behind a mutex in a never-destroyed static. It hands out
 * copies and replaces the stored settings only after their name lists pass the count checks. It
 * also turns comma-separated lists into name lists.
 */
#include "foundation/tempus/TimeFormatSettings.h"

#include <utility>

#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/NoDestructor.h"

namespace {

constexpr size_t kDaysInWeek = 7;
constexpr size_t kMonthsInYear = 12;

// Every comma ends a name, so n commas give n + 1 names: "a,b," gives "a", "b" and an empty name,
// and an empty list gives one empty name. The final substr with npos takes the rest of the text.
std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> names;
  size_t start = 0;
  while (true) {
    const size_t comma = list.find(',', start);
    names.emplace_back(list.substr(start, comma - start));
    if (comma == std::string_view::npos) {
      return names;
    }
    start = comma + 1;
  }
}

struct TSystemSettings {
  TMutex Lock;
  // Read and written only while Lock is held, as System and SetSystem do.
  TTimeFormatSettings Settings NODRIX_GUARDED_BY(Lock);
};

TSystemSettings& SystemSettings() {
  // Never destroyed: formatters may be built by threads still running at exit.
  static TNoDestructor<TSystemSettings> settings;
  return *settings;
}

}  // namespace

void CheckWeekDayNames(const TWeekDayText& names) {
  if (names.size() != kDaysInWeek) {
    throw EInvalidOperation("Invalid parameter: days of the week");
  }
}

void CheckMonthNames(const TMonthText& names) {
  if (names.size() != kMonthsInYear) {
    throw EInvalidOperation("Invalid parameter: month names");
  }
}

void CheckTimeNames(const TTimeNames& names) {
  CheckWeekDayNames(names.ShortDayNames);
  CheckWeekDayNames(names.LongDayNames);
  CheckMonthNames(names.ShortMonthNames);
  CheckMonthNames(names.LongMonthNames);
}

TTimeNames TTimeNames::English() {
  return TTimeNames{
      {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
      {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
      {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
      {"January", "February", "March", "April", "May", "June", "July", "August", "September",
       "October", "November", "December"},
  };
}

TTimeNames TTimeNames::FromLists(std::string_view shortDays, std::string_view longDays,
                                 std::string_view shortMonths, std::string_view longMonths) {
  TTimeNames names{SplitList(shortDays), SplitList(longDays), SplitList(shortMonths),
                   SplitList(longMonths)};
  CheckTimeNames(names);
  return names;
}

TTimeFormatSettings TTimeFormatSettings::System() {
  TSystemSettings& system = SystemSettings();
  // Copied under the lock, so a later SetSystem does not change what the caller holds.
  TMutexLock lock(system.Lock);
  return system.Settings;
}

void TTimeFormatSettings::SetSystem(TTimeFormatSettings settings) {
  // Checked before locking, so a refused set of names throws and leaves the stored settings as
  // they were.
  CheckTimeNames(settings.Names);
  TSystemSettings& system = SystemSettings();
  TMutexLock lock(system.Lock);
  system.Settings = std::move(settings);
}
