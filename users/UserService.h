#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/crypt/Random.h"
#include "foundation/json/JSON.h"
#include "foundation/runtime/Mutex.h"
#include "sql/Dao.h"
#include "users/Users.h"

// The tables Users, Roles and User_Roles. Names are stored as UTF-8; a last
// log-in time of 0 is stored as null.
class TUserDAO : public TCommmonDAO {
 public:
  using TCommmonDAO::TCommmonDAO;

  // Creates the sequences UserIdGenerator and RoleIdGenerator and the three
  // tables when Users is missing. The foreign keys the statements add are
  // kept by this DAO's own writes (see sql/SqliteDialect.h).
  void CreateSchema() override;
  // Makes sure each role level has its row, in ascending level order.
  void EnsureRoles();
  // Every stored role with its id.
  std::unique_ptr<TRoleSet> GetAllRoles() const;

  // Gives the user a new id, stores it and links its roles, whose ids are
  // taken from roles (the stored ones); in one transaction. A role level
  // without a row raises ERangeError "Invalid role value: " + level.
  void InsertUser(TUser& user, const TRoleSet& roles);
  // Writes the row and replaces the role links, in one transaction (rolled
  // back on failure). A user without a row raises SqlException
  // "Unable to update user: no user with id " + id.
  void UpdateUser(TUser& user, const TRoleSet& roles);
  void UpdateUserLastLogin(int userId, TDateTime lastLogin);

  // nullptr when there is none.
  TUserPtr GetUserById(int userId) const;
  // Without case.
  TUserPtr GetUserByName(const std::string& username) const;
  TUserPtr GetUserByEmail(const std::string& email) const;
  // Adds every stored user to list, in id order.
  void GetUsers(TUserList& list) const;
  // Empty when there is no such user.
  std::string GetUserName(int userId) const;
  int GetUserCount() const;

 private:
  TUserPtr GetUser(const std::string& condition, const std::string& param,
                   const TSqlValue& value) const;
  void LinkRoles(TSqlConnection& connection, TUser& user, const TRoleSet& roles);
};

// The per-user settings: typed values keyed by user id and key, as the
// configuration store keeps its values.
class TSettingsDAO : public TSettingRowsDAO {
 public:
  explicit TSettingsDAO(const TDataSourcesProvider& provider);

  // Creates the sequence SettIdGenerator and the table Settings when missing.
  void CreateSchema() override;
  void ClearUserSettings(int userId);
};

// The users of the web interface and their settings, on the default data
// source ("$ds") of a provider. The constructor makes the schema and the
// role rows when they are missing (SqlException "Undefined datasource: $ds"
// without a data source). Methods returning users hand new objects to the
// caller. Statement errors reach the caller after the connection is given
// back.
//
// Threading: any thread may use it; the role cache is filled once, under
// m_RolesLock.
class TUserService {
 public:
  explicit TUserService(const TDataSourcesProvider& provider, TRandom random = TRandom());

  // A user with an id is updated. Otherwise one without salt gets a random
  // salt, and the user is stored with a new id (set on user, as are the ids
  // of its roles).
  void AddUser(TUser& user);
  // Updates a stored user (EInvalidOperation for one without id).
  void SaveUser(TUser& user);
  void UpdateUserLastLogin(int userId, TDateTime timestamp);

  TUserPtr GetUserById(int userId) const { return m_Users.GetUserById(userId); }
  TUserPtr GetUserByName(const std::string& username) const {
    return m_Users.GetUserByName(username);
  }
  TUserPtr GetUserByEmail(const std::string& email) const { return m_Users.GetUserByEmail(email); }
  std::string GetUserName(int userId) const { return m_Users.GetUserName(userId); }
  std::unique_ptr<TUserList> GetAllUsers() const;
  void GetUsers(TUserList& list) const { m_Users.GetUsers(list); }
  int GetUserCount() const { return m_Users.GetUserCount(); }
  // A copy of the stored roles, read once.
  std::unique_ptr<TRoleSet> GetAllRoles() const;

  // For a user without salt: a new salt and the hash of plainText.
  void SetAndHashUserPassword(TUser& user, std::string_view plainText) const;

  void SetUserSettingBoolean(int userId, const std::string& key, bool value);
  void SetUserSettingDateTime(int userId, const std::string& key, TDateTime value);
  void SetUserSettingInt64(int userId, const std::string& key, int64_t value);
  // An object or an array.
  void SetUserSettingJSON(int userId, const std::string& key, const TJSONObject& value);
  void SetUserSettingString(int userId, const std::string& key, const std::string& value);

  // The default when the key holds no value of that type.
  bool GetUserSettingBoolean(int userId, const std::string& key, bool defaultValue) const;
  TDateTime GetUserSettingDateTime(int userId, const std::string& key,
                                   TDateTime defaultValue) const;
  int64_t GetUserSettingInt64(int userId, const std::string& key, int64_t defaultValue) const;
  // nullptr when there is none.
  TJSONObjectPtr GetUserSettingJSON(int userId, const std::string& key) const;
  std::string GetUserSettingString(int userId, const std::string& key,
                                   const std::string& defaultValue) const;

  bool IsUserSettingBoolean(int userId, const std::string& key) const;
  bool IsUserSettingDateTime(int userId, const std::string& key) const;
  bool IsUserSettingInt64(int userId, const std::string& key) const;
  bool IsUserSettingJSONObject(int userId, const std::string& key) const;
  bool IsUserSettingString(int userId, const std::string& key) const;
  bool HasUserSetting(int userId, const std::string& key) const;
  void DeleteUserSetting(int userId, const std::string& key);
  void ClearUserSettings(int userId) { m_Settings.ClearUserSettings(userId); }

 private:
  bool IsUserSetting(int userId, const std::string& key, TSettingType type) const;

  const TRandom m_Random;
  TUserDAO m_Users;
  TSettingsDAO m_Settings;
  mutable TMutex m_RolesLock;
  mutable std::unique_ptr<TRoleSet> m_Roles NODRIX_GUARDED_BY(m_RolesLock);  // once read
};
