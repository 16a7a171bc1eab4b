#include "webserver/ActionWorkers.h"

#include <pthread.h>

#include <thread>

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
  std::unique_lock lock(m_Lock);
  m_Ending = true;
  m_Wake.notify_all();
  m_Changed.wait(lock, [this] { return m_Threads == 0; });
}

void TActionWorkers::Post(std::function<void()> job) {
  std::lock_guard lock(m_Lock);
  m_Jobs.push_back({std::move(job), std::chrono::steady_clock::now()});
  GrowLocked();
  m_Wake.notify_one();
}

void TActionWorkers::Grow() {
  std::lock_guard lock(m_Lock);
  GrowLocked();
}

void TActionWorkers::GrowLocked() {
  if (m_Jobs.empty() || m_IdleThreads >= m_Jobs.size() || m_Threads >= m_MaxThreads) {
    return;
  }
  if (m_Threads >= kKeptThreads &&
      std::chrono::steady_clock::now() - m_Jobs.front().m_Posted < kWaitBeforeGrowing) {
    return;
  }
  ++m_Threads;
  // Detached: the destructor waits for the count to reach zero instead, so
  // that a thread may end on its own when it stays idle.
  std::thread([this] { Work(); }).detach();
}

void TActionWorkers::WaitUntilIdle() {
  std::unique_lock lock(m_Lock);
  m_Changed.wait(lock, [this] { return m_Jobs.empty() && m_Running == 0; });
}

size_t TActionWorkers::ThreadCount() const {
  std::lock_guard lock(m_Lock);
  return m_Threads;
}

void TActionWorkers::Work() {
  ::pthread_setname_np(::pthread_self(), kThreadName);
  std::unique_lock lock(m_Lock);
  for (;;) {
    ++m_IdleThreads;
    bool woken = m_Wake.wait_for(lock, kIdleEnd, [this] { return !m_Jobs.empty() || m_Ending; });
    --m_IdleThreads;
    if (m_Jobs.empty() && (m_Ending || (!woken && m_Threads > kKeptThreads))) {
      break;
    }
    if (m_Jobs.empty()) {
      continue;
    }
    std::function<void()> job = std::move(m_Jobs.front().m_Run);
    m_Jobs.pop_front();
    ++m_Running;
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
    --m_Running;
    m_Changed.notify_all();
  }
  --m_Threads;
  // Notified under the lock: the destructor may free the pool as soon as
  // it sees the count reach zero.
  m_Changed.notify_all();
}
