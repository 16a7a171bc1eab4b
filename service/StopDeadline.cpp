/*
 * Arm starts at most one watcher thread, which waits on the condition variable for up to the
 * budget. The destructor sets m_Done under the lock and wakes the watcher, so onExpired runs only
 * when the budget passes first.
 */
#include "service/StopDeadline.h"

#include "foundation/runtime/Mutex.h"

TStopDeadline::TStopDeadline(std::chrono::milliseconds budget, std::function<void()> onExpired)
    : m_Budget(budget), m_OnExpired(std::move(onExpired)) {}

TStopDeadline::~TStopDeadline() {
  {
    TMutexLock lock(m_Lock);
    m_Done = true;
  }
  m_Disarmed.notify_all();
  if (m_Watcher.joinable()) {
    m_Watcher.join();
  }
}

void TStopDeadline::Arm() {
  if (!m_Watcher.joinable()) {
    m_Watcher = std::thread([this] { Watch(); });
  }
}

void TStopDeadline::Watch() {
  TUniqueLock lock(m_Lock);
  if (lock.WaitFor(m_Disarmed, m_Budget, [this]() NODRIX_REQUIRES(m_Lock) { return m_Done; })) {
    return;
  }
  lock.Unlock();
  m_OnExpired();
}
