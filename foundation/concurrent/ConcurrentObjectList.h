#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/concurrent/CollectionLocks.h"
#include "foundation/concurrent/ObjectHolder.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Runtime.h"

// A thread-safe list of objects, optionally kept in order by a comparator.
// P is std::unique_ptr<T> for a list that owns its items (Clear and
// destruction free them), T* for one that only points at them. Operations
// that take an item out without freeing it hand it to the caller as P; an
// item handed in and not stored is dropped (freed when P owns). Items are
// found by identity.
//
// Threading: every operation is atomic (see TCollectionLocks); walks by index
// hold LockModifications.
template <class P>
class TConcurrentObjectList : public TEntityObject {
  using THolder = TObjectHolder<P>;

 public:
  using T = typename THolder::TObject;
  // Negative, zero or positive as a orders before, with or after b.
  using TComparator = std::function<int(const T& a, const T& b)>;

  // When Sorted: inserts before the first item that item compares equal to or
  // greater than (at the end when there is none); otherwise appends. Returns
  // the position of the new item.
  int Add(P item) {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    auto position = m_List.end();
    if (m_Sorted) {
      position = std::find_if(
          m_List.begin(), m_List.end(), [this, &item](const P& existing) NODRIX_REQUIRES(m_Locks) {
            return CompareLocked(*THolder::Get(item), *THolder::Get(existing)) >= 0;
          });
    }
    const auto index = position - m_List.begin();
    m_List.insert(position, std::move(item));
    return static_cast<int>(index);
  }
  // Appends unless the object is in the list already.
  bool AddIfAbsent(P item) {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    if (FindLocked(THolder::Get(item)) != m_List.end()) {
      THolder::Forget(item);
      return false;
    }
    m_List.push_back(std::move(item));
    return true;
  }
  // index may be Count (append).
  void Insert(int index, P item) {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    if (index < 0 || index > static_cast<int>(m_List.size())) {
      ThrowListIndexError(index);
    }
    m_List.insert(m_List.begin() + index, std::move(item));
  }

  // Removes the item without freeing it; nullptr when it is not listed.
  P Extract(const T* item) {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    auto it = FindLocked(item);
    if (it == m_List.end()) {
      return P{};
    }
    P extracted = std::move(*it);
    m_List.erase(it);
    return extracted;
  }
  bool Remove(const T* item) requires(!THolder::kOwns) { return Extract(item) != nullptr; }
  bool RemoveAndFree(const T* item) requires THolder::kOwns { return Extract(item) != nullptr; }
  // Puts item in existing's place and returns existing (not freed), or
  // nullptr when existing is not listed.
  P Replace(const T* existing, P item) {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    auto it = FindLocked(existing);
    if (it == m_List.end()) {
      return P{};
    }
    std::swap(*it, item);
    return item;
  }
  bool ReplaceAndFree(const T* existing, P item) requires THolder::kOwns {
    return Replace(existing, std::move(item)) != nullptr;
  }
  // Frees the item at index and puts item there; false for an index outside.
  bool ReplaceAndFree(int index, P item) requires THolder::kOwns {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    if (index < 0 || index >= static_cast<int>(m_List.size())) {
      return false;
    }
    m_List[index] = std::move(item);
    return true;
  }

  bool Contains(const T* item) const { return IndexOf(item) >= 0; }
  int IndexOf(const T* item) const {
    TCollectionLocks::TReadGuard lock(m_Locks);
    auto it = FindLocked(item);
    return it == m_List.end() ? -1 : static_cast<int>(it - m_List.begin());
  }
  // nullptr when empty.
  T* First() const {
    TCollectionLocks::TReadGuard lock(m_Locks);
    return m_List.empty() ? nullptr : THolder::Get(m_List.front());
  }
  T* Last() const {
    TCollectionLocks::TReadGuard lock(m_Locks);
    return m_List.empty() ? nullptr : THolder::Get(m_List.back());
  }
  T* GetItem(int index) const {
    TCollectionLocks::TReadGuard lock(m_Locks);
    CheckIndexLocked(index);
    return THolder::Get(m_List[index]);
  }
  int Count() const {
    TCollectionLocks::TReadGuard lock(m_Locks);
    return static_cast<int>(m_List.size());
  }
  bool IsEmpty() const { return Count() == 0; }

  void SwapItems(int i, int j) {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    CheckIndexLocked(i);
    CheckIndexLocked(j);
    std::swap(m_List[i], m_List[j]);
  }
  // Ascending order of the comparator; raises EInvalidOperation "Undefined
  // comparator" without one.
  void Sort() {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    if (!m_Comparator) {
      throw EInvalidOperation("Undefined comparator");
    }
    // Stable, so a comparator that is not a strict order cannot break the sort.
    std::stable_sort(m_List.begin(), m_List.end(),
                     [this](const P& a, const P& b) NODRIX_REQUIRES(m_Locks) {
                       return m_Comparator(*THolder::Get(a), *THolder::Get(b)) < 0;
                     });
  }
  void SetComparator(TComparator comparator) {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    m_Comparator = std::move(comparator);
  }
  bool IsSorted() const {
    TCollectionLocks::TReadGuard lock(m_Locks);
    return m_Sorted;
  }
  // Affects later Adds; the items already in stay where they are.
  void SetSorted(bool sorted) {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    m_Sorted = sorted;
  }

  // Removes all items, freeing them when the list owns them.
  void Clear() {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    m_List.clear();
  }

  void LockModifications() { m_Locks.LockModifications(); }
  void UnlockModifications() { m_Locks.UnlockModifications(); }

  // "{item text, ...}"
  std::string ToString() const override {
    TCollectionLocks::TReadGuard lock(m_Locks);
    std::string text = "{";
    for (const P& item : m_List) {
      text += (text.size() > 1 ? ", " : "") + ObjectToText(THolder::Get(item));
    }
    return text + "}";
  }

 private:
  using TItems = std::vector<P>;

  typename TItems::iterator FindLocked(const T* item) NODRIX_REQUIRES(m_Locks) {
    return FindIn(m_List, item);
  }
  typename TItems::const_iterator FindLocked(const T* item) const NODRIX_REQUIRES(m_Locks) {
    return FindIn(m_List, item);
  }
  template <class Items>
  static auto FindIn(Items& items, const T* item) {
    return std::find_if(items.begin(), items.end(),
                        [item](const P& existing) { return THolder::Get(existing) == item; });
  }
  void CheckIndexLocked(int index) const NODRIX_REQUIRES(m_Locks) {
    if (index < 0 || index >= static_cast<int>(m_List.size())) {
      ThrowListIndexError(index);
    }
  }
  // Without a comparator every pair compares equal.
  int CompareLocked(const T& a, const T& b) const NODRIX_REQUIRES(m_Locks) {
    return m_Comparator ? m_Comparator(a, b) : 0;
  }

  TCollectionLocks m_Locks;
  TItems m_List NODRIX_GUARDED_BY(m_Locks);
  TComparator m_Comparator NODRIX_GUARDED_BY(m_Locks);
  bool m_Sorted NODRIX_GUARDED_BY(m_Locks) = false;
};
