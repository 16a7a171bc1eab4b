#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Waits until the condition holds, checking every 10 ms for at most 5
// seconds; returns whether it holds. For work that another thread finishes
// soon, never as a measure of time.
inline bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500 && !condition(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}
