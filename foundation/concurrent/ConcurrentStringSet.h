#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/runtime/Mutex.h"

// A thread-safe set of narrow strings in insertion order; strings that differ
// only in case are the same member.
//
// Threading: one re-entrant lock guards the set. Lock/Unlock hold it around a
// caller's walk by index; the set's own operations may be called meanwhile.
class TConcurrentStringSet {
 public:
  TConcurrentStringSet() = default;
  TConcurrentStringSet(const TConcurrentStringSet&) = delete;
  TConcurrentStringSet& operator=(const TConcurrentStringSet&) = delete;

  // Ignored when the value is present.
  void Add(const std::string& value);
  void Remove(const std::string& value);
  bool Contains(const std::string& value) const;
  void Clear();
  bool IsEmpty() const { return Count() == 0; }
  int Count() const;
  // Raises the list-index error outside the set.
  std::string GetItem(int index) const;
  std::string Join(const std::string& separator) const;
  std::unique_ptr<TConcurrentStringSet> Clone() const;

  void Lock() const NODRIX_ACQUIRE(m_CS) { m_CS.Lock(); }
  void Unlock() const NODRIX_RELEASE(m_CS) { m_CS.Unlock(); }

  // "StringSet@ADDRESS[a, b]"
  std::string ToString() const;

 private:
  std::vector<std::string>::const_iterator FindLocked(const std::string& value) const
      NODRIX_REQUIRES(m_CS);

  mutable TRecursiveMutex m_CS;
  std::vector<std::string> m_List NODRIX_GUARDED_BY(m_CS);
};
