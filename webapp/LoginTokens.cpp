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

}  // namespace

std::string TLoginTokens::Issue() {
  const TDateTime now = m_Clock.Now();
  std::string token =
      MinutesSinceEpochHex(now) + TCipherKeySha256(TRandom().NextString(32)).ToString();
  std::lock_guard lock(m_Lock);
  DropExpired(now);
  while (m_Issued.size() >= kMaxOutstanding) {
    auto oldest = m_Issued.begin();
    for (auto it = m_Issued.begin(); it != m_Issued.end(); ++it) {
      if (it->second < oldest->second) {
        oldest = it;
      }
    }
    m_Issued.erase(oldest);
  }
  m_Issued.emplace(token, now);
  return token;
}

bool TLoginTokens::Consume(const std::string& token) {
  const TDateTime now = m_Clock.Now();
  std::lock_guard lock(m_Lock);
  DropExpired(now);
  auto found = m_Issued.find(token);
  if (found == m_Issued.end()) {
    return false;
  }
  m_Issued.erase(found);
  return true;
}

// Ages compare in whole milliseconds: day fractions do not add up exactly.
void TLoginTokens::DropExpired(TDateTime now) {
  constexpr int64_t kLifetimeMs = int64_t{kLifetimeMinutes} * 60'000;
  std::erase_if(m_Issued, [&](const auto& entry) {
    const int64_t ageMs = std::llround((now - entry.second) * kMinutesPerDay * 60'000);
    return ageMs > kLifetimeMs || ageMs < -kLifetimeMs;
  });
}
