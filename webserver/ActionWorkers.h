#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <thread>
#include <vector>

#include "foundation/runtime/Mutex.h"

// The threads that run request handlers, apart from the listener's I/O
// threads, so that a slow action never stalls other connections. The pool
// grows when a job has waited a moment for a thread (a burst of quick jobs
// is left to the threads there are), up to its maximum, and shrinks again:
// a thread that stays idle for a while ends (a few are always kept).
class TActionWorkers {
 public:
  // The name of every worker thread (as ps -L and debuggers show it).
  static constexpr const char* kThreadName = "web-action";

  explicit TActionWorkers(size_t maxThreads);
  // Runs what is queued, then ends every thread.
  ~TActionWorkers();
  TActionWorkers(const TActionWorkers&) = delete;
  TActionWorkers& operator=(const TActionWorkers&) = delete;

  void Post(std::function<void()> job);
  // Adds a thread when the oldest job has waited too long, and joins the
  // threads that ended; called now and then, so that jobs behind handlers
  // that block still get a thread.
  void Grow();
  // Waits until no job is queued or running.
  void WaitUntilIdle();
  size_t ThreadCount() const;

 private:
  void Work(std::list<std::thread>::iterator self);
  void GrowLocked() NODRIX_REQUIRES(m_Lock);
  void JoinEnded();

  const size_t m_MaxThreads;
  mutable TMutex m_Lock;
  std::condition_variable m_Wake;
  std::condition_variable m_Changed;
  struct TJob {
    std::function<void()> m_Run;
    std::chrono::steady_clock::time_point m_Posted;
  };
  std::deque<TJob> m_Jobs NODRIX_GUARDED_BY(m_Lock);
  size_t m_IdleThreads NODRIX_GUARDED_BY(m_Lock) = 0;
  size_t m_Running NODRIX_GUARDED_BY(m_Lock) = 0;
  std::list<std::thread> m_Live NODRIX_GUARDED_BY(m_Lock);     // the threads not yet ended
  std::vector<std::thread> m_Ended NODRIX_GUARDED_BY(m_Lock);  // ended, to be joined
  bool m_Ending NODRIX_GUARDED_BY(m_Lock) = false;
};
