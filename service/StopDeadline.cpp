#include "service/StopDeadline.h"

TStopDeadline::TStopDeadline(std::chrono::milliseconds budget, std::function<void()> onExpired)
    : m_Budget(budget), m_OnExpired(std::move(onExpired)) {}

TStopDeadline::~TStopDeadline() {
  {
    std::lock_guard lock(m_Lock);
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
  std::unique_lock lock(m_Lock);
  if (m_Disarmed.wait_for(lock, m_Budget, [this] { return m_Done; })) {
    return;
  }
  lock.unlock();
  m_OnExpired();
}
