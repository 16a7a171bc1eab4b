/*
 * Keeps strings in insertion order, where strings that match under SameText count once; each
 * public call holds the recursive lock m_CS for its whole work. Lookups go through FindLocked, a
 * linear scan that callers run while holding that lock. ToString takes no lock of its own and gets
 * one through Join.
 */
#include "foundation/concurrent/ConcurrentStringSet.h"

#include <algorithm>

#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/Runtime.h"
#include "foundation/runtime/TextCase.h"

void TConcurrentStringSet::Add(const std::string& value) {
  TMutexLock lock(m_CS);
  if (FindLocked(value) == m_List.end()) {
    m_List.push_back(value);
  }
}

void TConcurrentStringSet::Remove(const std::string& value) {
  TMutexLock lock(m_CS);
  if (auto it = FindLocked(value); it != m_List.end()) {
    m_List.erase(it);
  }
}

bool TConcurrentStringSet::Contains(const std::string& value) const {
  TMutexLock lock(m_CS);
  return FindLocked(value) != m_List.end();
}

void TConcurrentStringSet::Clear() {
  TMutexLock lock(m_CS);
  m_List.clear();
}

int TConcurrentStringSet::Count() const {
  TMutexLock lock(m_CS);
  return static_cast<int>(m_List.size());
}

std::string TConcurrentStringSet::GetItem(int index) const {
  TMutexLock lock(m_CS);
  if (index < 0 || index >= static_cast<int>(m_List.size())) {
    ThrowListIndexError(index);
  }
  return m_List[index];
}

std::string TConcurrentStringSet::Join(const std::string& separator) const {
  TMutexLock lock(m_CS);
  std::string text;
  for (size_t i = 0; i < m_List.size(); ++i) {
    // The separator goes only between items: {a, b} with "," gives "a,b", and an empty set gives
    // an empty string.
    text += (i > 0 ? separator : "") + m_List[i];
  }
  return text;
}

std::unique_ptr<TConcurrentStringSet> TConcurrentStringSet::Clone() const {
  auto copy = std::make_unique<TConcurrentStringSet>();
  TMutexLock lock(m_CS);
  // m_List is guarded by m_CS in the new object too, so its lock is taken to write it; no other
  // thread can reach the copy yet.
  TMutexLock copyLock(copy->m_CS);
  copy->m_List = m_List;
  return copy;
}

std::string TConcurrentStringSet::ToString() const {
  return "StringSet@" + ObjectAddress(this) + "[" + Join(", ") + "]";
}

std::vector<std::string>::const_iterator TConcurrentStringSet::FindLocked(
    const std::string& value) const {
  return std::find_if(m_List.begin(), m_List.end(),
                      [&value](const std::string& item) { return SameText(item, value); });
}
