/*
 * Counts failed log-ins per client address group as a map of failure times, all under m_Lock.
 * Allows and RecordFailure both begin with Forget, which drops times outside the one-minute
 * window, so the counts cover only recent failures. Allows refuses a group once it has
 * kMaxFailures such times; RecordFailure appends one, first evicting the group whose latest
 * failure is oldest when the map is full.
 */
#include "webapp/LoginThrottle.h"

#include <iterator>

#include "foundation/misc/ClientAddress.h"
#include "foundation/runtime/Mutex.h"

namespace {

constexpr TDateTime kWindow = 1.0 / (24 * 60);  // one minute

}  // namespace

bool TLoginThrottle::Allows(const std::string& address, bool* firstRefusal) {
  const std::string client = ClientAddressGroup(address);
  TMutexLock lock(m_Lock);
  Forget(m_Clock.Now());
  auto found = m_Clients.find(client);
  if (found == m_Clients.end() || found->second.m_Failures.size() < kMaxFailures) {
    return true;
  }
  if (firstRefusal != nullptr) {
    *firstRefusal = !found->second.m_Refused;
  }
  found->second.m_Refused = true;
  return false;
}

void TLoginThrottle::RecordFailure(const std::string& address) {
  const TDateTime now = m_Clock.Now();
  const std::string client = ClientAddressGroup(address);
  TMutexLock lock(m_Lock);
  Forget(now);
  if (m_Clients.size() >= kMaxClients && !m_Clients.contains(client)) {
    auto oldest = m_Clients.begin();
    for (auto it = m_Clients.begin(); it != m_Clients.end(); ++it) {
      if (it->second.m_Failures.back() < oldest->second.m_Failures.back()) {
        oldest = it;
      }
    }
    m_Clients.erase(oldest);
  }
  m_Clients[client].m_Failures.push_back(now);
}

void TLoginThrottle::Forget(TDateTime now) {
  for (auto it = m_Clients.begin(); it != m_Clients.end();) {
    std::deque<TDateTime>& times = it->second.m_Failures;
    // Times more than a window ahead of now are dropped too, so a clock set back cannot hold a
    // client back. Dropping any time clears m_Refused, so Allows reports its next refusal as the
    // first again.
    while (!times.empty() && (now - times.front() >= kWindow || times.front() > now + kWindow)) {
      times.pop_front();
      it->second.m_Refused = false;
    }
    it = times.empty() ? m_Clients.erase(it) : std::next(it);
  }
}
