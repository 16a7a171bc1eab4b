#pragma once

#include <atomic>
#include <cstddef>

// The bytes of request bodies that all connections together may hold in
// memory: each request reserves its body's declared length before the body
// is read and gives it back once done with it. A reservation beyond the
// limit fails, so no number of clients makes the server buffer without
// bound. Thread-safe.
class TBodyBudget {
 public:
  // Bytes held for one body; given back when it ends (or on Release).
  class TReservation {
   public:
    TReservation() = default;
    ~TReservation() { Release(); }
    TReservation(TReservation&& other) noexcept;
    TReservation& operator=(TReservation&& other) noexcept;
    TReservation(const TReservation&) = delete;
    TReservation& operator=(const TReservation&) = delete;

    // False when the bytes did not fit (nothing is held then).
    explicit operator bool() const { return m_Budget != nullptr; }
    void Release();

   private:
    friend class TBodyBudget;
    TReservation(TBodyBudget& budget, size_t bytes) : m_Budget(&budget), m_Bytes(bytes) {}

    TBodyBudget* m_Budget = nullptr;
    size_t m_Bytes = 0;
  };

  explicit TBodyBudget(size_t limit) : m_Limit(limit) {}

  // Holds the bytes when they fit beside what is held already.
  TReservation Reserve(size_t bytes);
  size_t InUse() const { return m_InUse; }
  // The bytes given back since the last call.
  size_t TakeReleased() { return m_Released.exchange(0); }

 private:
  const size_t m_Limit;
  std::atomic<size_t> m_InUse{0};
  std::atomic<size_t> m_Released{0};
};
