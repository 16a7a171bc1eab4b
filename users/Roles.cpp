/*
 * Names the six role levels and implements TRoleSet as a std::map from level to owned TRole, with
 * each method holding m_Lock for its whole body. The map's ascending key order gives IsAtLeast its
 * meaning and GetItem its indices. RoleDisplayName's table lookup backs TRole::ToString, and
 * through it TRoleSet::ToString.
 */
#include "users/Roles.h"

#include <array>
#include <iterator>
#include <utility>

#include "foundation/runtime/Mutex.h"

namespace {

struct TRoleName {
  int Level;
  const char* Name;
};

constexpr std::array<TRoleName, 6> RoleNames = {{
    {RoleNone, "No role"},
    {RoleAnonymous, "Anonymous role"},
    {RoleUser, "User role"},
    {RoleAdvancedUser, "Advanced-User role"},
    {RoleAdmin, "Admin role"},
    {RoleCthulhu, "Cthulhu role"},
}};

}  // namespace

std::string RoleDisplayName(int level) {
  for (const TRoleName& role : RoleNames) {
    if (role.Level == level) {
      return role.Name;
    }
  }
  // Only the six listed levels have names; any other int ends here, including values between two
  // known levels.
  throw ERangeError("Invalid role value: " + std::to_string(level));
}

std::unique_ptr<TEntityObject> TRole::Clone() const {
  return std::make_unique<TRole>(*this);
}

std::string TRole::ToString() const {
  return '{' + std::to_string(m_Level) + ':' + RoleDisplayName(m_Level) + '}';
}

TRoleSet::TRoleSet(const TRoleSet& other) : TEntityObject(other) {
  // Only the source is locked, because the object being built is not yet reachable by another
  // thread.
  TMutexLock lock(other.m_Lock);
  for (const auto& [level, role] : other.m_Roles) {
    m_Roles.emplace(level, CloneAs(*role));
  }
}

bool TRoleSet::AddRole(int level) {
  return AddRole(std::make_unique<TRole>(level));
}

bool TRoleSet::AddRole(TRolePtr role) {
  if (!role) {
    return false;
  }
  TMutexLock lock(m_Lock);
  const int level = role->GetLevel();
  // try_emplace leaves role untouched when the level is already taken, so the parameter still owns
  // it and frees it on return, and the first role of that level stays.
  return m_Roles.try_emplace(level, std::move(role)).second;
}

bool TRoleSet::RemoveRole(int level) {
  TMutexLock lock(m_Lock);
  return m_Roles.erase(level) > 0;
}

void TRoleSet::RemoveRoles() {
  TMutexLock lock(m_Lock);
  m_Roles.clear();
}

bool TRoleSet::IsA(int level) const {
  TMutexLock lock(m_Lock);
  return m_Roles.count(level) > 0;
}

bool TRoleSet::IsAtLeast(int level) const {
  TMutexLock lock(m_Lock);
  // lower_bound finds the first level not below the asked one. For {0, 64}, asking 32 finds 64 and
  // gives true, while asking 128 finds the end and gives false.
  return m_Roles.lower_bound(level) != m_Roles.end();
}

bool TRoleSet::Any() const {
  TMutexLock lock(m_Lock);
  return m_Roles.size() > 1 || (m_Roles.size() == 1 && m_Roles.begin()->first != RoleNone);
}

TRole* TRoleSet::GetItem(int index) const {
  TMutexLock lock(m_Lock);
  if (index < 0 || index >= static_cast<int>(m_Roles.size())) {
    ThrowListIndexError(index);
  }
  // Map iterators advance one step at a time, so this walks index entries up from the lowest
  // level.
  return std::next(m_Roles.begin(), index)->second.get();
}

TRole* TRoleSet::GetItemByLevel(int level) const {
  TMutexLock lock(m_Lock);
  auto it = m_Roles.find(level);
  return it == m_Roles.end() ? nullptr : it->second.get();
}

int TRoleSet::GetCount() const {
  TMutexLock lock(m_Lock);
  return static_cast<int>(m_Roles.size());
}

std::unique_ptr<TEntityObject> TRoleSet::Clone() const {
  return std::make_unique<TRoleSet>(*this);
}

std::string TRoleSet::ToString() const {
  TMutexLock lock(m_Lock);
  std::string text = "[";
  for (const auto& [level, role] : m_Roles) {
    // A size above 1 means an entry already follows the "[", so the separator goes only between
    // entries.
    if (text.size() > 1) {
      text += ", ";
    }
    text += role->ToString();
  }
  return text + "]";
}
