/*
 * Keeps the single administrator account under m_Lock: Build fills it from the settings, Get hands
 * out copies and IsNamed compares log-in names without case.
 */
#include "webapp/AdminAccount.h"

#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/TextCase.h"
#include "switch/SwitchSettings.h"

void TAdminAccount::Build(const TSettingsValues& settings) {
  // Completeness is decided before the lock is taken; if any part is missing, all four fields are
  // blanked, so no partial credentials remain.
  const bool complete =
      !settings.m_UserName.empty() && !settings.m_UserPassw.empty() && settings.m_UserSalt != -1;
  TMutexLock lock(m_Lock);
  // The user is created only on the first Build, with id 1 and the admin role; later calls keep
  // the object and its roles and change only the four fields.
  if (!m_User) {
    m_User = std::make_unique<TUser>();
    m_User->SetId(1);
    m_User->GetRoles().AddRole(kAdminRole);
  }
  m_User->SetUsername(complete ? settings.m_UserName : "");
  m_User->SetName(complete ? settings.m_UserName : "");
  m_User->SetPassHash(complete ? settings.m_UserPassw : "");
  m_User->SetSalt(complete ? settings.m_UserSalt : -1);
}

std::unique_ptr<TUser> TAdminAccount::Get() const {
  TMutexLock lock(m_Lock);
  return m_User ? std::make_unique<TUser>(*m_User) : std::make_unique<TUser>();
}

bool TAdminAccount::IsNamed(const std::string& name) const {
  TMutexLock lock(m_Lock);
  // An empty account name never matches, not even an empty name argument.
  return m_User && !m_User->GetUsername().empty() && SameText(m_User->GetUsername(), name);
}
