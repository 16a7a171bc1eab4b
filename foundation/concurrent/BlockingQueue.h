#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <utility>

#include "foundation/runtime/Mutex.h"

// A first-in first-out queue on which consumers wait for elements. "None" is
// T's default value (nullptr for pointers, "" for strings), so a queue of
// std::unique_ptr<T> owns what it holds until it is taken.
//
// Threading: any number of producers and consumers; one mutex guards the
// queue and a condition variable wakes the waiters.
template <class T>
class TBlockingQueue {
 public:
  TBlockingQueue() = default;
  TBlockingQueue(const TBlockingQueue&) = delete;
  TBlockingQueue& operator=(const TBlockingQueue&) = delete;
  virtual ~TBlockingQueue() = default;

  // Waits without limit for an element and takes the oldest.
  virtual T Take() {
    TUniqueLock lock(m_Lock);
    lock.Wait(m_Condition, [this]() NODRIX_REQUIRES(m_Lock) { return !m_Queue.empty(); });
    return PopLocked();
  }
  // The oldest element, or none at once when empty.
  virtual T Poll() {
    TMutexLock lock(m_Lock);
    return m_Queue.empty() ? T() : PopLocked();
  }
  // Waits until an element is present or timeOut milliseconds have passed.
  virtual T Poll(int64_t timeOut) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeOut);
    TUniqueLock lock(m_Lock);
    const bool present = lock.WaitUntil(
        m_Condition, deadline, [this]() NODRIX_REQUIRES(m_Lock) { return !m_Queue.empty(); });
    return present ? PopLocked() : T();
  }
  // Appends and wakes every waiting consumer.
  virtual void Put(T element) {
    {
      TMutexLock lock(m_Lock);
      m_Queue.push_back(std::move(element));
    }
    m_Condition.notify_all();
  }

  // Drops all elements (freeing owned ones) and wakes the waiters, which go
  // on waiting for new elements.
  void Clear() {
    std::deque<T> dropped;  // freed outside the lock
    {
      TMutexLock lock(m_Lock);
      dropped.swap(m_Queue);
    }
    m_Condition.notify_all();
  }
  int Count() const {
    TMutexLock lock(m_Lock);
    return static_cast<int>(m_Queue.size());
  }
  bool IsEmpty() const { return Count() == 0; }

 private:
  T PopLocked() NODRIX_REQUIRES(m_Lock) {
    T element = std::move(m_Queue.front());
    m_Queue.pop_front();
    return element;
  }

  mutable TMutex m_Lock;
  std::condition_variable m_Condition;
  std::deque<T> m_Queue NODRIX_GUARDED_BY(m_Lock);
};
