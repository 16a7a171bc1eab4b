#pragma once

// Helpers shared by the tests of this directory.

#include <chrono>
#include <condition_variable>
#include <string>
#include <vector>

#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/Runtime.h"

// A named object that reports its destruction, to observe ownership.
class TNamedObject : public TEntityObject {
 public:
  explicit TNamedObject(std::string name, std::vector<std::string>* freed = nullptr, int rank = 0)
      : m_Name(std::move(name)), m_Rank(rank), m_Freed(freed) {}
  ~TNamedObject() override {
    if (m_Freed != nullptr) {
      m_Freed->push_back(m_Name);
    }
  }
  std::string ToString() const override { return m_Name; }
  const std::string& Name() const { return m_Name; }
  int Rank() const { return m_Rank; }

 private:
  std::string m_Name;
  int m_Rank;
  std::vector<std::string>* m_Freed;
};

// A one-shot signal between threads; waits give up after a generous limit so
// that a broken test fails instead of hanging.
class TTestSignal {
 public:
  // Notifies under the lock: a waiter may destroy the signal as soon as it
  // sees it set.
  void Notify() {
    TMutexLock lock(m_Lock);
    m_Set = true;
    m_Changed.notify_all();
  }
  bool IsSet() const {
    TMutexLock lock(m_Lock);
    return m_Set;
  }
  bool WaitFor(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    TUniqueLock lock(m_Lock);
    return lock.WaitFor(m_Changed, limit, [this]() NODRIX_REQUIRES(m_Lock) { return m_Set; });
  }

 private:
  mutable TMutex m_Lock;
  std::condition_variable m_Changed;
  bool m_Set NODRIX_GUARDED_BY(m_Lock) = false;
};

// Milliseconds since start on the steady clock.
inline int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}
