#include "webapp/LoginTokens.h"

#include <cmath>
#include <cstdio>

#include "foundation/crypt/Crypt.h"
#include "foundation/crypt/Random.h"

namespace {

constexpr double kMinutesPerDay = 24 * 60;

std::string MinutesSinceEpochHex(TDateTime now) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X",
                static_cast<unsigned>(static_cast<int64_t>(now * kMinutesPerDay)));
  return text;
}

// Ages compare in whole milliseconds: day fractions do not add up exactly.
bool IsWithinLifetime(TDateTime issued, TDateTime now) {
  constexpr int64_t kLifetimeMs = int64_t{TLoginTokens::kLifetimeMinutes} * 60'000;
  const int64_t ageMs = std::llround((now - issued) * kMinutesPerDay * 60'000);
  return ageMs <= kLifetimeMs && ageMs >= -kLifetimeMs;
}

}  // namespace

std::string TLoginTokens::Issue() {
  const TDateTime now = m_Clock.Now();
  std::string token =
      MinutesSinceEpochHex(now) + TCipherKeySha256(TRandom().NextString(32)).ToString();
  std::lock_guard lock(m_Lock);
  DropOld(now);
  m_Issued.emplace(token, now);
  m_Order.push_back(token);
  return token;
}

bool TLoginTokens::Consume(const std::string& token) {
  const TDateTime now = m_Clock.Now();
  std::lock_guard lock(m_Lock);
  auto found = m_Issued.find(token);
  if (found == m_Issued.end()) {
    return false;
  }
  const bool fresh = IsWithinLifetime(found->second, now);
  m_Issued.erase(found);
  return fresh;
}

// Tokens leave in the order they were issued: expired ones, and the oldest
// while there are too many.
void TLoginTokens::DropOld(TDateTime now) {
  while (!m_Order.empty()) {
    auto found = m_Issued.find(m_Order.front());
    const bool keep = found != m_Issued.end() && m_Order.size() < kMaxOutstanding &&
                      IsWithinLifetime(found->second, now);
    if (keep) {
      break;
    }
    if (found != m_Issued.end()) {
      m_Issued.erase(found);
    }
    m_Order.pop_front();
  }
}
