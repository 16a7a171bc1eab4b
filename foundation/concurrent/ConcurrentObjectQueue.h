#pragma once

#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "foundation/concurrent/CollectionLocks.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Runtime.h"

// A thread-safe first-in first-out queue that owns its items. Positions count
// from the newest item (0) to the oldest (Count - 1).
//
// Threading: every operation is atomic (see TCollectionLocks); a caller that
// needs several steps as one (expire, then send the head) holds
// LockModifications. Pointers handed out stay valid while the item is queued.
template <class T>
class TConcurrentObjectQueue : public TEntityObject {
 public:
  // Inserts at position 0; returns the item.
  T* Push(std::unique_ptr<T> item) {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    m_List.push_front(std::move(item));
    return m_List.front().get();
  }
  // The oldest item, or nullptr when empty.
  std::unique_ptr<T> Pop() {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    if (m_List.empty()) {
      return nullptr;
    }
    std::unique_ptr<T> item = std::move(m_List.back());
    m_List.pop_back();
    return item;
  }
  // The oldest item, left in place; nullptr when empty.
  T* Peek() const {
    TCollectionLocks::TReadGuard lock(m_Locks);
    return m_List.empty() ? nullptr : m_List.back().get();
  }
  // The item at a position; nullptr outside the queue.
  T* Peek(int index) const {
    TCollectionLocks::TReadGuard lock(m_Locks);
    return IsIndexLocked(index) ? m_List[index].get() : nullptr;
  }
  // Moves the oldest item to position 0 and returns it; rotates through the
  // queue. nullptr when empty.
  T* PopAndPush() {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    if (m_List.empty()) {
      return nullptr;
    }
    m_List.push_front(std::move(m_List.back()));
    m_List.pop_back();
    return m_List.front().get();
  }
  // Removes the item at a position and hands it to the caller.
  std::unique_ptr<T> Remove(int index) {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    if (!IsIndexLocked(index)) {
      ThrowListIndexError(index);
    }
    std::unique_ptr<T> item = std::move(m_List[index]);
    m_List.erase(m_List.begin() + index);
    return item;
  }
  // Frees all items.
  void Clear() {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    m_List.clear();
  }
  int Count() const {
    TCollectionLocks::TReadGuard lock(m_Locks);
    return static_cast<int>(m_List.size());
  }
  bool IsEmpty() const { return Count() == 0; }

  void LockModifications() { m_Locks.LockModifications(); }
  void UnlockModifications() { m_Locks.UnlockModifications(); }

  // "{newest text, ..., oldest text}"
  std::string ToString() const override {
    TCollectionLocks::TReadGuard lock(m_Locks);
    std::string text = "{";
    for (const std::unique_ptr<T>& item : m_List) {
      text += (text.size() > 1 ? ", " : "") + ObjectToText(item.get());
    }
    return text + "}";
  }

 private:
  bool IsIndexLocked(int index) const NODRIX_REQUIRES(m_Locks) {
    return index >= 0 && index < static_cast<int>(m_List.size());
  }

  TCollectionLocks m_Locks;
  std::deque<std::unique_ptr<T>> m_List NODRIX_GUARDED_BY(m_Locks);  // position 0 at the front
};
