#pragma once

#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"

// The seam through which components read the current local date-time, so
// that tests can move time forward instead of waiting for it.
class TClock {
 public:
  virtual ~TClock() = default;
  virtual TDateTime Now() const = 0;

  // The wall clock of the machine.
  static const TClock& System();
};

// A clock that only moves when a test moves it. Safe to use from any thread.
class TFakeClock : public TClock {
 public:
  explicit TFakeClock(TDateTime now) : m_Now(now) {}

  TDateTime Now() const override;
  void Set(TDateTime now);
  void AdvanceMilliseconds(int64_t milliseconds);
  void AdvanceSeconds(int64_t seconds) { AdvanceMilliseconds(seconds * 1000); }

 private:
  mutable TMutex m_Lock;
  TDateTime m_Now NODRIX_GUARDED_BY(m_Lock);
};
