/*
 * Issues and redeems one-time log-in tokens, keeping each in three indexes under one lock:
 * m_Issued by token text, m_ByAge by issue serial and m_ByClient by address group. Issue first
 * prunes expired and surplus tokens, oldest first. It then replaces the client's oldest token when
 * the client holds kMaxPerClient, and adds the new token to all three indexes. Consume removes a
 * known token whether or not it is still fresh. Forget is the one removal path, and it keeps the
 * three indexes in step.
 */
#include "webapp/LoginTokens.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/crypt/Crypt.h"
#include "foundation/crypt/Random.h"
#include "foundation/misc/ClientAddress.h"
#include "foundation/runtime/Mutex.h"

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
  // Example: an age of exactly 15 minutes gives 900000 ms and still counts. A negative age, from a
  // clock set back, counts while it is within 15 minutes.
  const int64_t ageMs = std::llround((now - issued) * kMinutesPerDay * 60'000);
  return ageMs <= kLifetimeMs && ageMs >= -kLifetimeMs;
}

}  // namespace

std::string TLoginTokens::Issue(const std::string& clientAddress) {
  const TDateTime now = m_Clock.Now();
  std::string token =
      MinutesSinceEpochHex(now) + TCipherKeySha256(TRandom().NextString(32)).ToString();
  std::string client = ClientAddressGroup(clientAddress);
  TMutexLock lock(m_Lock);
  DropOld(now);
  if (auto mine = m_ByClient.find(client);
      mine != m_ByClient.end() && mine->second.size() >= kMaxPerClient) {
    // The copy keeps the argument valid while Forget erases the deque entry that front() refers
    // to.
    Forget(std::string(mine->second.front()));
  }
  // Serials grow with each issue, so m_ByAge.begin() is always the oldest kept token.
  const uint64_t serial = m_NextSerial++;
  m_ByAge.emplace(serial, token);
  m_ByClient[client].push_back(token);
  m_Issued.emplace(token, TIssued{now, serial, std::move(client)});
  return token;
}

bool TLoginTokens::Consume(const std::string& token) {
  const TDateTime now = m_Clock.Now();
  TMutexLock lock(m_Lock);
  auto found = m_Issued.find(token);
  if (found == m_Issued.end()) {
    return false;
  }
  // Freshness is read before Forget removes the entry that holds the time. A stale token is
  // removed as well, so it cannot be retried.
  const bool fresh = IsWithinLifetime(found->second.m_Time, now);
  Forget(token);
  return fresh;
}

// Tokens leave in the order they were issued: expired ones, and the oldest
// while there are too many.
void TLoginTokens::DropOld(TDateTime now) {
  while (!m_ByAge.empty()) {
    const std::string& oldest = m_ByAge.begin()->second;
    // The loop stops at the first fresh token while the total is under kMaxOutstanding; every
    // token after it was issued later.
    if (m_Issued.size() < kMaxOutstanding && IsWithinLifetime(m_Issued.at(oldest).m_Time, now)) {
      break;
    }
    // The copy is needed: Forget erases the m_ByAge entry that oldest refers to before it searches
    // the client's deque.
    Forget(std::string(oldest));
  }
}

void TLoginTokens::Forget(const std::string& token) {
  auto found = m_Issued.find(token);
  if (found == m_Issued.end()) {
    return;
  }
  m_ByAge.erase(found->second.m_Serial);
  auto client = m_ByClient.find(found->second.m_Client);
  // Each kept token's client has a deque that holds it, so neither this lookup nor the find below
  // comes up empty.
  std::deque<std::string>& tokens = client->second;
  tokens.erase(std::find(tokens.begin(), tokens.end(), token));
  if (tokens.empty()) {
    m_ByClient.erase(client);
  }
  m_Issued.erase(found);
}
