#pragma once

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/runtime/Mutex.h"

// What readers of a TConcurrentMap get for a stored V: a copy of the value,
// or for an owned object (std::unique_ptr<T>) a pointer to it.
template <class V>
struct TMapValueView {
  using Type = V;
  static const V& Get(const V& value) { return value; }
};

template <class T>
struct TMapValueView<std::unique_ptr<T>> {
  using Type = T*;
  static T* Get(const std::unique_ptr<T>& value) { return value.get(); }
};

// A thread-safe hash map. With V = std::unique_ptr<T> it owns its values and
// frees them on removal, replacement and clearing; readers then get T*, valid
// while the value stays in. Key order is unspecified.
//
// Threading: one re-entrant lock guards everything. A caller that needs
// several steps as one (look up, then insert; walk the keys) holds
// Lock/Unlock around them and keeps calling the map's operations meanwhile.
template <class K, class V>
class TConcurrentMap {
 public:
  using TView = typename TMapValueView<V>::Type;

  TConcurrentMap() = default;
  TConcurrentMap(const TConcurrentMap&) = delete;
  TConcurrentMap& operator=(const TConcurrentMap&) = delete;

  int Count() const {
    TMutexLock lock(m_Lock);
    return static_cast<int>(m_Table.size());
  }
  bool IsEmpty() const { return Count() == 0; }
  void Clear() {
    TMutexLock lock(m_Lock);
    m_Table.clear();
  }

  bool TryGetValue(const K& key, TView& value) const {
    TMutexLock lock(m_Lock);
    auto it = m_Table.find(key);
    if (it == m_Table.end()) {
      return false;
    }
    value = TMapValueView<V>::Get(it->second);
    return true;
  }
  TView GetValue(const K& key, TView defaultValue = TView()) const {
    TView value{};
    return TryGetValue(key, value) ? value : defaultValue;
  }

  // Adds or replaces.
  void Put(const K& key, V value) {
    TMutexLock lock(m_Lock);
    m_Table.insert_or_assign(key, std::move(value));
  }
  // Stores value and returns the default of TView when the key is absent;
  // otherwise returns the present value and drops value.
  TView PutIfAbsent(const K& key, V value) {
    TMutexLock lock(m_Lock);
    auto [it, inserted] = m_Table.try_emplace(key, std::move(value));
    return inserted ? TView() : TMapValueView<V>::Get(it->second);
  }
  bool Remove(const K& key) {
    TMutexLock lock(m_Lock);
    return m_Table.erase(key) > 0;
  }

  bool ContainsKey(const K& key) const {
    TMutexLock lock(m_Lock);
    return m_Table.count(key) > 0;
  }
  bool ContainsValue(const TView& value) const {
    TMutexLock lock(m_Lock);
    return std::any_of(m_Table.begin(), m_Table.end(), [&value](const auto& entry) {
      return TMapValueView<V>::Get(entry.second) == value;
    });
  }
  std::vector<K> ToKeysArray() const {
    TMutexLock lock(m_Lock);
    std::vector<K> keys;
    keys.reserve(m_Table.size());
    for (const auto& entry : m_Table) {
      keys.push_back(entry.first);
    }
    return keys;
  }

  void Lock() const NODRIX_ACQUIRE(m_Lock) { m_Lock.Lock(); }
  void Unlock() const NODRIX_RELEASE(m_Lock) { m_Lock.Unlock(); }

 private:
  mutable TRecursiveMutex m_Lock;
  std::unordered_map<K, V> m_Table NODRIX_GUARDED_BY(m_Lock);
};
