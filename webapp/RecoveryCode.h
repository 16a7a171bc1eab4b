#pragma once

#include <string>

#include "foundation/runtime/Mutex.h"

// The way back in for an administrator who forgot the password: a random
// one-time code in the file recovery.code of the data folder (mode 0600, so
// only a local administrator reads it). Typed as the user name at the
// log-in, it opens the settings; then a new code replaces it.
//
// Threading: every operation holds m_Lock.
class TRecoveryCode {
 public:
  static constexpr const char* kFileName = "recovery.code";
  static constexpr size_t kLength = 16;

  // Writes a first code into dataDir + "recovery.code"; EFCreateError when
  // the file cannot be written.
  explicit TRecoveryCode(std::string dataDir);

  // True when text is the current code; the code is then used up and a new
  // one written.
  bool Redeem(const std::string& text);

 private:
  void Renew() NODRIX_REQUIRES(m_Lock);

  const std::string m_Path;
  TMutex m_Lock;
  std::string m_Code NODRIX_GUARDED_BY(m_Lock);
};
