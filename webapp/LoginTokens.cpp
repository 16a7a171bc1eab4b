#include "webapp/LoginTokens.h"

#include <cstdio>
#include <iterator>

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

// A token issued at 10:00:59 has its 15 whole minutes until 10:15:59.
void TLoginTokens::DropExpired(TDateTime now) {
  const TDateTime lifetime = kLifetimeMinutes / kMinutesPerDay;
  std::erase_if(m_Issued, [&](const auto& entry) {
    return now - entry.second > lifetime || now < entry.second - lifetime;
  });
}
