#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

#include "foundation/runtime/Mutex.h"

// The stop budget of the service: from the stop request to the end of the
// process. A stop that outlasts it (a task stuck in a probe or a power call
// that every component has waited for as long as it may) ends the process
// instead: the service manager would kill it soon after, and what the stuck
// thread uses must not be freed under it.
//
// Threading: Arm once, on the service thread; the destructor disarms and
// waits for the watching thread, so onExpired never runs after it.
class TStopDeadline {
 public:
  // SIGTERM to the end of the process; the unit's TimeoutStopSec leaves
  // room above it.
  static constexpr std::chrono::seconds kStopBudget{20};

  TStopDeadline(std::chrono::milliseconds budget, std::function<void()> onExpired);
  ~TStopDeadline();
  TStopDeadline(const TStopDeadline&) = delete;
  TStopDeadline& operator=(const TStopDeadline&) = delete;

  // Starts the count; onExpired runs on another thread when the budget has
  // passed before the destructor.
  void Arm();

 private:
  void Watch();

  const std::chrono::milliseconds m_Budget;
  const std::function<void()> m_OnExpired;
  TMutex m_Lock;
  std::condition_variable m_Disarmed;
  bool m_Done NODRIX_GUARDED_BY(m_Lock) = false;
  std::thread m_Watcher;
};
