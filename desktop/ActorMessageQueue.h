#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>

#include "desktop/RemoteActorsBatch.h"
#include "foundation/runtime/Mutex.h"

// The messages waiting to cross the remote link: one queue per helper on the
// service's side, the outbound queue in a helper. It holds at most a
// capacity of messages: a helper that never polls again cannot grow the
// service's memory.
//
// Threading: any number of producers and consumers.
class TActorMessageQueue {
 public:
  static constexpr size_t kDefaultCapacity = 1000;

  explicit TActorMessageQueue(size_t capacity = kDefaultCapacity) : m_Capacity(capacity) {}
  TActorMessageQueue(const TActorMessageQueue&) = delete;
  TActorMessageQueue& operator=(const TActorMessageQueue&) = delete;

  // Appends and wakes a waiting taker. When the queue is full the oldest
  // message makes room and is handed back, so the caller can say so.
  TActorMessagePtr Put(TActorMessagePtr message);
  // Waits up to wait for a first message, then takes those behind it, in
  // order, as long as together they fit one batch. Empty when none came.
  TActorMessageList TakeBatch(std::chrono::milliseconds wait);
  size_t Count() const;
  // Drops every message.
  void Clear();

 private:
  const size_t m_Capacity;
  mutable TMutex m_Lock;
  std::condition_variable m_Added;
  std::deque<TActorMessagePtr> m_Messages NODRIX_GUARDED_BY(m_Lock);
};
