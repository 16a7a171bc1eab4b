#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Waits until the condition holds, checking every 10 ms for at most bound
// (5 seconds unless said otherwise); returns whether it holds. For work that
// another thread or process finishes soon, never as a measure of time.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::seconds bound = std::chrono::seconds(5)) {
  const auto steps = std::chrono::duration_cast<std::chrono::milliseconds>(bound).count() / 10;
  for (long long i = 0; i < steps && !condition(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}
