#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "foundation/concurrent/CollectionLocks.h"
#include "foundation/concurrent/ObjectHolder.h"
#include "foundation/runtime/Runtime.h"
#include "foundation/runtime/TextCase.h"

// A thread-safe map from narrow-string keys to objects, in insertion order.
// P is std::unique_ptr<T> for a map that owns its values, T* for one that
// only points at objects owned elsewhere. Operations that take a value out
// without freeing it hand it to the caller as P; a value handed in and not
// stored is dropped (freed when P owns).
//
// Keys always compare without case. A map that is not case-sensitive also
// lower-cases every key before storing it, so GetKey and ToString show it in
// lower case; a case-sensitive one keeps the key as written.
//
// Threading: every operation is atomic (see TCollectionLocks). Pointers handed
// out by reads stay valid only as long as the owner keeps the object in.
template <class P>
class TConcurrentMapStringObject : public TEntityObject {
  using THolder = TObjectHolder<P>;

 public:
  using T = typename THolder::TObject;

  explicit TConcurrentMapStringObject(bool caseSensitive) : m_CaseSensitiveKey(caseSensitive) {}

  // Stores value at the end of the order; returns the previous value.
  P Put(const std::string& key, P value) {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    P previous{};
    if (auto it = FindLocked(key); it != m_Table.end()) {
      previous = std::move(it->second);
      m_Table.erase(it);
    }
    m_Table.emplace_back(NormalKey(key), std::move(value));
    return previous;
  }
  // Stores only when the key is absent and returns nullptr; otherwise
  // returns the present value and stores nothing.
  T* PutIfAbsent(const std::string& key, P value) {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    if (auto it = FindLocked(key); it != m_Table.end()) {
      return THolder::Get(it->second);
    }
    m_Table.emplace_back(NormalKey(key), std::move(value));
    return nullptr;
  }
  // Only when the key is present: stores value, returns the previous one.
  P Replace(const std::string& key, P value) {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    return SwapLocked(key, value) ? std::move(value) : P{};
  }
  // Only when the key is present: frees the previous value, stores value.
  bool ReplaceAndFree(const std::string& key, P value) requires THolder::kOwns {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    return SwapLocked(key, value);
  }

  P Remove(const std::string& key) {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    return ExtractLocked(FindLocked(key));
  }
  // Removes only when the key maps to that very object; returns it, or
  // nullptr when nothing was removed.
  P Remove(const std::string& key, const T* value) {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    auto it = FindLocked(key);
    if (it == m_Table.end() || THolder::Get(it->second) != value) {
      return P{};
    }
    return ExtractLocked(it);
  }
  bool RemoveAndFree(const std::string& key) requires THolder::kOwns {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    auto it = FindLocked(key);
    if (it == m_Table.end()) {
      return false;
    }
    m_Table.erase(it);
    return true;
  }

  T* Get(const std::string& key) const {
    TCollectionLocks::TReadGuard lock(m_Locks);
    auto it = FindLocked(key);
    return it == m_Table.end() ? nullptr : THolder::Get(it->second);
  }
  T* Get(int index) const {
    TCollectionLocks::TReadGuard lock(m_Locks);
    return THolder::Get(EntryLocked(index).second);
  }
  std::string GetKey(int index) const {
    TCollectionLocks::TReadGuard lock(m_Locks);
    return EntryLocked(index).first;
  }
  bool ContainsKey(const std::string& key) const {
    TCollectionLocks::TReadGuard lock(m_Locks);
    return FindLocked(key) != m_Table.end();
  }
  bool ContainsValue(const T* value) const {
    TCollectionLocks::TReadGuard lock(m_Locks);
    return std::any_of(m_Table.begin(), m_Table.end(), [value](const TEntry& entry) {
      return THolder::Get(entry.second) == value;
    });
  }
  int Count() const {
    TCollectionLocks::TReadGuard lock(m_Locks);
    return static_cast<int>(m_Table.size());
  }
  bool IsEmpty() const { return Count() == 0; }

  // Drops the entries without freeing the values (a map that only points).
  void Clear() requires(!THolder::kOwns) {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    m_Table.clear();
  }
  void ClearAndFree() requires THolder::kOwns {
    TCollectionLocks::TChangeGuard guard(m_Locks);
    m_Table.clear();
  }

  void LockModifications() { m_Locks.LockModifications(); }
  void UnlockModifications() { m_Locks.UnlockModifications(); }

  // "{key=value text, ...}"
  std::string ToString() const override {
    TCollectionLocks::TReadGuard lock(m_Locks);
    std::string text = "{";
    for (const TEntry& entry : m_Table) {
      text += (text.size() > 1 ? ", " : "") + entry.first + "=" +
              ObjectToText(THolder::Get(entry.second));
    }
    return text + "}";
  }

 private:
  using TEntry = std::pair<std::string, P>;
  using TTable = std::vector<TEntry>;

  std::string NormalKey(const std::string& key) const {
    return m_CaseSensitiveKey ? key : LowerCase(key);
  }
  // The maps of the system hold tens to hundreds of entries, so a scan is
  // cheaper than keeping an index in step with the insertion order.
  typename TTable::iterator FindLocked(const std::string& key) NODRIX_REQUIRES(m_Locks) {
    return FindIn(m_Table, key);
  }
  typename TTable::const_iterator FindLocked(const std::string& key) const
      NODRIX_REQUIRES(m_Locks) {
    return FindIn(m_Table, key);
  }
  template <class Table>
  static auto FindIn(Table& table, const std::string& key) {
    return std::find_if(table.begin(), table.end(),
                        [&key](const TEntry& entry) { return SameText(entry.first, key); });
  }
  // Swaps value with the stored one when the key is present.
  bool SwapLocked(const std::string& key, P& value) NODRIX_REQUIRES(m_Locks) {
    auto it = FindLocked(key);
    if (it == m_Table.end()) {
      return false;
    }
    std::swap(it->second, value);
    return true;
  }
  const TEntry& EntryLocked(int index) const NODRIX_REQUIRES(m_Locks) {
    if (index < 0 || index >= static_cast<int>(m_Table.size())) {
      ThrowListIndexError(index);
    }
    return m_Table[index];
  }
  P ExtractLocked(typename TTable::iterator it) NODRIX_REQUIRES(m_Locks) {
    if (it == m_Table.end()) {
      return P{};
    }
    P value = std::move(it->second);
    m_Table.erase(it);
    return value;
  }

  TCollectionLocks m_Locks;
  const bool m_CaseSensitiveKey;
  TTable m_Table NODRIX_GUARDED_BY(m_Locks);
};
