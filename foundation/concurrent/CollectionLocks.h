#pragma once

#include "foundation/runtime/Mutex.h"

// The two locks of the map, list and queue. Changes take m_ModifyCS, then
// m_CS; reads take m_CS alone. A caller that walks a collection by index
// holds m_ModifyCS (LockModifications) for the whole walk: no other thread
// changes it meanwhile, while reads go on. Both locks are re-entrant, so the
// holder keeps calling the collection's own operations.
//
// For the lock analysis the pair is one lock, held by either guard: the
// collection's members are guarded by it (m_CS is held under both).
class NODRIX_CAPABILITY("mutex") TCollectionLocks {
 public:
  class NODRIX_SCOPED_CAPABILITY TChangeGuard {
   public:
    explicit TChangeGuard(TCollectionLocks& locks) NODRIX_ACQUIRE(locks) : m_Locks(locks) {
      m_Locks.m_ModifyCS.Lock();
      m_Locks.m_CS.Lock();
    }
    ~TChangeGuard() NODRIX_RELEASE() {
      m_Locks.m_CS.Unlock();
      m_Locks.m_ModifyCS.Unlock();
    }
    TChangeGuard(const TChangeGuard&) = delete;
    TChangeGuard& operator=(const TChangeGuard&) = delete;

   private:
    TCollectionLocks& m_Locks;
  };

  class NODRIX_SCOPED_CAPABILITY TReadGuard {
   public:
    explicit TReadGuard(const TCollectionLocks& locks) NODRIX_ACQUIRE(locks) : m_Locks(locks) {
      m_Locks.m_CS.Lock();
    }
    ~TReadGuard() NODRIX_RELEASE() { m_Locks.m_CS.Unlock(); }
    TReadGuard(const TReadGuard&) = delete;
    TReadGuard& operator=(const TReadGuard&) = delete;

   private:
    const TCollectionLocks& m_Locks;
  };

  // Guards no member by itself: it only keeps changes out during a walk.
  void LockModifications() NODRIX_NO_THREAD_SAFETY_ANALYSIS { m_ModifyCS.Lock(); }
  void UnlockModifications() NODRIX_NO_THREAD_SAFETY_ANALYSIS { m_ModifyCS.Unlock(); }

 private:
  TRecursiveMutex m_ModifyCS;
  mutable TRecursiveMutex m_CS;
};
