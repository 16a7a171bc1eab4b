#pragma once

// Helpers shared by the tests of this directory.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/runtime/Mutex.h"

// Waits give up after this, so that a broken test fails instead of hanging.
constexpr std::chrono::seconds TestWaitLimit{20};

// An executor name no other actor system of this process uses.
inline std::string TestExecutorName() {
  static std::atomic<int> next{1};
  return "Actors-Test-" + std::to_string(next.fetch_add(1));
}

// True once condition holds; false when it still does not after the limit.
inline bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + TestWaitLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Texts received by handlers on other threads, in arrival order.
class TReceived {
 public:
  void Add(std::string text) {
    TMutexLock lock(m_Lock);
    m_Items.push_back(std::move(text));
    m_Changed.notify_all();
  }
  std::vector<std::string> Items() const {
    TMutexLock lock(m_Lock);
    return m_Items;
  }
  // True once at least count texts have arrived.
  bool WaitForCount(size_t count) {
    TUniqueLock lock(m_Lock);
    return lock.WaitFor(m_Changed, TestWaitLimit,
                        [&]() NODRIX_REQUIRES(m_Lock) { return m_Items.size() >= count; });
  }

 private:
  mutable TMutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<std::string> m_Items NODRIX_GUARDED_BY(m_Lock);
};

// How many of the messages equal text.
inline size_t CountOf(const std::vector<std::string>& messages, const std::string& text) {
  return static_cast<size_t>(std::count(messages.begin(), messages.end(), text));
}
