#pragma once

#include <map>
#include <memory>
#include <string>

#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/Runtime.h"

// A role level outside the known ones, as the range checks report it.
class ERangeError : public Exception {
 public:
  using Exception::Exception;
};

// The role levels of the web interface; a higher level may do more.
constexpr int RoleNone = 0;
constexpr int RoleAnonymous = 32;
constexpr int RoleUser = 64;
constexpr int RoleAdvancedUser = 128;
constexpr int RoleAdmin = 192;
constexpr int RoleCthulhu = 255;

// "No role", "User role", ...; any other level raises ERangeError
// "Invalid role value: " + level.
std::string RoleDisplayName(int level);

// One role level, with the id of its stored row (-1 when unknown).
class TRole : public TEntityObject {
 public:
  TRole() = default;
  explicit TRole(int level) : m_Level(level) {}

  int GetId() const { return m_Id; }
  void SetId(int id) { m_Id = id; }
  int GetLevel() const { return m_Level; }

  bool IsClonable() const override { return true; }
  std::unique_ptr<TEntityObject> Clone() const override;
  // "{" + level + ":" + display name + "}"; raises ERangeError for an
  // unknown level.
  std::string ToString() const override;

 private:
  int m_Id = -1;
  int m_Level = RoleNone;
};

using TRolePtr = std::unique_ptr<TRole>;

// The roles of a user, at most one per level, kept in ascending level order.
// Owns its roles.
//
// Threading: every operation is atomic under m_Lock. Role pointers handed out
// stay valid while the role stays in the set.
class TRoleSet : public TEntityObject {
 public:
  TRoleSet() = default;
  // A deep copy.
  TRoleSet(const TRoleSet& other);
  TRoleSet& operator=(const TRoleSet&) = delete;

  // Adds a role unless one of that level is present; returns whether it did.
  // A role that is not added is freed.
  bool AddRole(int level);
  bool AddRole(TRolePtr role);
  // Returns whether a role of that level was there.
  bool RemoveRole(int level);
  void RemoveRoles();

  // A role of exactly that level is present.
  bool IsA(int level) const;
  // Some role reaches the level.
  bool IsAtLeast(int level) const;
  // No role reaches the level; an empty set is less than anything.
  bool IsLessThan(int level) const { return !IsAtLeast(level); }
  // More than one role, or one whose level is not RoleNone.
  bool Any() const;
  // No role, or only one of level RoleNone.
  bool None() const { return !Any(); }

  // Raises EListError for an index outside 0 ... GetCount() - 1.
  TRole* GetItem(int index) const;
  // The role of that level, or nullptr.
  TRole* GetItemByLevel(int level) const;
  int GetCount() const;

  bool IsClonable() const override { return true; }
  std::unique_ptr<TEntityObject> Clone() const override;
  // "[" + the roles' texts joined by ", " + "]".
  std::string ToString() const override;

 private:
  mutable TMutex m_Lock;
  std::map<int, TRolePtr> m_Roles NODRIX_GUARDED_BY(m_Lock);  // by level
};
