#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The salts "prelogin" answers for names that are not the administrator's.
// Each name always gets the same salt, as the administrator's does, so the
// answer does not tell whether a name exists; and nobody can compute one
// without the random key kept in the data folder ("prelogin.key", mode 0600,
// made at the first start and kept, so that the salts outlive a restart).
class TUnknownNameSalts {
 public:
  static constexpr const char* kFileName = "prelogin.key";

  // Reads the key from dataDir + "prelogin.key", or writes a new one when the
  // file is missing or holds no key; EFCreateError when it cannot be written.
  explicit TUnknownNameSalts(const std::string& dataDir);

  // A salt as NewPasswordSalt makes them (never -1), from the HMAC of the
  // name without case under the key.
  int64_t SaltFor(std::string_view name) const;

 private:
  std::string m_Key;  // 32 bytes, set once
};
