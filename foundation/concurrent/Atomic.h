#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/Runtime.h"

// Text forms of the atomic values: "True"/"False", decimal integers, a
// date-time as "dd/mm/yyyy hh:nn:ss", a string as itself.
std::string AtomicValueText(bool value);
std::string AtomicValueText(int32_t value);
std::string AtomicValueText(int64_t value);
std::string AtomicValueText(TDateTime value);
std::string AtomicValueText(const std::string& value);

// A value shared between threads. Every operation is one step under the
// value's own lock. Lock/Unlock hold that lock around a caller's compound
// sequence; the lock is re-entrant, so the holder keeps calling the value's
// own operations in between.
template <class T>
class TAtomicValue {
 public:
  explicit TAtomicValue(T value = T()) : m_Value(std::move(value)) {}
  TAtomicValue(const TAtomicValue&) = delete;
  TAtomicValue& operator=(const TAtomicValue&) = delete;

  T GetValue() const {
    TMutexLock lock(m_Lock);
    return m_Value;
  }
  void SetValue(T value) {
    TMutexLock lock(m_Lock);
    m_Value = std::move(value);
  }
  T GetAndSet(T value) {
    TMutexLock lock(m_Lock);
    std::swap(m_Value, value);
    return value;
  }
  // Stores update only when the value equals expect (exact comparison).
  bool CompareAndSet(const T& expect, T update) {
    TMutexLock lock(m_Lock);
    if (!(m_Value == expect)) {
      return false;
    }
    m_Value = std::move(update);
    return true;
  }

  void Lock() const NODRIX_ACQUIRE(m_Lock) { m_Lock.Lock(); }
  void Unlock() const NODRIX_RELEASE(m_Lock) { m_Lock.Unlock(); }
  std::string ToString() const { return AtomicValueText(GetValue()); }

 protected:
  mutable TRecursiveMutex m_Lock;
  T m_Value NODRIX_GUARDED_BY(m_Lock);
};

// A signed integer with the counter operations. Arithmetic wraps around on
// overflow, as the machine's integers do.
template <class T>
class TAtomicNumber : public TAtomicValue<T> {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T>);

 public:
  using TAtomicValue<T>::TAtomicValue;

  T AddAndGet(T delta) {
    TMutexLock lock(this->m_Lock);
    this->m_Value = WrappingAdd(this->m_Value, delta);
    return this->m_Value;
  }
  T GetAndAdd(T delta) {
    TMutexLock lock(this->m_Lock);
    const T previous = this->m_Value;
    this->m_Value = WrappingAdd(previous, delta);
    return previous;
  }
  T IncrementAndGet() { return AddAndGet(1); }
  T DecrementAndGet() { return AddAndGet(-1); }
  T GetAndIncrement() { return GetAndAdd(1); }
  T GetAndDecrement() { return GetAndAdd(-1); }

  // Stores (value + 1) mod modulus and returns it; used to cycle through
  // indexes. A modulus below 1 raises EInvalidOperation.
  T IncrementAndGetMod(T modulus) {
    if (modulus < 1) {
      throw EInvalidOperation("Invalid modulus (" + std::to_string(modulus) + ")");
    }
    TMutexLock lock(this->m_Lock);
    this->m_Value = WrappingAdd(this->m_Value, 1) % modulus;
    return this->m_Value;
  }

 private:
  static T WrappingAdd(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
  }
};

using TAtomicBoolean = TAtomicValue<bool>;
using TAtomicInteger = TAtomicNumber<int32_t>;
using TAtomicInt64 = TAtomicNumber<int64_t>;
using TAtomicDateTime = TAtomicValue<TDateTime>;
using TAtomicString = TAtomicValue<std::string>;

// Owns the object it holds, or none. Readers get a pointer that stays valid
// only while the object is held; callers that use it across other threads'
// writes hold Lock around the use.
//
// A std::unique_ptr handed in is always consumed: held, or freed when the
// operation does not store it. Handing back the object already held (a second
// handle to it) never frees it.
template <class T>
class TAtomicReference {
 public:
  explicit TAtomicReference(std::unique_ptr<T> value = nullptr) : m_Value(std::move(value)) {}
  TAtomicReference(const TAtomicReference&) = delete;
  TAtomicReference& operator=(const TAtomicReference&) = delete;

  T* GetValue() const {
    TMutexLock lock(m_Lock);
    return m_Value.get();
  }
  // Holds value and frees the previous object.
  void SetValue(std::unique_ptr<T> value) {
    TMutexLock lock(m_Lock);
    if (!ForgetIfHeldLocked(value)) {
      m_Value = std::move(value);
    }
  }
  // Holds value and hands the previous object to the caller.
  std::unique_ptr<T> GetAndSet(std::unique_ptr<T> value) {
    TMutexLock lock(m_Lock);
    if (ForgetIfHeldLocked(value)) {
      return nullptr;
    }
    std::swap(m_Value, value);
    return value;
  }
  // When the held object is expect (identity): frees it and holds update.
  bool CompareAndSet(const T* expect, std::unique_ptr<T> update) {
    TMutexLock lock(m_Lock);
    const bool alreadyHeld = ForgetIfHeldLocked(update);
    if (m_Value.get() != expect) {
      return false;
    }
    if (!alreadyHeld) {
      m_Value = std::move(update);
    }
    return true;
  }
  bool HasValue() const {
    TMutexLock lock(m_Lock);
    return m_Value != nullptr;
  }

  void Lock() const NODRIX_ACQUIRE(m_Lock) { m_Lock.Lock(); }
  void Unlock() const NODRIX_RELEASE(m_Lock) { m_Lock.Unlock(); }
  std::string ToString() const {
    TMutexLock lock(m_Lock);
    return ObjectToText(m_Value.get());
  }

 private:
  // A second handle to the held object must not free it when it goes.
  bool ForgetIfHeldLocked(std::unique_ptr<T>& value) const NODRIX_REQUIRES(m_Lock) {
    if (value == nullptr || value.get() != m_Value.get()) {
      return false;
    }
    (void)value.release();
    return true;
  }

  mutable TRecursiveMutex m_Lock;
  std::unique_ptr<T> m_Value NODRIX_GUARDED_BY(m_Lock);
};
