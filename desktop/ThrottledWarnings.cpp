/*
 * Logs at most kPerMinute warnings per window, and the window restarts on the first call a full
 * window after its start. The counters change under the lock, while both log calls run after it is
 * released.
 */
#include "desktop/ThrottledWarnings.h"

#include <utility>

#include "foundation/logging/Logger.h"
#include "foundation/runtime/Mutex.h"

namespace {

constexpr int64_t kWindowMillis = 60'000;

}  // namespace

void TThrottledWarnings::Warn(const std::string& text) {
  int leftOut = 0;
  {
    TMutexLock lock(m_Lock);
    const TDateTime now = m_Clock.Now();
    const int64_t sinceStart = MillisecondsBetween(m_WindowStart, now);
    // A clock set back starts a new window too.
    if (sinceStart >= kWindowMillis || sinceStart < 0) {
      m_WindowStart = now;
      m_Logged = 0;
    }
    if (m_Logged == kPerMinute) {
      ++m_LeftOut;
      return;
    }
    ++m_Logged;
    // Takes the count dropped since the last logged warning and resets it, so the note logged just
    // before this warning reports it once.
    leftOut = std::exchange(m_LeftOut, 0);
  }
  if (leftOut > 0) {
    m_Logger.warn(std::to_string(leftOut) + " similar warnings left out");
  }
  m_Logger.warn(text);
}
