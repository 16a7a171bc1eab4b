/*
 * Keeps the books of the body budget. Reserve takes the lock, asks Fits whether the bytes fit
 * beside what the client and all clients hold, records them in m_InUse and in the client's entry,
 * and returns a TReservation that points back at the budget. The reservation gives its bytes back
 * through GiveBack exactly once, either from Release or from its destructor. A move passes the
 * pointer on and leaves the source empty. GiveBack also adds the bytes to m_Released, which
 * TakeReleased reads and resets to zero.
 */
#include "webserver/BodyBudget.h"

#include <algorithm>
#include <utility>

#include "foundation/runtime/Mutex.h"

// The source is left with a null budget and 0 bytes, so its destructor gives nothing back and the
// bytes are returned only once.
TBodyBudget::TReservation::TReservation(TReservation&& other) noexcept
    : m_Budget(std::exchange(other.m_Budget, nullptr)),
      m_Client(std::move(other.m_Client)),
      m_Bytes(std::exchange(other.m_Bytes, 0)) {}

TBodyBudget::TReservation& TBodyBudget::TReservation::operator=(TReservation&& other) noexcept {
  if (this != &other) {
    // The bytes this reservation already holds go back before it takes over the other's; without
    // this they would stay counted as in use.
    Release();
    m_Budget = std::exchange(other.m_Budget, nullptr);
    m_Client = std::move(other.m_Client);
    m_Bytes = std::exchange(other.m_Bytes, 0);
  }
  return *this;
}

void TBodyBudget::TReservation::Release() {
  if (m_Budget != nullptr) {
    m_Budget->GiveBack(m_Client, m_Bytes);
    m_Budget = nullptr;
    m_Bytes = 0;
  }
}

TBodyBudget::TReservation TBodyBudget::Reserve(const std::string& client, size_t bytes) {
  TMutexLock lock(m_Lock);
  auto held = m_HeldByClient.find(client);
  const size_t clientHeld = held != m_HeldByClient.end() ? held->second : 0;
  if (!Fits(clientHeld, bytes)) {
    // An empty reservation: nothing is recorded, and its operator bool is false.
    return {};
  }
  m_InUse += bytes;
  m_HeldByClient[client] = clientHeld + bytes;
  return TReservation(*this, client, bytes);
}

// Every comparison subtracts from a limit, never adds to what is held, so
// that no declared length can wrap around.
bool TBodyBudget::Fits(size_t clientHeld, size_t bytes) const {
  // Per-client rule: room is the share minus what the client holds. With m_PerClient 40 and 30
  // held, 10 more fit and 11 do not.
  if (bytes > m_Limits.m_PerClient - std::min(clientHeld, m_Limits.m_PerClient)) {
    return false;
  }
  // Beyond the reserve, a body fits if it fits in the total less m_SmallReserve. Inside the
  // reserve, only a client whose bodies together stay within m_SmallBody gets bytes. With total
  // 100, reserve 20, 80 in use and 0 held, 6 bytes pass through the second rule.
  const size_t open = m_Limits.m_Total - std::min(m_Limits.m_SmallReserve, m_Limits.m_Total);
  if (bytes <= open - std::min(m_InUse, open)) {
    return true;
  }
  const bool small = bytes <= m_Limits.m_SmallBody - std::min(clientHeld, m_Limits.m_SmallBody);
  return small && bytes <= m_Limits.m_Total - m_InUse;
}

void TBodyBudget::GiveBack(const std::string& client, size_t bytes) {
  TMutexLock lock(m_Lock);
  // m_Released collects every returned byte until TakeReleased reads it; an entry that reaches 0
  // is erased, because the map keeps no entries for 0.
  m_InUse -= bytes;
  m_Released += bytes;
  auto held = m_HeldByClient.find(client);
  held->second -= bytes;
  if (held->second == 0) {
    m_HeldByClient.erase(held);
  }
}

size_t TBodyBudget::InUse() const {
  TMutexLock lock(m_Lock);
  return m_InUse;
}

size_t TBodyBudget::TakeReleased() {
  TMutexLock lock(m_Lock);
  return std::exchange(m_Released, 0);
}
