/*
 * A bounded queue for any number of threads. Put appends and evicts the oldest message when full,
 * and TakeBatch waits, then removes a run of messages sized to one remote batch. Clear empties it.
 */
#include "desktop/ActorMessageQueue.h"

#include "foundation/runtime/Mutex.h"

TActorMessagePtr TActorMessageQueue::Put(TActorMessagePtr message) {
  TActorMessagePtr dropped;
  {
    TMutexLock lock(m_Lock);
    // At capacity the oldest message leaves first; e.g. with capacity 1000 and 1000 queued, the
    // next Put drops the front one and returns it.
    if (m_Messages.size() >= m_Capacity) {
      dropped = std::move(m_Messages.front());
      m_Messages.pop_front();
    }
    m_Messages.push_back(std::move(message));
  }
  // The notify comes after the lock is released, so the woken taker does not block on it at once.
  m_Added.notify_one();
  return dropped;
}

TActorMessageList TActorMessageQueue::TakeBatch(std::chrono::milliseconds wait) {
  TActorMessageList batch;
  TUniqueLock lock(m_Lock);
  // An empty batch comes back when the wait times out with nothing queued.
  if (!lock.WaitFor(m_Added, wait,
                    [this]() NODRIX_REQUIRES(m_Lock) { return !m_Messages.empty(); })) {
    return batch;
  }
  // The first message goes even if it alone were too large: a stuck queue
  // would be worse. Producers keep such messages out (TRemoteActorsBatch::Fits).
  size_t size = TRemoteActorsBatch::kHeaderSize;
  // Stops at the count limit, at an empty queue, or when the next record would push the total past
  // the size limit; the header size is counted once.
  while (!m_Messages.empty() && batch.size() < TRemoteActorsBatch::kMaxCount) {
    const size_t record = TRemoteActorsBatch::RecordSize(*m_Messages.front());
    if (!batch.empty() && size + record > TRemoteActorsBatch::kMaxSize) {
      break;
    }
    size += record;
    batch.push_back(std::move(m_Messages.front()));
    m_Messages.pop_front();
  }
  return batch;
}

size_t TActorMessageQueue::Count() const {
  TMutexLock lock(m_Lock);
  return m_Messages.size();
}

void TActorMessageQueue::Clear() {
  // The swap moves the messages into a deque declared before the lock, so they are destroyed after
  // the lock is released.
  std::deque<TActorMessagePtr> dropped;  // freed outside the lock
  TMutexLock lock(m_Lock);
  dropped.swap(m_Messages);
}
