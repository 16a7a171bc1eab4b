#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "foundation/runtime/Clock.h"
#include "foundation/runtime/DateTime.h"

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
  // Tokens kept at most; beyond that the oldest are dropped, so a client
  // asking for tokens without end cannot grow the service's memory.
  static constexpr size_t kMaxOutstanding = 10'000;

  explicit TLoginTokens(const TClock& clock = TClock::System()) : m_Clock(clock) {}

  std::string Issue();
  // True when the token was issued here, is at most 15 minutes old and was
  // not used before; it is used up either way.
  bool Consume(const std::string& token);

 private:
  void DropOld(TDateTime now);

  const TClock& m_Clock;
  std::mutex m_Lock;
  // Token -> issue time, and the tokens in the order they were issued (with
  // those used up since, which DropOld skips); both guarded by m_Lock.
  std::unordered_map<std::string, TDateTime> m_Issued;
  std::deque<std::string> m_Order;
};
