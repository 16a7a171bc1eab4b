#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/runtime/Clock.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"

class TFileIOManager;
class TLogger;

// A named token as it is listed: never the token itself.
struct TApiTokenInfo {
  std::string m_Name;
  TDateTime m_Created = 0;
  TDateTime m_LastUsed = 0;  // 0: never
};

// The bearer tokens of the JSON API. A token is "nxt_" and 43 characters of
// base64url (32 random bytes), shown once when it is made; only its SHA-256
// digest is kept, in "api.tokens" of the data folder (through the file
// manager). The local administrator token is new at every Start, written
// alone to "api.token" of the data folder (mode 0600, so that only root on
// this computer reads it) and removed at Stop; it is kept in memory only and
// not listed.
//
// Threading: every operation holds m_Lock; the store is written under it.
class TApiTokens {
 public:
  static constexpr const char* kStoreFile = "api.tokens";
  static constexpr const char* kLocalTokenFile = "api.token";
  // The name a request with the local token is made under.
  static constexpr const char* kLocalName = "local";
  static constexpr size_t kMaxNameLength = 64;

  // dataDir ends with "/".
  TApiTokens(std::string dataDir, TFileIOManager& files, TLogger& logger,
             const TClock& clock = TClock::System());
  TApiTokens(const TApiTokens&) = delete;
  TApiTokens& operator=(const TApiTokens&) = delete;

  // Reads the named tokens (a damaged store is logged and counts as none)
  // and writes a new local token. A failure to write it is logged.
  void Start();
  // Removes api.token and forgets the local token.
  void Stop();

  // The name of the token's owner, or none for a token that is not (or no
  // longer) known; a named token's last use is remembered.
  std::optional<std::string> Authenticate(std::string_view token);
  // Named tokens by name.
  std::vector<TApiTokenInfo> List() const;
  // A new token under name, or none when the name is taken (compared
  // without case, "local" included).
  std::optional<std::string> Create(const std::string& name);
  // False when there was no token of that name.
  bool Remove(const std::string& name);

  // 1 to 64 of A-Z a-z 0-9 . _ -
  static bool IsValidName(std::string_view name);

 private:
  struct TStored {
    std::string m_Digest;
    TApiTokenInfo m_Info;
  };
  std::map<std::string, TStored>::iterator FindByName(const std::string& name)
      NODRIX_REQUIRES(m_Lock);
  void Save() NODRIX_REQUIRES(m_Lock);

  const std::string m_DataDir;
  TFileIOManager& m_Files;
  TLogger& m_Logger;
  const TClock& m_Clock;
  mutable TMutex m_Lock;
  std::map<std::string, TStored> m_Tokens NODRIX_GUARDED_BY(m_Lock);  // by name
  std::string m_LocalDigest NODRIX_GUARDED_BY(m_Lock);
};
