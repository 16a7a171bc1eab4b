#include "foundation/concurrent/Lifetime.h"

TLifetime::TUse::~TUse() {
  if (!m_State) {
    return;
  }
  std::lock_guard lock(m_State->m_Lock);
  --m_State->m_Uses;
  m_State->m_Ended.notify_all();
}

TLifetime::TUse TLifetime::THandle::Enter() const {
  std::lock_guard lock(m_State->m_Lock);
  if (m_State->m_Revoked) {
    return TUse();
  }
  ++m_State->m_Uses;
  return TUse(m_State);
}

TLifetime::TLifetime() : m_State(std::make_shared<TState>()) {}

TLifetime::~TLifetime() {
  Revoke();
}

void TLifetime::Revoke(const std::function<void()>& beforeWaiting) {
  bool busy = false;
  {
    std::lock_guard lock(m_State->m_Lock);
    m_State->m_Revoked = true;
    busy = m_State->m_Uses > 0;
  }
  if (busy && beforeWaiting) {
    beforeWaiting();
  }
  std::unique_lock lock(m_State->m_Lock);
  m_State->m_Ended.wait(lock, [this] { return m_State->m_Uses == 0; });
}
