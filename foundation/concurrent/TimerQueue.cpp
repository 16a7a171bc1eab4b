/*
 * Keeps pending runs in a map ordered by deadline, then sequence, so the first entry is always the
 * next run and runs with equal deadlines keep the order they were added in.
 */
#include "foundation/concurrent/TimerQueue.h"

TTimerQueue::THandle TTimerQueue::Add(TTimePoint deadline, TCallback callback) {
  const THandle handle{deadline, m_NextSequence++};
  m_Pending.emplace(handle, std::move(callback));
  return handle;
}

std::optional<TTimerQueue::TCallback> TTimerQueue::Cancel(const THandle& handle) {
  auto pending = m_Pending.find(handle);
  if (pending == m_Pending.end()) {
    return std::nullopt;
  }
  TCallback callback = std::move(pending->second);
  m_Pending.erase(pending);
  return callback;
}

std::optional<TTimerQueue::TTimePoint> TTimerQueue::NextDeadline() const {
  if (m_Pending.empty()) {
    return std::nullopt;
  }
  return m_Pending.begin()->first.first;
}

std::vector<TTimerQueue::TDueRun> TTimerQueue::TakeDue(TTimePoint now) {
  std::vector<TDueRun> due;
  auto it = m_Pending.begin();
  // A run whose deadline equals now counts as due. The scan stops at the first later entry, and
  // everything before it is erased in one range.
  for (; it != m_Pending.end() && it->first.first <= now; ++it) {
    due.push_back({it->first, std::move(it->second)});
  }
  m_Pending.erase(m_Pending.begin(), it);
  return due;
}
