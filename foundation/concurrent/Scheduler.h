#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/concurrent/TimerQueue.h"
#include "foundation/runtime/Mutex.h"

class TPlatformThread;

// Runs callbacks at their deadline on the monotonic clock: one timer thread
// sleeps until the earliest deadline (or until a run is added before it, or
// a stop), then hands the due runs to a pool of workers. Waiting runs cost no
// thread. The pool starts up to kStartWorkers workers as runs come due; past
// that it grows by one worker per kStallLimit while a due run finds none
// free (the others are blocked, in a probe say), so one stuck run never
// holds up the rest for long, up to kMaxWorkers: past that, due runs wait
// for a worker to come free. A worker beyond kStartWorkers that has had
// nothing to run for the idle limit leaves the pool. Every thread is joined,
// never detached: a worker that leaves by the timer thread, the others by
// Stop.
//
// Threading: Schedule and Cancel may be called from any thread, runs
// included. Stop (and the destructor) must not be called from a run. A run
// must not throw.
class TScheduler {
 public:
  using TTimePoint = TTimerQueue::TTimePoint;
  using THandle = TTimerQueue::THandle;

  static constexpr size_t kStartWorkers = 2;
  static constexpr std::chrono::milliseconds kStallLimit{20};
  static constexpr std::chrono::milliseconds kIdleLimit{60'000};
  static constexpr size_t kMaxWorkers = 64;

  explicit TScheduler(std::chrono::milliseconds idleLimit = kIdleLimit,
                      size_t maxWorkers = kMaxWorkers);
  ~TScheduler();
  TScheduler(const TScheduler&) = delete;
  TScheduler& operator=(const TScheduler&) = delete;

  // Runs with the same deadline start in the order they were scheduled.
  THandle Schedule(TTimePoint deadline, TTimerQueue::TCallback run);
  // True when the run had not started: it never will. False when it has
  // started (or ended): Cancel never waits for a run, the caller keeps its
  // own record of the run's end.
  bool Cancel(const THandle& handle);
  // Drops the runs that have not started, waits for those that have, and
  // joins every thread. Runs scheduled later never start.
  void Stop();

  size_t WorkerCount() const;

 private:
  void TimerLoop();
  void WorkerLoop(uint64_t number);
  // Joins the workers that have left, giving up the lock meanwhile.
  void JoinLeftWorkers() NODRIX_REQUIRES(m_Lock);
  // Adds a worker when ready runs outnumber the free workers and the pool is
  // below kStartWorkers, or below its maximum and a run has waited kStallLimit.
  void GrowPoolLocked(TTimePoint now) NODRIX_REQUIRES(m_Lock);
  TTimePoint NextGrowthLocked() const NODRIX_REQUIRES(m_Lock);
  size_t LiveWorkersLocked() const NODRIX_REQUIRES(m_Lock);

  mutable TMutex m_Lock;
  std::condition_variable m_TimerWake;  // the earliest deadline moved, or a stop
  std::condition_variable m_RunReady;   // a run is ready, or a stop
  TTimerQueue m_Queue NODRIX_GUARDED_BY(m_Lock);
  // Due, in the order they are to start.
  std::deque<TTimerQueue::TDueRun> m_Ready NODRIX_GUARDED_BY(m_Lock);
  size_t m_FreeWorkers NODRIX_GUARDED_BY(m_Lock) = 0;
  TTimePoint m_LastGrowth NODRIX_GUARDED_BY(m_Lock);
  bool m_Stopping NODRIX_GUARDED_BY(m_Lock) = false;
  uint64_t m_WorkerNumber NODRIX_GUARDED_BY(m_Lock) = 0;  // the last one given
  // By number.
  std::map<uint64_t, std::unique_ptr<TPlatformThread>> m_Workers NODRIX_GUARDED_BY(m_Lock);
  std::vector<uint64_t> m_LeftWorkers NODRIX_GUARDED_BY(m_Lock);  // ended, still to join

  const std::chrono::milliseconds m_IdleLimit;
  const size_t m_MaxWorkers;

  std::unique_ptr<TPlatformThread> m_TimerThread;  // last: started once the rest exists
};
