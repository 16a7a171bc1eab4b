/*
 * Counts the uses of an owner under one mutex. Enter adds a use unless the state is revoked, a
 * TUse's destructor removes it and wakes waiters, and Revoke marks the state revoked and then
 * waits for the count to reach zero.
 */
#include "foundation/concurrent/Lifetime.h"

#include "foundation/runtime/Mutex.h"

TLifetime::TUse::~TUse() {
  // An empty TUse, whether refused by Enter or moved from, holds no count to give back.
  if (!m_State) {
    return;
  }
  TMutexLock lock(m_State->m_Lock);
  --m_State->m_Uses;
  m_State->m_Ended.notify_all();
}

TLifetime::TUse TLifetime::THandle::Enter() const {
  TMutexLock lock(m_State->m_Lock);
  if (m_State->m_Revoked) {
    return TUse();
  }
  ++m_State->m_Uses;
  return TUse(m_State);
}

TLifetime::TLifetime(std::function<void()> beforeWaiting)
    : m_State(std::make_shared<TState>()), m_BeforeWaiting(std::move(beforeWaiting)) {}

TLifetime::~TLifetime() {
  Revoke();
}

void TLifetime::Revoke() {
  bool busy = false;
  {
    TMutexLock lock(m_State->m_Lock);
    m_State->m_Revoked = true;
    busy = m_State->m_Uses > 0;
  }
  if (busy && m_BeforeWaiting) {
    m_BeforeWaiting();
  }
  TUniqueLock lock(m_State->m_Lock);
  lock.Wait(m_State->m_Ended,
            [this]() NODRIX_REQUIRES(m_State->m_Lock) { return m_State->m_Uses == 0; });
}
