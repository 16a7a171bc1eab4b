#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "foundation/runtime/ThreadAnnotations.h"

// std::mutex and std::recursive_mutex as locks the clang analysis knows, so
// members can name the lock that guards them (NODRIX_GUARDED_BY).
class NODRIX_CAPABILITY("mutex") TMutex {
 public:
  void Lock() NODRIX_ACQUIRE() { m_Mutex.lock(); }
  void Unlock() NODRIX_RELEASE() { m_Mutex.unlock(); }

 private:
  friend class TUniqueLock;
  std::mutex m_Mutex;
};

// Only where a thread really takes the lock again while holding it.
class NODRIX_CAPABILITY("mutex") TRecursiveMutex {
 public:
  void Lock() NODRIX_ACQUIRE() { m_Mutex.lock(); }
  void Unlock() NODRIX_RELEASE() { m_Mutex.unlock(); }

 private:
  std::recursive_mutex m_Mutex;
};

// Holds a TMutex or TRecursiveMutex for its scope.
template <class TLockable>
class NODRIX_SCOPED_CAPABILITY TMutexLock {
 public:
  explicit TMutexLock(TLockable& mutex) NODRIX_ACQUIRE(mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
  ~TMutexLock() NODRIX_RELEASE() { m_Mutex.Unlock(); }
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

 private:
  TLockable& m_Mutex;
};

// Holds a TMutex for its scope, may give it up and take it again in between,
// and waits on condition variables. A predicate reads guarded members, so it
// says that it runs with the lock held: [this]() NODRIX_REQUIRES(m_Lock) {...}.
class NODRIX_SCOPED_CAPABILITY TUniqueLock {
 public:
  explicit TUniqueLock(TMutex& mutex) NODRIX_ACQUIRE(mutex) : m_Lock(mutex.m_Mutex) {}
  ~TUniqueLock() NODRIX_RELEASE() = default;
  TUniqueLock(const TUniqueLock&) = delete;
  TUniqueLock& operator=(const TUniqueLock&) = delete;

  void Lock() NODRIX_ACQUIRE() { m_Lock.lock(); }
  void Unlock() NODRIX_RELEASE() { m_Lock.unlock(); }

  void Wait(std::condition_variable& condition) { condition.wait(m_Lock); }
  template <class TPredicate>
  void Wait(std::condition_variable& condition, TPredicate ready) {
    condition.wait(m_Lock, std::move(ready));
  }
  template <class TClock, class TDuration>
  std::cv_status WaitUntil(std::condition_variable& condition,
                           const std::chrono::time_point<TClock, TDuration>& deadline) {
    return condition.wait_until(m_Lock, deadline);
  }
  // Whether ready() held at the end.
  template <class TClock, class TDuration, class TPredicate>
  bool WaitUntil(std::condition_variable& condition,
                 const std::chrono::time_point<TClock, TDuration>& deadline, TPredicate ready) {
    return condition.wait_until(m_Lock, deadline, std::move(ready));
  }
  template <class TRep, class TPeriod, class TPredicate>
  bool WaitFor(std::condition_variable& condition, const std::chrono::duration<TRep, TPeriod>& limit,
               TPredicate ready) {
    return condition.wait_for(m_Lock, limit, std::move(ready));
  }

 private:
  std::unique_lock<std::mutex> m_Lock;
};
