#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json/JSON.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/tempus/Hour.h"
#include "platform/PlatformPower.h"
#include "switch/SwitchPeriod.h"

class TConfiguration;
class TWakeAlarmFile;

// One entry of the wake-up schedule: on these days of the week, at this time.
struct TWakeEntry {
  TDayOfWeekSet m_Days;
  THour m_Hour;

  bool operator==(const TWakeEntry& other) const {
    return m_Days == other.m_Days && m_Hour.CompareTo(other.m_Hour) == 0;
  }
};
using TWakeEntries = std::vector<TWakeEntry>;

// The schedule as nodrix.cfg keeps it: [{"days": "1,2,3,4,5", "hour":
// "07:00:00"}], days and hour written as a weekdays period and a time
// condition write theirs.
TJSONObjectPtr WakeEntriesToJSON(const TWakeEntries& entries);
// Entries that do not read (no days, a day or hour out of range) are left
// out: a damaged entry never wakes the computer at a moment nobody chose.
TWakeEntries WakeEntriesFromJSON(const TJSONObject& array);

// The first moment after now at which an entry's local time comes (within
// the next week and a day). An hour skipped by a change to summer time wakes
// when the clock lands after it; an hour the change back repeats wakes once,
// at its first run. None without entries.
std::optional<std::chrono::sys_seconds> NextWakeUp(const TWakeEntries& entries,
                                                   std::chrono::sys_seconds now);

// This computer's wake-up schedule ("wake-data" of nodrix.cfg, never sent
// to the peers) and the clock alarm that carries it out. Setting the alarm
// is a best effort: a failure is logged by the alarm and nothing else.
//
// Threading: any thread; m_Lock keeps one save and its alarm together, so
// the alarm always ends up at the last saved schedule.
class TWakeUpSchedule {
 public:
  static constexpr const char* kDataKey = "wake-data";
  static constexpr const char* kAlarmPathKey = "rtc.wakealarm.path";

  // Every argument must outlive the schedule.
  TWakeUpSchedule(TConfiguration& config, std::string configPath, const TWakeAlarmFile& alarm,
                  const TClock& clock = TClock::System());

  TWakeEntries Entries() const;
  // Stores the entries in nodrix.cfg and sets the alarm to the next of them.
  void Save(const TWakeEntries& entries);
  std::optional<std::chrono::sys_seconds> Next() const;
  // Sets the alarm to the next wake-up (clears it without one).
  void SetAlarm() const;

 private:
  TConfiguration& m_Config;
  const std::string m_ConfigPath;
  const TWakeAlarmFile& m_Alarm;
  const TClock& m_Clock;
  mutable TMutex m_Lock;  // one save or alarm at a time
};

// Sets the wake-up alarm before every power off, sleep and hibernation,
// then lets the backend it wraps carry the action out. Every power action of
// the service passes its backend, whoever asked (a switch, a dashboard
// button, the API, another computer).
class TWakeUpPowerBackend : public IPowerBackend {
 public:
  // The schedule must outlive the backend.
  TWakeUpPowerBackend(std::unique_ptr<IPowerBackend> backend, const TWakeUpSchedule& schedule);

  void ExecutePowerAction(TPowerKind kind) override;
  TPowerMode Mode() const override { return m_Backend->Mode(); }

 private:
  const std::unique_ptr<IPowerBackend> m_Backend;
  const TWakeUpSchedule& m_Schedule;
};
