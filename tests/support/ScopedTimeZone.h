#pragma once

#include <string>

// Sets the process's time zone (TZ) for the lifetime of the object and puts
// the old one back. Local-time conversions of the whole process follow it, so
// tests that use it must not run beside others that read local time.
class TScopedTimeZone {
 public:
  // zone: a TZ value ("Europe/Berlin", "UTC-2").
  explicit TScopedTimeZone(const char* zone);
  ~TScopedTimeZone();
  TScopedTimeZone(const TScopedTimeZone&) = delete;
  TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

 private:
  bool m_HadZone = false;
  std::string m_OldZone;
};
