#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/runtime/Mutex.h"
#include "users/Users.h"

struct TSettingsValues;

// The single administrator of the web interface, built from the settings.
//
// Threading: every operation holds m_Lock; readers get copies.
class TAdminAccount {
 public:
  // Role level of the administrator.
  static constexpr int kAdminRole = 192;

  // Takes name, hash and salt from the settings; an incomplete set (empty
  // name or hash, or salt -1) leaves an account that nobody can log in to.
  void Build(const TSettingsValues& settings);
  // A copy of the account.
  std::unique_ptr<TUser> Get() const;
  // True when the account has a name and it equals name without case.
  bool IsNamed(const std::string& name) const;

 private:
  mutable TMutex m_Lock;
  std::unique_ptr<TUser> m_User NODRIX_GUARDED_BY(m_Lock);  // never null once built
};
