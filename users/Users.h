#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/Runtime.h"
#include "foundation/runtime/TextCase.h"
#include "users/Roles.h"

// A user of the web interface. A plain object: not thread-safe by itself
// (the service keeps its administrator in an atomic reference).
class TUser : public TEntityObject {
 public:
  TUser() = default;
  // A deep copy, roles included.
  TUser(const TUser& other) = default;
  TUser& operator=(const TUser&) = delete;

  int GetId() const { return m_Id; }
  void SetId(int id) { m_Id = id; }
  const std::string& GetUsername() const { return m_Username; }
  void SetUsername(std::string username) { m_Username = std::move(username); }
  const std::string& GetName() const { return m_Name; }
  void SetName(std::string name) { m_Name = std::move(name); }
  const std::string& GetPassHash() const { return m_PassHash; }
  void SetPassHash(std::string passHash) { m_PassHash = std::move(passHash); }
  int64_t GetSalt() const { return m_Salt; }
  void SetSalt(int64_t salt) { m_Salt = salt; }
  const std::string& GetEncryptedPassword() const { return m_EncryptedPassword; }
  void SetEncryptedPassword(std::string password) { m_EncryptedPassword = std::move(password); }
  const std::string& GetEmail() const { return m_Email; }
  void SetEmail(std::string email) { m_Email = std::move(email); }
  TDateTime GetLastLogin() const { return m_LastLogin; }
  void SetLastLogin(TDateTime lastLogin) { m_LastLogin = lastLogin; }
  TRoleSet& GetRoles() { return m_Roles; }
  const TRoleSet& GetRoles() const { return m_Roles; }

  bool IsClonable() const override { return true; }
  std::unique_ptr<TEntityObject> Clone() const override;
  // For logs: "User@ADDRESS[id=..., username=..., name=..., salt=...,
  // passhash=<first 8 characters>***, email=..., last-login=<ISO date-time>,
  // roles=[...]]". The rest of the hash never reaches a log.
  std::string ToString() const override;

 private:
  int m_Id = -1;           // -1: not stored
  std::string m_Username;  // log-in name
  std::string m_Name;      // display name
  std::string m_PassHash;  // password hash text
  int64_t m_Salt = -1;     // -1: no salt yet
  std::string m_EncryptedPassword;
  std::string m_Email;
  TDateTime m_LastLogin = 0;
  TRoleSet m_Roles;
};

using TUserPtr = std::unique_ptr<TUser>;

// Users in insertion order, found by log-in name (without case) and by id.
// Owns its users. A user with an empty name is not found by name, one with
// id -1 not by id; when two users share a name or an id, the one added last
// is the one found. Keys are taken when a user is added: changing the name
// or id of a listed user does not re-index it.
//
// Threading: every operation is atomic under m_Lock. User pointers handed out
// stay valid while the user stays in the list.
class TUserList : public TEntityObject {
 public:
  TUserList() = default;
  // A deep copy.
  TUserList(const TUserList& other);
  TUserList& operator=(const TUserList&) = delete;

  // Returns the added user.
  TUser* Add(TUserPtr user);
  // Takes the user found by id out of the list and hands it to the caller;
  // nullptr when there is none.
  TUserPtr Remove(int userId);
  // Takes the user out of the list and frees it; returns whether it was in.
  bool Remove(const TUser* user);
  void Clear();

  // nullptr when there is none.
  TUser* GetUserByUsername(const std::string& username) const;
  TUser* GetUserById(int userId) const;
  // Raises EListError for an index outside 0 ... Count() - 1.
  TUser* GetItem(int index) const;
  int Count() const;

  bool IsClonable() const override { return true; }
  std::unique_ptr<TEntityObject> Clone() const override;

 private:
  void AddLocked(TUserPtr user) NODRIX_REQUIRES(m_Lock);
  TUserPtr TakeLocked(const TUser* user) NODRIX_REQUIRES(m_Lock);

  mutable TMutex m_Lock;
  // The maps point into m_List.
  std::map<std::string, TUser*, TCaseInsensitiveLess> m_MapByName NODRIX_GUARDED_BY(m_Lock);
  std::map<int, TUser*> m_MapById NODRIX_GUARDED_BY(m_Lock);
  std::vector<TUserPtr> m_List NODRIX_GUARDED_BY(m_Lock);
};
