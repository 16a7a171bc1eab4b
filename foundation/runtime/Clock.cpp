/*
 * The system clock turns the current system time into a local TDateTime. The fake clock keeps its
 * time under a mutex, so tests can read and move it from several threads.
 */
#include "foundation/runtime/Clock.h"

#include <chrono>

#include "foundation/runtime/Mutex.h"

namespace {

class TSystemClock : public TClock {
 public:
  TDateTime Now() const override { return DateTimeFromTimePoint(std::chrono::system_clock::now()); }
};

}  // namespace

const TClock& TClock::System() {
  static const TSystemClock clock;
  return clock;
}

TDateTime TFakeClock::Now() const {
  TMutexLock lock(m_Lock);
  return m_Now;
}

void TFakeClock::Set(TDateTime now) {
  TMutexLock lock(m_Lock);
  m_Now = now;
}

void TFakeClock::AdvanceMilliseconds(int64_t milliseconds) {
  TMutexLock lock(m_Lock);
  m_Now = IncMilliseconds(m_Now, milliseconds);
}
