#pragma once

#include <string>

#include "foundation/runtime/Clock.h"
#include "foundation/runtime/Mutex.h"

class TLogger;

// Warnings about what outside requests did wrong, at most kPerMinute a
// minute, so that a flood of forged requests cannot fill the log. The next
// warning that is logged after some were left out says how many.
//
// Threading: any thread.
class TThrottledWarnings {
 public:
  static constexpr int kPerMinute = 10;

  TThrottledWarnings(TLogger& logger, const TClock& clock) : m_Logger(logger), m_Clock(clock) {}
  TThrottledWarnings(const TThrottledWarnings&) = delete;
  TThrottledWarnings& operator=(const TThrottledWarnings&) = delete;

  void Warn(const std::string& text);

 private:
  TLogger& m_Logger;
  const TClock& m_Clock;
  TMutex m_Lock;
  TDateTime m_WindowStart NODRIX_GUARDED_BY(m_Lock) = 0;
  int m_Logged NODRIX_GUARDED_BY(m_Lock) = 0;   // in the window
  int m_LeftOut NODRIX_GUARDED_BY(m_Lock) = 0;  // since the last warning logged
};
