#include "webapp/LoginThrottle.h"

#include <iterator>

namespace {

constexpr TDateTime kWindow = 1.0 / (24 * 60);  // one minute

}  // namespace

bool TLoginThrottle::Allows(const std::string& address) {
  std::lock_guard lock(m_Lock);
  Forget(m_Clock.Now());
  auto found = m_Failures.find(address);
  return found == m_Failures.end() || found->second.size() < kMaxFailures;
}

void TLoginThrottle::RecordFailure(const std::string& address) {
  const TDateTime now = m_Clock.Now();
  std::lock_guard lock(m_Lock);
  Forget(now);
  if (m_Failures.size() >= kMaxClients && !m_Failures.contains(address)) {
    auto oldest = m_Failures.begin();
    for (auto it = m_Failures.begin(); it != m_Failures.end(); ++it) {
      if (it->second.back() < oldest->second.back()) {
        oldest = it;
      }
    }
    m_Failures.erase(oldest);
  }
  m_Failures[address].push_back(now);
}

void TLoginThrottle::Forget(TDateTime now) {
  for (auto it = m_Failures.begin(); it != m_Failures.end();) {
    std::deque<TDateTime>& times = it->second;
    while (!times.empty() && (now - times.front() >= kWindow || times.front() > now + kWindow)) {
      times.pop_front();
    }
    it = times.empty() ? m_Failures.erase(it) : std::next(it);
  }
}
