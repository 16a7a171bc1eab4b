#include "switch/WakeSchedule.h"

#include <cmath>
#include <utility>

#include "config/Configuration.h"
#include "foundation/runtime/DateTime.h"
#include "platform/WakeAlarm.h"

namespace {

using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

constexpr int64_t kSecondsPerDay = 86'400;
// 1970-01-01 as a date-time.
constexpr double kUnixEpochDays = 25'569;

// What the local clock reads at a moment, as seconds since 1970-01-01 00:00
// of the local calendar.
int64_t LocalReading(sys_seconds moment) {
  const TDateTime local = DateTimeFromTimePoint(moment);
  return std::llround((local - kUnixEpochDays) * kSecondsPerDay);
}

// The first moment at which the local clock reads `reading`; when a change
// to summer time skips that reading, the moment the clock jumps past it.
sys_seconds FirstMomentReading(int64_t reading) {
  // The clock's offset a day before and a day after: a reading exists under
  // one of them, under both when the change back repeats it.
  std::optional<sys_seconds> first;
  sys_seconds low = sys_seconds::max();
  sys_seconds high = sys_seconds::min();
  for (const int64_t side : {-kSecondsPerDay, kSecondsPerDay}) {
    const sys_seconds probe{seconds{reading + side}};
    const int64_t offset = LocalReading(probe) - probe.time_since_epoch().count();
    const sys_seconds candidate{seconds{reading - offset}};
    low = std::min(low, candidate);
    high = std::max(high, candidate);
    if (LocalReading(candidate) == reading && (!first || candidate < *first)) {
      first = candidate;
    }
  }
  if (first) {
    return *first;
  }
  // Skipped: the change lies between the two candidates, and the clock
  // moves forward there; find the first moment it reads past the hour.
  while (low < high) {
    const sys_seconds middle = low + (high - low) / 2;
    if (LocalReading(middle) >= reading) {
      high = middle;
    } else {
      low = middle + seconds{1};
    }
  }
  return low;
}

int64_t SecondsOfDay(const THour& hour) {
  return (hour.GetHour() * 60LL + hour.GetMinute()) * 60 + hour.GetSecond();
}

}  // namespace

TJSONObjectPtr WakeEntriesToJSON(const TWakeEntries& entries) {
  TJSONObjectPtr array = TJSONObject::CreateArray();
  for (const TWakeEntry& entry : entries) {
    TJSONObjectPtr item = TJSONObject::CreateObject();
    item->SetValueString("days", entry.m_Days.ToText());
    item->SetValueString("hour", entry.m_Hour.ToString());
    array->AddArrayItem(std::move(item));
  }
  return array;
}

TWakeEntries WakeEntriesFromJSON(const TJSONObject& array) {
  TWakeEntries entries;
  if (!array.IsArray()) {
    return entries;
  }
  for (int i = 0; i < array.Count(); ++i) {
    const TJSONObject& item = array.GetArrayItem(i);
    if (!item.IsObject()) {
      continue;
    }
    try {
      const TDayOfWeekSet days = TDayOfWeekSet::FromText(item.GetValueString("days", ""));
      const std::optional<THour> hour = THour::ParseGeneric(item.GetValueString("hour", ""));
      if (!days.IsEmpty() && hour) {
        entries.push_back({days, *hour});
      }
    } catch (const std::exception&) {
      // A day that is no number or out of range: the entry is left out.
    }
  }
  return entries;
}

std::optional<sys_seconds> NextWakeUp(const TWakeEntries& entries, sys_seconds now) {
  const sys_days today{std::chrono::days{LocalReading(now) / kSecondsPerDay}};
  std::optional<sys_seconds> next;
  // Eight days: today's weekday again next week, when today's time is past.
  for (int offset = 0; offset <= 7; ++offset) {
    const sys_days date = today + std::chrono::days{offset};
    const int isoDay = static_cast<int>(std::chrono::weekday(date).iso_encoding());
    for (const TWakeEntry& entry : entries) {
      if (!entry.m_Days.Contains(isoDay)) {
        continue;
      }
      const sys_seconds moment = FirstMomentReading(
          date.time_since_epoch().count() * kSecondsPerDay + SecondsOfDay(entry.m_Hour));
      if (moment > now && (!next || moment < *next)) {
        next = moment;
      }
    }
  }
  return next;
}

TWakeUpSchedule::TWakeUpSchedule(TConfiguration& config, std::string configPath,
                                 const TWakeAlarmFile& alarm, const TClock& clock)
    : m_Config(config), m_ConfigPath(std::move(configPath)), m_Alarm(alarm), m_Clock(clock) {}

TWakeEntries TWakeUpSchedule::Entries() const {
  if (!m_Config.HasValue(kDataKey) || !m_Config.IsJSONObject(kDataKey)) {
    return {};
  }
  return WakeEntriesFromJSON(*m_Config.GetValueJSON(kDataKey));
}

void TWakeUpSchedule::Save(const TWakeEntries& entries) {
  TMutexLock lock(m_Lock);
  m_Config.SetValueJSON(kDataKey, WakeEntriesToJSON(entries));
  m_Config.SaveToFile(m_ConfigPath);
  m_Alarm.Set(
      NextWakeUp(entries, std::chrono::floor<seconds>(TimePointFromDateTime(m_Clock.Now()))));
}

std::optional<sys_seconds> TWakeUpSchedule::Next() const {
  return NextWakeUp(Entries(), std::chrono::floor<seconds>(TimePointFromDateTime(m_Clock.Now())));
}

void TWakeUpSchedule::SetAlarm() const {
  TMutexLock lock(m_Lock);
  m_Alarm.Set(Next());
}

TWakeUpPowerBackend::TWakeUpPowerBackend(std::unique_ptr<IPowerBackend> backend,
                                         const TWakeUpSchedule& schedule)
    : m_Backend(std::move(backend)), m_Schedule(schedule) {}

void TWakeUpPowerBackend::ExecutePowerAction(TPowerKind kind) {
  // A restart comes back by itself; the alarm is for the machine that stays off.
  if (kind != TPowerKind::pkRestart) {
    m_Schedule.SetAlarm();
  }
  m_Backend->ExecutePowerAction(kind);
}
