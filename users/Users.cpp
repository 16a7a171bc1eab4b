/*
 * Gives TUser its clone and text form, and implements TUserList. TUserList owns its users in
 * insertion order and keeps two lookup maps, by name and by id. The maps point at the owned
 * objects, and one mutex guards the list and both maps. Public methods take the lock; the *Locked
 * helpers expect the caller to hold it already.
 */
#include "users/Users.h"

#include <algorithm>
#include <utility>

#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/Mutex.h"

namespace {

// Hash characters a log line may show.
constexpr size_t ShownHashLength = 8;

// Drops every index entry of this user. The entries are found by value, not
// by key: the user's name or id may have changed since it was added.
template <class TMap>
void Unindex(TMap& map, const TUser* user) {
  std::erase_if(map, [user](const auto& entry) { return entry.second == user; });
}

}  // namespace

std::unique_ptr<TEntityObject> TUser::Clone() const {
  return std::make_unique<TUser>(*this);
}

std::string TUser::ToString() const {
  // The last log-in is shown in ISO form and the roles by their own text form.
  return "User@" + ObjectAddress(this) + "[id=" + std::to_string(m_Id) +
         ", username=" + m_Username + ", name=" + m_Name + ", salt=" + std::to_string(m_Salt) +
         ", passhash=" + m_PassHash.substr(0, ShownHashLength) + "***, email=" + m_Email +
         ", last-login=" + FormatISODateTime(m_LastLogin) + ", roles=" + m_Roles.ToString() + "]";
}

// Each user is copied while the source is locked, so the copy owns new objects and its maps point
// at those copies.
TUserList::TUserList(const TUserList& other) : TEntityObject(other) {
  TMutexLock lock(other.m_Lock);
  for (const TUserPtr& user : other.m_List) {
    AddLocked(std::make_unique<TUser>(*user));
  }
}

// A null user is ignored and gives nullptr. Otherwise the returned pointer is owned by the list
// until the user is removed or the list is cleared.
TUser* TUserList::Add(TUserPtr user) {
  if (!user) {
    return nullptr;
  }
  TMutexLock lock(m_Lock);
  TUser* added = user.get();
  AddLocked(std::move(user));
  return added;
}

// An empty name or an id of -1 is left out of its map. A later user with the same name or id takes
// over the map entry, while both stay in the list. For example, adding two users with id 3 makes
// GetUserById(3) return the second.
void TUserList::AddLocked(TUserPtr user) {
  if (!user->GetUsername().empty()) {
    m_MapByName.insert_or_assign(user->GetUsername(), user.get());
  }
  if (user->GetId() != -1) {
    m_MapById.insert_or_assign(user->GetId(), user.get());
  }
  m_List.push_back(std::move(user));
}

// Searches the list by address. Returns ownership to the caller, or nullptr when the user is not
// in this list.
TUserPtr TUserList::TakeLocked(const TUser* user) {
  auto it = std::find_if(m_List.begin(), m_List.end(),
                         [user](const TUserPtr& listed) { return listed.get() == user; });
  if (it == m_List.end()) {
    return nullptr;
  }
  Unindex(m_MapByName, user);
  Unindex(m_MapById, user);
  TUserPtr taken = std::move(*it);
  m_List.erase(it);
  return taken;
}

// Only finds a user through its id map entry, so a user added with id -1 cannot be removed this
// way.
TUserPtr TUserList::Remove(int userId) {
  TMutexLock lock(m_Lock);
  auto it = m_MapById.find(userId);
  return it == m_MapById.end() ? nullptr : TakeLocked(it->second);
}

bool TUserList::Remove(const TUser* user) {
  TMutexLock lock(m_Lock);
  return TakeLocked(user) != nullptr;
}

void TUserList::Clear() {
  TMutexLock lock(m_Lock);
  m_MapByName.clear();
  m_MapById.clear();
  m_List.clear();
}

TUser* TUserList::GetUserByUsername(const std::string& username) const {
  TMutexLock lock(m_Lock);
  auto it = m_MapByName.find(username);
  return it == m_MapByName.end() ? nullptr : it->second;
}

TUser* TUserList::GetUserById(int userId) const {
  TMutexLock lock(m_Lock);
  auto it = m_MapById.find(userId);
  return it == m_MapById.end() ? nullptr : it->second;
}

// An index outside 0 to Count()-1 raises the list index error.
TUser* TUserList::GetItem(int index) const {
  TMutexLock lock(m_Lock);
  if (index < 0 || index >= static_cast<int>(m_List.size())) {
    ThrowListIndexError(index);
  }
  return m_List[index].get();
}

int TUserList::Count() const {
  TMutexLock lock(m_Lock);
  return static_cast<int>(m_List.size());
}

std::unique_ptr<TEntityObject> TUserList::Clone() const {
  return std::make_unique<TUserList>(*this);
}
