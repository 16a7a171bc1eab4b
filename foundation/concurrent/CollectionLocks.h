#pragma once

#include <mutex>

// The two locks of the map, list and queue. Changes take m_ModifyCS, then
// m_CS; reads take m_CS alone. A caller that walks a collection by index
// holds m_ModifyCS (LockModifications) for the whole walk: no other thread
// changes it meanwhile, while reads go on. Both locks are re-entrant, so the
// holder keeps calling the collection's own operations.
class TCollectionLocks {
 public:
  class TChangeGuard {
   public:
    explicit TChangeGuard(TCollectionLocks& locks)
        : m_Modify(locks.m_ModifyCS), m_Read(locks.m_CS) {}

   private:
    std::lock_guard<std::recursive_mutex> m_Modify;
    std::lock_guard<std::recursive_mutex> m_Read;
  };

  TChangeGuard ForChange() { return TChangeGuard(*this); }
  std::lock_guard<std::recursive_mutex> ForRead() const {
    return std::lock_guard<std::recursive_mutex>(m_CS);
  }

  void LockModifications() { m_ModifyCS.lock(); }
  void UnlockModifications() { m_ModifyCS.unlock(); }

 private:
  std::recursive_mutex m_ModifyCS;
  mutable std::recursive_mutex m_CS;
};
