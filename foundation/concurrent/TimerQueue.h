#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// The pending runs of a scheduler, earliest deadline first; runs with the same
// deadline come out in the order they were added. Add and Cancel cost
// O(log n). No lock: its owner guards it.
class TTimerQueue {
 public:
  using TTimePoint = std::chrono::steady_clock::time_point;
  using TCallback = std::function<void()>;
  // Names one added run; stays unique for the life of the queue.
  using THandle = std::pair<TTimePoint, uint64_t>;
  struct TDueRun {
    THandle m_Handle;
    TCallback m_Callback;
  };

  THandle Add(TTimePoint deadline, TCallback callback);
  // Takes the run out while it is pending; nothing when it is not. The
  // caller frees the callback, outside its lock.
  std::optional<TCallback> Cancel(const THandle& handle);
  std::optional<TTimePoint> NextDeadline() const;
  // Takes out every run due at now, in the order they are to run.
  std::vector<TDueRun> TakeDue(TTimePoint now);
  bool IsEmpty() const { return m_Pending.empty(); }

 private:
  std::map<THandle, TCallback> m_Pending;
  uint64_t m_NextSequence = 0;
};
