#include "webserver/ActionWorkers.h"

#include <thread>

#include "foundation/runtime/Mutex.h"
#include "platform/os/PlatformThreads.h"

namespace {

// Threads kept however long they stay idle, and how long the others wait
// for work before they end.
constexpr size_t kKeptThreads = 2;
constexpr auto kIdleEnd = std::chrono::seconds(30);
// How long a job waits for a thread before another one is made.
constexpr auto kWaitBeforeGrowing = std::chrono::milliseconds(5);

}  // namespace

TActionWorkers::TActionWorkers(size_t maxThreads) : m_MaxThreads(maxThreads < 1 ? 1 : maxThreads) {}

TActionWorkers::~TActionWorkers() {
  {
    TUniqueLock lock(m_Lock);
    m_Ending = true;
    m_Wake.notify_all();
    lock.Wait(m_Changed, [this]() NODRIX_REQUIRES(m_Lock) { return m_Live.empty(); });
  }
  // Joined, not only counted out: a thread still ending (its thread-local
  // clean-up, such as OpenSSL's) must not outlive the pool, nor the process.
  JoinEnded();
}

void TActionWorkers::Post(std::function<void()> job) {
  TMutexLock lock(m_Lock);
  m_Jobs.push_back({std::move(job), std::chrono::steady_clock::now()});
  GrowLocked();
  m_Wake.notify_one();
}

void TActionWorkers::Grow() {
  {
    TMutexLock lock(m_Lock);
    GrowLocked();
  }
  JoinEnded();
}

void TActionWorkers::JoinEnded() {
  std::vector<std::thread> ended;
  {
    TMutexLock lock(m_Lock);
    ended.swap(m_Ended);
  }
  for (std::thread& thread : ended) {
    thread.join();
  }
}

void TActionWorkers::GrowLocked() {
  if (m_Jobs.empty() || m_IdleThreads >= m_Jobs.size() || m_Live.size() >= m_MaxThreads) {
    return;
  }
  if (m_Live.size() >= kKeptThreads &&
      std::chrono::steady_clock::now() - m_Jobs.front().m_Posted < kWaitBeforeGrowing) {
    return;
  }
  // A thread may end on its own when it stays idle: it then moves itself to
  // m_Ended, to be joined by the next Grow or the destructor.
  m_Live.emplace_front();
  const auto self = m_Live.begin();
  *self = std::thread([this, self] { Work(self); });
}

void TActionWorkers::WaitUntilIdle() {
  TUniqueLock lock(m_Lock);
  lock.Wait(m_Changed,
            [this]() NODRIX_REQUIRES(m_Lock) { return m_Jobs.empty() && m_Running == 0; });
}

size_t TActionWorkers::ThreadCount() const {
  TMutexLock lock(m_Lock);
  return m_Live.size();
}

void TActionWorkers::Work(std::list<std::thread>::iterator self) {
  NameCurrentThread(kThreadName);
  TUniqueLock lock(m_Lock);
  for (;;) {
    ++m_IdleThreads;
    bool woken = lock.WaitFor(
        m_Wake, kIdleEnd, [this]() NODRIX_REQUIRES(m_Lock) { return !m_Jobs.empty() || m_Ending; });
    --m_IdleThreads;
    if (m_Jobs.empty() && (m_Ending || (!woken && m_Live.size() > kKeptThreads))) {
      break;
    }
    if (m_Jobs.empty()) {
      continue;
    }
    std::function<void()> job = std::move(m_Jobs.front().m_Run);
    m_Jobs.pop_front();
    ++m_Running;
    lock.Unlock();
    job();
    job = nullptr;
    lock.Lock();
    --m_Running;
    m_Changed.notify_all();
  }
  m_Ended.push_back(std::move(*self));
  m_Live.erase(self);
  m_Changed.notify_all();
}
