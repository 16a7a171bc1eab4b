#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/PlatformPower.h"

class TLogger;

// The real-time clock's alarm: the moment the machine wakes up by itself
// from sleep (and, where the firmware allows it, from power-off).
//
// Writes the kernel's "wakealarm" attribute: first "0", since the kernel
// refuses a new alarm while one is set, then the moment as seconds since
// 1970 UTC, each as a write of its own on one open file. Clearing writes
// only "0". A regular file in its place (the tests') therefore ends up
// holding "0\n" and, when an alarm is set, "<seconds>\n" after it.
//
// An empty path writes nothing. Any thread may call Set; calls do not
// share state.
class TWakeAlarmFile {
 public:
  static constexpr const char* kDefaultPath = "/sys/class/rtc/rtc0/wakealarm";

  // The logger must outlive the object.
  TWakeAlarmFile(std::string path, TLogger& logger);

  // Sets the alarm to at, or clears it without one. A failure is logged as
  // a warning and answered false; it never raises.
  bool Set(std::optional<std::chrono::sys_seconds> at) const;

  const std::string& Path() const { return m_Path; }

 private:
  const std::string m_Path;
  TLogger& m_Logger;
};

// The alarm file of a power mode, from the configured path ("" for none).
// A dry run never touches the machine's own clock: only a path set
// explicitly is written then, never the default one.
std::string WakeAlarmPath(const std::string& configured, TPowerMode mode);
