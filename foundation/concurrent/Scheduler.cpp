#include "foundation/concurrent/Scheduler.h"

#include <algorithm>
#include <iterator>

#include "foundation/concurrent/WorkerThread.h"

TScheduler::TScheduler()
    : m_TimerThread(std::make_unique<TJoinableWorkerThread>([this] { TimerLoop(); })) {}

TScheduler::~TScheduler() {
  Stop();
}

TScheduler::THandle TScheduler::Schedule(TTimePoint deadline, TTimerQueue::TCallback run) {
  std::lock_guard lock(m_Lock);
  const auto earliest = m_Queue.NextDeadline();
  const THandle handle = m_Queue.Add(deadline, std::move(run));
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
    std::lock_guard lock(m_Lock);
    dropped = m_Queue.Cancel(handle);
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
    std::lock_guard lock(m_Lock);
    if (m_Stopping) {
      return;
    }
    m_Stopping = true;
    dropped = m_Queue.TakeDue(TTimePoint::max());
    std::move(m_Ready.begin(), m_Ready.end(), std::back_inserter(dropped));
    m_Ready.clear();
  }
  dropped.clear();
  m_TimerWake.notify_all();
  m_RunReady.notify_all();
  // The timer thread starts no worker once it has ended.
  m_TimerThread->Join();
  for (auto& worker : m_Workers) {
    worker->Join();
  }
}

size_t TScheduler::WorkerCount() const {
  std::lock_guard lock(m_Lock);
  return m_Workers.size();
}

void TScheduler::TimerLoop() {
  std::unique_lock lock(m_Lock);
  while (!m_Stopping) {
    const auto now = std::chrono::steady_clock::now();
    for (auto& run : m_Queue.TakeDue(now)) {
      m_Ready.push_back(std::move(run));
    }
    if (!m_Ready.empty()) {
      m_RunReady.notify_all();
    }
    GrowPoolLocked(now);
    std::optional<TTimePoint> wake = m_Queue.NextDeadline();
    if (m_Ready.size() > m_FreeWorkers) {
      const TTimePoint growth = NextGrowthLocked();
      wake = wake ? std::min(*wake, growth) : growth;
    }
    if (wake) {
      m_TimerWake.wait_until(lock, *wake);
    } else {
      m_TimerWake.wait(lock);
    }
  }
}

// The instant a run waiting for a worker counts as held up.
TScheduler::TTimePoint TScheduler::NextGrowthLocked() const {
  return std::max(m_Ready.front().m_Handle.first, m_LastGrowth) + kStallLimit;
}

void TScheduler::GrowPoolLocked(TTimePoint now) {
  if (m_Ready.size() <= m_FreeWorkers) {
    return;
  }
  if (m_Workers.size() < kStartWorkers || NextGrowthLocked() <= now) {
    m_Workers.push_back(std::make_unique<TJoinableWorkerThread>([this] { WorkerLoop(); }));
    ++m_FreeWorkers;
    m_LastGrowth = now;
  }
}

void TScheduler::WorkerLoop() {
  std::unique_lock lock(m_Lock);
  for (;;) {
    m_RunReady.wait(lock, [this] { return m_Stopping || !m_Ready.empty(); });
    if (m_Stopping) {
      return;
    }
    TTimerQueue::TDueRun run = std::move(m_Ready.front());
    m_Ready.pop_front();
    --m_FreeWorkers;
    lock.unlock();
    run.m_Callback();
    run.m_Callback = nullptr;  // what it holds goes outside the lock
    lock.lock();
    ++m_FreeWorkers;
  }
}
