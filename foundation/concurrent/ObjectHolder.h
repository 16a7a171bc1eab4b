#pragma once

#include <memory>

// How an object collection holds its elements, chosen by the element type:
// std::unique_ptr<T> owns them (removing frees them unless the operation
// hands them to the caller), T* only points at objects owned elsewhere.
template <class P>
struct TObjectHolder;

template <class T>
struct TObjectHolder<T*> {
  using TObject = T;
  static constexpr bool kOwns = false;
  static T* Get(T* item) { return item; }
  static void Forget(T*& /*item*/) {}
};

template <class T>
struct TObjectHolder<std::unique_ptr<T>> {
  using TObject = T;
  static constexpr bool kOwns = true;
  static T* Get(const std::unique_ptr<T>& item) { return item.get(); }
  // Drops a second handle to an object the collection already owns, so that
  // it is not freed twice.
  static void Forget(std::unique_ptr<T>& item) { (void)item.release(); }
};
