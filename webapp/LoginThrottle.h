#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>

#include "foundation/runtime/Clock.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"

// Limits failed log-ins per client (see ClientAddressGroup): after
// kMaxFailures within a minute further attempts are refused until the oldest
// failure is a minute old, so nobody can try passwords at speed.
//
// Threading: every operation holds m_Lock.
class TLoginThrottle {
 public:
  static constexpr size_t kMaxFailures = 10;
  // Addresses remembered at most; the one with the oldest failure goes first.
  static constexpr size_t kMaxClients = 10'000;

  explicit TLoginThrottle(const TClock& clock = TClock::System()) : m_Clock(clock) {}

  // False while the address is held back. firstRefusal, when given, tells
  // whether this is the first refusal since the address was held back, so
  // that a caller logs a run of refusals once.
  bool Allows(const std::string& address, bool* firstRefusal = nullptr);
  void RecordFailure(const std::string& address);

 private:
  struct TClient {
    std::deque<TDateTime> m_Failures;  // of the last minute, oldest first
    bool m_Refused = false;            // refused since it was held back
  };

  void Forget(TDateTime now) NODRIX_REQUIRES(m_Lock);

  const TClock& m_Clock;
  TMutex m_Lock;
  std::map<std::string, TClient> m_Clients NODRIX_GUARDED_BY(m_Lock);
};
