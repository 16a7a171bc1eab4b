#include "webserver/BodyBudget.h"

#include <utility>

TBodyBudget::TReservation::TReservation(TReservation&& other) noexcept
    : m_Budget(std::exchange(other.m_Budget, nullptr)), m_Bytes(std::exchange(other.m_Bytes, 0)) {}

TBodyBudget::TReservation& TBodyBudget::TReservation::operator=(TReservation&& other) noexcept {
  if (this != &other) {
    Release();
    m_Budget = std::exchange(other.m_Budget, nullptr);
    m_Bytes = std::exchange(other.m_Bytes, 0);
  }
  return *this;
}

void TBodyBudget::TReservation::Release() {
  if (m_Budget != nullptr) {
    m_Budget->m_InUse -= m_Bytes;
    m_Budget->m_Released += m_Bytes;
    m_Budget = nullptr;
    m_Bytes = 0;
  }
}

TBodyBudget::TReservation TBodyBudget::Reserve(size_t bytes) {
  size_t inUse = m_InUse;
  do {
    if (bytes > m_Limit - inUse) {
      return {};
    }
  } while (!m_InUse.compare_exchange_weak(inUse, inUse + bytes));
  return TReservation(*this, bytes);
}
