#pragma once

#include <mutex>
#include <string>

#include "foundation/runtime/Clock.h"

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
  std::mutex m_Lock;
  TDateTime m_WindowStart = 0;  // guarded by m_Lock
  int m_Logged = 0;             // in the window; guarded by m_Lock
  int m_LeftOut = 0;            // since the last warning logged; guarded by m_Lock
};
