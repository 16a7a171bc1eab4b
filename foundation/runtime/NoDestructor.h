#pragma once

#include <new>
#include <utility>

// Holds a process-wide object that is never destroyed, so that threads still
// running while the process exits never touch a destroyed singleton.
template <class T>
class TNoDestructor {
 public:
  template <class... Args>
  explicit TNoDestructor(Args&&... args) {
    new (m_Storage) T(std::forward<Args>(args)...);
  }
  TNoDestructor(const TNoDestructor&) = delete;
  TNoDestructor& operator=(const TNoDestructor&) = delete;

  T& operator*() { return *Get(); }
  T* operator->() { return Get(); }
  T* Get() { return std::launder(reinterpret_cast<T*>(m_Storage)); }

 private:
  alignas(T) unsigned char m_Storage[sizeof(T)];
};
