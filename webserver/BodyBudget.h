#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>

#include "foundation/runtime/Mutex.h"

// The bytes of request bodies that all connections together may hold in
// memory: each request reserves its body's declared length before the body
// is read and gives it back once done with it. A reservation beyond the
// limits fails, so no number of clients makes the server buffer without
// bound, and no one client takes what the others need. Thread-safe.
class TBodyBudget {
 public:
  struct TLimits {
    size_t m_Total = 0;      // all clients together
    size_t m_PerClient = 0;  // the bodies of one client together
    // The last m_SmallReserve bytes of the total go only to a client whose
    // bodies together stay within m_SmallBody (a log-in, a helper's report),
    // so that such a client still gets through while others hold the rest.
    size_t m_SmallBody = 0;
    size_t m_SmallReserve = 0;
  };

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
    TReservation(TBodyBudget& budget, std::string client, size_t bytes)
        : m_Budget(&budget), m_Client(std::move(client)), m_Bytes(bytes) {}

    TBodyBudget* m_Budget = nullptr;
    std::string m_Client;
    size_t m_Bytes = 0;
  };

  explicit TBodyBudget(const TLimits& limits) : m_Limits(limits) {}

  // Holds the bytes for the client (the key its share is counted by) when
  // they fit beside what it and all clients hold already.
  TReservation Reserve(const std::string& client, size_t bytes);
  size_t InUse() const;
  // The bytes given back since the last call.
  size_t TakeReleased();

 private:
  bool Fits(size_t clientHeld, size_t bytes) const NODRIX_REQUIRES(m_Lock);
  void GiveBack(const std::string& client, size_t bytes);

  const TLimits m_Limits;
  mutable TMutex m_Lock;
  size_t m_InUse NODRIX_GUARDED_BY(m_Lock) = 0;
  size_t m_Released NODRIX_GUARDED_BY(m_Lock) = 0;
  std::unordered_map<std::string, size_t> m_HeldByClient
      NODRIX_GUARDED_BY(m_Lock);  // no entry for 0
};
