/*
 * Runs a scheduler with one lock shared by every thread. Schedule and Cancel edit the timer queue
 * and the ready deque. The timer thread moves due runs from the queue into the ready deque, grows
 * the pool and joins workers that have left. Each worker takes runs off the front of the ready
 * deque and calls them with the lock released. m_FreeWorkers counts workers not inside a run, and
 * the timer thread adds a worker only while ready runs outnumber them. Stop sets m_Stopping, drops
 * all that has not started, and joins the timer thread before any worker, so no worker is created
 * after Stop collects them.
 */
#include "foundation/concurrent/Scheduler.h"

#include <algorithm>
#include <iterator>
#include <system_error>

#include "foundation/runtime/Mutex.h"
#include "platform/os/PlatformThreads.h"

namespace {

// The timer and the workers run short callbacks: a small stack each.
constexpr size_t kThreadStackSize = 256 * 1024;

}  // namespace

// m_TimerThread is the last member, so its thread starts only after the lock, queue, maps and
// limits are built.
TScheduler::TScheduler(std::chrono::milliseconds idleLimit, size_t maxWorkers)
    : m_IdleLimit(idleLimit),
      m_MaxWorkers(maxWorkers),
      m_TimerThread(std::make_unique<TPlatformThread>([this] { TimerLoop(); }, kThreadStackSize)) {}

TScheduler::~TScheduler() {
  Stop();
}

TScheduler::THandle TScheduler::Schedule(TTimePoint deadline, TTimerQueue::TCallback run) {
  TMutexLock lock(m_Lock);
  const auto earliest = m_Queue.NextDeadline();
  const THandle handle = m_Queue.Add(deadline, std::move(run));
  // The timer is woken only when the new deadline comes before the one it sleeps toward, or when
  // the queue was empty. For example, if it sleeps until T+10 s, a run at T+1 s wakes it so it
  // sleeps again until T+1 s; a run at T+10 s or later needs no wake.
  if (!earliest || deadline < *earliest) {
    m_TimerWake.notify_one();
  }
  return handle;
}

// What is taken out is freed after the lock: a callback may hold the last
// reference to something whose end schedules or cancels.
bool TScheduler::Cancel(const THandle& handle) {
  std::optional<TTimerQueue::TCallback> dropped;
  {
    TMutexLock lock(m_Lock);
    dropped = m_Queue.Cancel(handle);
    // A run that TakeDue has moved to m_Ready but no worker has popped can still be cancelled.
    // Once a worker pops it, neither container holds it and Cancel returns false.
    auto ready = std::find_if(m_Ready.begin(), m_Ready.end(),
                              [&handle](const auto& run) { return run.m_Handle == handle; });
    if (!dropped && ready != m_Ready.end()) {
      dropped = std::move(ready->m_Callback);
      m_Ready.erase(ready);
    }
  }
  return dropped.has_value();
}

void TScheduler::Stop() {
  std::vector<TTimerQueue::TDueRun> dropped;
  {
    TMutexLock lock(m_Lock);
    // A second Stop, including the one from the destructor after an explicit Stop, returns here.
    if (m_Stopping) {
      return;
    }
    // Once this is set, the timer loop ends and never moves new runs to m_Ready, so runs scheduled
    // afterwards stay queued and never start.
    m_Stopping = true;
    // TTimePoint::max() makes every pending run due, which empties the queue.
    dropped = m_Queue.TakeDue(TTimePoint::max());
    std::move(m_Ready.begin(), m_Ready.end(), std::back_inserter(dropped));
    m_Ready.clear();
  }
  dropped.clear();
  m_TimerWake.notify_all();
  m_RunReady.notify_all();
  // The timer thread starts no worker once it has ended.
  m_TimerThread->Join();
  // After the timer thread is joined, nothing erases from m_Workers, so these pointers stay valid.
  // Workers that left but were never joined are still in the map and are joined here too.
  std::vector<TPlatformThread*> workers;
  {
    TMutexLock lock(m_Lock);
    for (auto& [number, worker] : m_Workers) {
      workers.push_back(worker.get());
    }
  }
  // Outside the lock, which the workers take to end.
  for (TPlatformThread* worker : workers) {
    worker->Join();
  }
}

size_t TScheduler::WorkerCount() const {
  TMutexLock lock(m_Lock);
  return LiveWorkersLocked();
}

size_t TScheduler::LiveWorkersLocked() const {
  // A worker that has left stays in m_Workers until the timer thread joins it. For example, 5
  // entries with 2 of them left gives 3 live workers.
  return m_Workers.size() - m_LeftWorkers.size();
}

void TScheduler::TimerLoop() {
  TUniqueLock lock(m_Lock);
  while (!m_Stopping) {
    const auto now = std::chrono::steady_clock::now();
    for (auto& run : m_Queue.TakeDue(now)) {
      m_Ready.push_back(std::move(run));
    }
    if (!m_Ready.empty()) {
      m_RunReady.notify_all();
    }
    GrowPoolLocked(now);
    JoinLeftWorkers();
    // JoinLeftWorkers may have released the lock, and Stop may have set the flag meanwhile.
    if (m_Stopping) {
      break;
    }
    std::optional<TTimePoint> wake = m_Queue.NextDeadline();
    // A growth wake is set only while the pool could still grow. Otherwise the timer sleeps until
    // the next deadline or a notify.
    if (m_Ready.size() > m_FreeWorkers && LiveWorkersLocked() < m_MaxWorkers) {
      const TTimePoint growth = NextGrowthLocked();
      wake = wake ? std::min(*wake, growth) : growth;
    }
    if (wake) {
      lock.WaitUntil(m_TimerWake, *wake);
    } else {
      lock.Wait(m_TimerWake);
    }
  }
}

// The instant a run waiting for a worker counts as held up.
TScheduler::TTimePoint TScheduler::NextGrowthLocked() const {
  // This uses the run's deadline, not the time it entered m_Ready. For example, a front run due at
  // 100 ms after a growth at 110 ms gives 110 + 20 = 130 ms.
  return std::max(m_Ready.front().m_Handle.first, m_LastGrowth) + kStallLimit;
}

void TScheduler::GrowPoolLocked(TTimePoint now) {
  const size_t workers = LiveWorkersLocked();
  if (m_Ready.size() <= m_FreeWorkers || workers >= m_MaxWorkers) {
    return;
  }
  // Below kStartWorkers a worker is added at once. Past that, one is added only when the front run
  // has stalled. Each pass adds at most one worker.
  if (workers < kStartWorkers || NextGrowthLocked() <= now) {
    m_LastGrowth = now;
    const uint64_t number = ++m_WorkerNumber;
    try {
      // operator[] creates an empty entry before the thread is built, which is why the catch
      // erases it.
      m_Workers[number] = std::make_unique<TPlatformThread>([this, number] { WorkerLoop(number); },
                                                            kThreadStackSize);
    } catch (const std::system_error&) {
      // Out of threads: the workers there are carry on; another try after kStallLimit.
      m_Workers.erase(number);
      return;
    }
    // The new worker counts as free at once, before its thread reaches the wait, so the next pass
    // does not add another worker for the same run.
    ++m_FreeWorkers;
  }
}

void TScheduler::JoinLeftWorkers() {
  std::vector<std::unique_ptr<TPlatformThread>> left;
  for (uint64_t number : m_LeftWorkers) {
    left.push_back(std::move(m_Workers.at(number)));
    m_Workers.erase(number);
  }
  m_LeftWorkers.clear();
  if (left.empty()) {
    return;
  }
  // A leaving worker pushed its number while holding the lock and still releases it as it returns,
  // so it cannot be joined while the lock is held here.
  m_Lock.Unlock();
  left.clear();  // joins
  m_Lock.Lock();
}

void TScheduler::WorkerLoop(uint64_t number) {
  TUniqueLock lock(m_Lock);
  for (;;) {
    const bool woken = lock.WaitFor(m_RunReady, m_IdleLimit, [this]() NODRIX_REQUIRES(m_Lock) {
      return m_Stopping || !m_Ready.empty();
    });
    if (m_Stopping) {
      return;
    }
    // The idle limit passed with no run and no stop. For example, with 4 live workers and
    // kStartWorkers of 2, this worker leaves and 3 remain.
    if (!woken) {
      if (LiveWorkersLocked() > kStartWorkers) {
        --m_FreeWorkers;
        m_LeftWorkers.push_back(number);
        m_TimerWake.notify_one();
        return;
      }
      continue;
    }
    TTimerQueue::TDueRun run = std::move(m_Ready.front());
    m_Ready.pop_front();
    // Free is decremented before the run and incremented after it, so GrowPoolLocked sees this
    // worker as busy while its callback runs.
    --m_FreeWorkers;
    lock.Unlock();
    // The lock is released, so the callback may call Schedule or Cancel.
    run.m_Callback();
    run.m_Callback = nullptr;  // what it holds goes outside the lock
    lock.Lock();
    ++m_FreeWorkers;
  }
}
