#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>

#include "foundation/runtime/Clock.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"

// The challenges of the log-in: each token is 8 upper-case hexadecimal digits
// of the whole minutes since the date-time epoch, then the SHA-256 text of
// fresh random bytes (72 characters). A token counts only when this service
// issued it less than 15 minutes ago, and only once: a replayed or made-up
// token fails.
//
// Threading: every operation holds m_Lock.
class TLoginTokens {
 public:
  static constexpr int kLifetimeMinutes = 15;
  static constexpr size_t kTokenLength = 72;
  // Tokens kept for one client (see ClientAddressGroup); its next token
  // replaces its oldest, so a client asking for tokens without end only
  // ever takes back its own.
  static constexpr size_t kMaxPerClient = 8;
  // Tokens kept for everyone together; beyond that the oldest are dropped,
  // so that many clients together cannot grow the service's memory either.
  static constexpr size_t kMaxOutstanding = 10'000;

  explicit TLoginTokens(const TClock& clock = TClock::System()) : m_Clock(clock) {}

  // A new token for the client at that address.
  std::string Issue(const std::string& clientAddress);
  // True when the token was issued here, is at most 15 minutes old and was
  // not used before; it is used up either way.
  bool Consume(const std::string& token);

 private:
  struct TIssued {
    TDateTime m_Time = 0;
    uint64_t m_Serial = 0;
    std::string m_Client;
  };

  void DropOld(TDateTime now) NODRIX_REQUIRES(m_Lock);
  void Forget(const std::string& token) NODRIX_REQUIRES(m_Lock);

  const TClock& m_Clock;
  TMutex m_Lock;
  // Every kept token, the same by issue order and by client.
  std::unordered_map<std::string, TIssued> m_Issued NODRIX_GUARDED_BY(m_Lock);
  std::map<uint64_t, std::string> m_ByAge NODRIX_GUARDED_BY(m_Lock);
  std::unordered_map<std::string, std::deque<std::string>> m_ByClient NODRIX_GUARDED_BY(m_Lock);
  uint64_t m_NextSerial NODRIX_GUARDED_BY(m_Lock) = 0;
};
