/*
 * Stores users, their roles and per-user settings through SQL. TUserDAO creates the Users, Roles
 * and User_Roles tables, fills Roles with one row per known level, and reads and writes users
 * together with their links to those rows. TSettingsDAO puts the Settings table on top of
 * TSettingRowsDAO. TUserService builds both DAOs, ensures the roles exist at construction, caches
 * the stored roles for linking, chooses between insert and update when a user is added, and maps
 * each setting call to a key of user id and setting name.
 */
#include "users/UserService.h"

#include "users/PasswordHash.h"

namespace {

// These are the levels EnsureRoles guarantees rows for, the same six constants that
// RoleDisplayName names.
constexpr int kRoleLevels[] = {RoleNone,         RoleAnonymous, RoleUser,
                               RoleAdvancedUser, RoleAdmin,     RoleCthulhu};

// These are the columns ReadUser reads by name; GetUser and GetUsers append their own WHERE or
// ORDER BY text to it.
const std::string kSelectUsers =
    "SELECT UserId, Username, Name, PassHash, Salt, EncryptedPass, Email, LastLogin FROM Users";

int IntegerOf(const TSqlField& field) {
  // Ids and levels are read as 64-bit values and narrowed to int.
  return static_cast<int>(field.AsInt64());
}

// 0 (never) is stored as null.
TSqlValue LastLoginValue(TDateTime lastLogin) {
  // Both SetUserParams and UpdateUserLastLogin go through this, so every write of the column
  // follows the same rule.
  return lastLogin == 0 ? TSqlValue() : TSqlValue(lastLogin);
}

// Builds a user from the current row only; the caller adds roles from a second query.
TUserPtr ReadUser(const TSqlDataSet& row) {
  auto user = std::make_unique<TUser>();
  user->SetId(IntegerOf(row.FieldByName("UserId")));
  user->SetUsername(row.FieldByName("Username").AsString());
  user->SetName(row.FieldByName("Name").AsString());
  user->SetPassHash(row.FieldByName("PassHash").AsString());
  user->SetSalt(row.FieldByName("Salt").AsInt64());
  user->SetEncryptedPassword(row.FieldByName("EncryptedPass").AsString());
  user->SetEmail(row.FieldByName("Email").AsString());
  user->SetLastLogin(row.FieldByName("LastLogin").AsFloat());
  return user;
}

void SetUserParams(TSqlParams& params, const TUser& user) {
  params.Set("username", user.GetUsername());
  params.Set("name", user.GetName());
  params.Set("passhash", user.GetPassHash());
  params.Set("salt", user.GetSalt());
  params.Set("encryptedpass", user.GetEncryptedPassword());
  params.Set("email", user.GetEmail());
  params.Set("lastlogin", LastLoginValue(user.GetLastLogin()));
  // Every statement gets the userid parameter, including the INSERT, whose id is set before this
  // call.
  params.Set("userid", static_cast<int64_t>(user.GetId()));
}

void AddRole(TRoleSet& roles, const TSqlDataSet& row) {
  // Each row supplies both RoleId and RoleLevel; a level already in the set is ignored by
  // TRoleSet::AddRole.
  auto role = std::make_unique<TRole>(IntegerOf(row.FieldByName("RoleLevel")));
  role->SetId(IntegerOf(row.FieldByName("RoleId")));
  roles.AddRole(std::move(role));
}

}  // namespace

void TUserDAO::CreateSchema() {
  TSqlConnectionPtr connection = m_DataSource.GetConnection();
  // Creation is skipped whenever the users table already exists, so calling this on a created
  // database changes nothing; the other tables are not checked on their own.
  if (connection->TableExists("users")) {
    return;
  }
  RunInTransaction(*connection, [&] {
    // The sequences come first, so that InsertUser and EnsureRoles can draw ids from them.
    CreateSequence(*connection, "UserIdGenerator");
    CreateSequence(*connection, "RoleIdGenerator");
    for (const char* sql : {
             "CREATE TABLE Users (UserId Integer Not Null PRIMARY KEY, Username VARCHAR(256) Not "
             "Null, Name VARCHAR(256) Not Null, PassHash VARCHAR(512), Salt BIGINT Not Null, "
             "EncryptedPass VARCHAR(1024), Email VARCHAR(256), LastLogin TIMESTAMP, CONSTRAINT "
             "uk_Username UNIQUE (Username) ); ",
             "CREATE INDEX ix_Email ON Users (Email); ",
             "CREATE TABLE Roles (RoleId Integer Not Null PRIMARY KEY, RoleLevel Integer Not "
             "Null, CONSTRAINT uk_RoleLevel UNIQUE (RoleLevel) USING INDEX ix_RoleLevel ); ",
             "CREATE TABLE User_Roles (UserId Integer Not Null, RoleId Integer Not Null, PRIMARY "
             "KEY (UserId, RoleId) ); ",
             "ALTER TABLE User_Roles ADD FOREIGN KEY (UserId) REFERENCES Users (UserId)",
             "ALTER TABLE User_Roles ADD FOREIGN KEY (RoleId) REFERENCES Roles (RoleId)",
         }) {
      connection->PrepareStatement(sql)->ExecuteUpdate();
    }
  });
}

void TUserDAO::EnsureRoles() {
  TSqlConnectionPtr connection = m_DataSource.GetConnection();
  for (int level : kRoleLevels) {
    TSqlStatementPtr find =
        connection->PrepareStatement("SELECT RoleId FROM Roles WHERE RoleLevel = :rolelevel ;");
    SetParamAsInt64(find->GetParams(), "rolelevel", level);
    // A level that already has a row is left alone, so running this at every start adds only the
    // missing levels.
    if (!find->ExecuteQuery().IsEmpty()) {
      continue;
    }
    // Each missing level is inserted in its own transaction, with its id drawn from
    // RoleIdGenerator inside it.
    RunInTransaction(*connection, [&] {
      TSqlStatementPtr insert = connection->PrepareStatement(
          "INSERT INTO Roles (RoleId, RoleLevel) VALUES (:roleid, :rolelevel)");
      SetParamAsInt64(insert->GetParams(), "roleid",
                      GetUniqueIdInteger(*connection, "RoleIdGenerator"));
      SetParamAsInt64(insert->GetParams(), "rolelevel", level);
      insert->ExecuteUpdate();
    });
  }
}

// Loads every stored role, with its RoleId, into one set keyed by level; TUserService caches this
// set.
std::unique_ptr<TRoleSet> TUserDAO::GetAllRoles() const {
  TSqlConnectionPtr connection = m_DataSource.GetConnection();
  TSqlStatementPtr statement = connection->PrepareStatement("SELECT RoleId, RoleLevel FROM Roles;");
  auto roles = std::make_unique<TRoleSet>();
  for (TSqlDataSet& rows = statement->ExecuteQuery(); !rows.Eof(); rows.Next()) {
    AddRole(*roles, rows);
  }
  return roles;
}

void TUserDAO::LinkRoles(TSqlConnection& connection, TUser& user, const TRoleSet& roles) {
  for (int i = 0; i < user.GetRoles().GetCount(); ++i) {
    TRole& role = *user.GetRoles().GetItem(i);
    // The user's role is matched to a stored role by level alone; the user's own role id is not
    // consulted.
    const TRole* stored = roles.GetItemByLevel(role.GetLevel());
    if (stored == nullptr) {
      // A level without a stored row stops the write with the same text RoleDisplayName uses, and
      // the exception leaves the surrounding RunInTransaction call.
      throw ERangeError("Invalid role value: " + std::to_string(role.GetLevel()));
    }
    // The user's role takes the stored id: a level-64 role whose Roles row has id 3 gets id 3 and
    // yields the link (user id, 3). The id stays on the user's role after the call.
    role.SetId(stored->GetId());
    TSqlStatementPtr link = connection.PrepareStatement(
        "INSERT INTO User_Roles (UserId, RoleId) VALUES (:userid, :roleid);");
    SetParamAsInt64(link->GetParams(), "userid", user.GetId());
    SetParamAsInt64(link->GetParams(), "roleid", role.GetId());
    link->ExecuteUpdate();
  }
}

void TUserDAO::InsertUser(TUser& user, const TRoleSet& roles) {
  TSqlConnectionPtr connection = m_DataSource.GetConnection();
  const int formerId = user.GetId();
  try {
    RunInTransaction(*connection, [&] {
      // The new id is drawn inside the transaction and put on the user before SetUserParams reads
      // it, so the Users row and its User_Roles links share it.
      user.SetId(GetUniqueIdInteger(*connection, "UserIdGenerator"));
      TSqlStatementPtr insert = connection->PrepareStatement(
          "INSERT INTO Users (UserId, Username, Name, PassHash, Salt, EncryptedPass, Email, "
          "LastLogin) VALUES (:userid, :username, :name, :passhash, :salt, :encryptedpass, "
          ":email, :lastlogin)");
      SetUserParams(insert->GetParams(), user);
      insert->ExecuteUpdate();
      LinkRoles(*connection, user, roles);
    });
  } catch (...) {
    user.SetId(formerId);  // nothing was stored
    throw;
  }
}

void TUserDAO::UpdateUser(TUser& user, const TRoleSet& roles) {
  TSqlConnectionPtr connection = m_DataSource.GetConnection();
  RunInTransaction(*connection, [&] {
    TSqlStatementPtr update = connection->PrepareStatement(
        "UPDATE Users SET Username = :username, Name = :name, PassHash = :passhash, Salt = :salt, "
        "EncryptedPass = :encryptedpass, Email = :email, LastLogin = :lastlogin WHERE UserId = "
        ":userid;");
    SetUserParams(update->GetParams(), user);
    // Zero affected rows means no user has this id; throwing here stops before any links are
    // touched.
    if (update->ExecuteUpdate() == 0) {
      throw SqlException("Unable to update user: no user with id " + std::to_string(user.GetId()));
    }
    TSqlStatementPtr unlink =
        connection->PrepareStatement("DELETE FROM User_Roles WHERE UserId = :userid;");
    SetParamAsInt64(unlink->GetParams(), "userid", user.GetId());
    unlink->ExecuteUpdate();
    LinkRoles(*connection, user, roles);
  });
}

// Writes only LastLogin, with no transaction and no row-count check, so an unknown id changes no
// row and raises nothing here.
void TUserDAO::UpdateUserLastLogin(int userId, TDateTime lastLogin) {
  TSqlConnectionPtr connection = m_DataSource.GetConnection();
  TSqlStatementPtr update = connection->PrepareStatement(
      "UPDATE Users SET LastLogin = :lastlogin WHERE UserId = :userid;");
  update->GetParams().Set("lastlogin", LastLoginValue(lastLogin));
  SetParamAsInt64(update->GetParams(), "userid", userId);
  update->ExecuteUpdate();
}

TUserPtr TUserDAO::GetUser(const std::string& condition, const std::string& param,
                           const TSqlValue& value) const {
  TSqlConnectionPtr connection = m_DataSource.GetConnection();
  // The condition is pasted into the statement text, so callers pass fixed SQL and bind their
  // value through param.
  TSqlStatementPtr select = connection->PrepareStatement(kSelectUsers + " WHERE " + condition);
  select->GetParams().Set(param, value);
  TSqlDataSet& row = select->ExecuteQuery();
  // No match gives nullptr; if several rows match, only the first one is read.
  if (row.Eof()) {
    return nullptr;
  }
  TUserPtr user = ReadUser(row);
  TSqlStatementPtr roles = connection->PrepareStatement(
      "SELECT R.RoleId, R.RoleLevel FROM User_Roles U, Roles R WHERE U.UserId = :userid AND "
      "U.RoleId = R.RoleId ;");
  SetParamAsInt64(roles->GetParams(), "userid", user->GetId());
  for (TSqlDataSet& rows = roles->ExecuteQuery(); !rows.Eof(); rows.Next()) {
    AddRole(user->GetRoles(), rows);
  }
  return user;
}

TUserPtr TUserDAO::GetUserById(int userId) const {
  return GetUser("UserId = :userid ;", "userid", static_cast<int64_t>(userId));
}

TUserPtr TUserDAO::GetUserByName(const std::string& username) const {
  // Both sides are lower-cased, so "ADMIN" finds a user stored as "admin".
  return GetUser("lower(Username) = lower(:username) ;", "username", username);
}

TUserPtr TUserDAO::GetUserByEmail(const std::string& email) const {
  return GetUser("Email = :email ;", "email", email);
}

void TUserDAO::GetUsers(TUserList& list) const {
  TSqlConnectionPtr connection = m_DataSource.GetConnection();
  TSqlStatementPtr select = connection->PrepareStatement(kSelectUsers + " ORDER BY UserId;");
  // The pointers come from list.Add, which takes ownership of each user read; they are used only
  // inside this call to attach roles.
  std::vector<TUser*> users;
  for (TSqlDataSet& rows = select->ExecuteQuery(); !rows.Eof(); rows.Next()) {
    users.push_back(list.Add(ReadUser(rows)));
  }
  TSqlStatementPtr links = connection->PrepareStatement(
      "SELECT R.RoleId, R.RoleLevel, U.UserId FROM User_Roles U, Roles R WHERE U.RoleId = "
      "R.RoleId ;");
  // All links of all users arrive in one query, and each row is checked against every user read,
  // so the cost grows with links times users. A user without links keeps an empty role set.
  for (TSqlDataSet& rows = links->ExecuteQuery(); !rows.Eof(); rows.Next()) {
    const int userId = IntegerOf(rows.FieldByName("UserId"));
    for (TUser* user : users) {
      if (user->GetId() == userId) {
        AddRole(user->GetRoles(), rows);
      }
    }
  }
}

std::string TUserDAO::GetUserName(int userId) const {
  TSqlConnectionPtr connection = m_DataSource.GetConnection();
  TSqlStatementPtr select =
      connection->PrepareStatement("SELECT Username FROM Users WHERE UserId = :userid ;");
  SetParamAsInt64(select->GetParams(), "userid", userId);
  TSqlDataSet& row = select->ExecuteQuery();
  // An unknown id gives an empty string rather than an error.
  return row.Eof() ? std::string() : row.Field(0).AsString();
}

int TUserDAO::GetUserCount() const {
  TSqlConnectionPtr connection = m_DataSource.GetConnection();
  TSqlStatementPtr count = connection->PrepareStatement("SELECT Count(*) FROM Users;");
  // Count(*) without grouping returns exactly one row, so Field(0) is read without an Eof check.
  return IntegerOf(count->ExecuteQuery().Field(0));
}

TSettingsDAO::TSettingsDAO(const TDataSourcesProvider& provider)
    : TSettingRowsDAO(provider, "Settings", "SettIdGenerator", {"UserId", "SettingKey"}) {}

void TSettingsDAO::CreateSchema() {
  TSqlConnectionPtr connection = m_DataSource.GetConnection();
  if (connection->TableExists("settings")) {
    return;
  }
  RunInTransaction(*connection, [&] {
    CreateSequence(*connection, "SettIdGenerator");
    for (const char* sql : {
             "CREATE TABLE Settings (SettingId BIGINT Not Null PRIMARY KEY, UserId Integer Not "
             "Null, SettingKey VARCHAR(256) Not Null, SettingType Integer Not Null, BoolValue "
             "CHAR(1), Int64Value BIGINT, DateTimeValue TIMESTAMP, TextValue "
             "VARCHAR(2048),JsonValue BLOB SUB_TYPE 0, CONSTRAINT uk_Setting_Key UNIQUE (UserId, "
             "SettingKey) ); ",
             "CREATE INDEX ix_UserKeySettings ON Settings (UserId, SettingKey); ",
             "ALTER TABLE Settings ADD FOREIGN KEY (UserId) REFERENCES Users (UserId) ON DELETE "
             "CASCADE ON UPDATE CASCADE",
         }) {
      connection->PrepareStatement(sql)->ExecuteUpdate();
    }
  });
}

// Deletes every setting of the user in one statement; an id without settings deletes nothing.
void TSettingsDAO::ClearUserSettings(int userId) {
  TSqlConnectionPtr connection = m_DataSource.GetConnection();
  TSqlStatementPtr clear =
      connection->PrepareStatement("DELETE FROM Settings WHERE UserId = :userid ;");
  SetParamAsInt64(clear->GetParams(), "userid", userId);
  clear->ExecuteUpdate();
}

TUserService::TUserService(const TDataSourcesProvider& provider, TRandom random)
    : m_Random(random), m_Users(provider), m_Settings(provider) {
  // These freshly made DAO instances are registered with the provider; they are separate from the
  // m_Users and m_Settings members this service calls.
  TDataSourcesProvider::RegisterDAO(std::make_unique<TUserDAO>(provider));
  TDataSourcesProvider::RegisterDAO(std::make_unique<TSettingsDAO>(provider));
  // This runs at every construction, so once the service exists the Roles table has a row for each
  // level in kRoleLevels, and linking can find them.
  m_Users.EnsureRoles();
}

std::unique_ptr<TRoleSet> TUserService::GetAllRoles() const {
  // The first call loads the roles and later calls reuse them; the lock keeps two concurrent first
  // calls from both loading.
  TMutexLock lock(m_RolesLock);
  if (!m_Roles) {
    m_Roles = m_Users.GetAllRoles();
  }
  // A deep copy is handed out, so callers can change their set without touching the cache.
  return CloneAs(*m_Roles);
}

void TUserService::AddUser(TUser& user) {
  // A user with an id is treated as stored and is updated; only id -1 leads to an insert.
  if (user.GetId() != -1) {
    m_Users.UpdateUser(user, *GetAllRoles());
    return;
  }
  // A new user with salt -1 gets a fresh salt before its row is written; a salt that is already
  // set is kept.
  if (user.GetSalt() == -1) {
    user.SetSalt(NewPasswordSalt(m_Random));
  }
  // If the insert throws, InsertUser restores the user's former id of -1, so a later AddUser tries
  // the insert again; the new salt stays on the user.
  m_Users.InsertUser(user, *GetAllRoles());
}

void TUserService::SaveUser(TUser& user) {
  // Unlike AddUser, this never inserts, so saving a user that has not been stored is an error.
  if (user.GetId() == -1) {
    throw EInvalidOperation("The user " + user.GetUsername() + " is not stored yet");
  }
  m_Users.UpdateUser(user, *GetAllRoles());
}

void TUserService::UpdateUserLastLogin(int userId, TDateTime timestamp) {
  m_Users.UpdateUserLastLogin(userId, timestamp);
}

std::unique_ptr<TUserList> TUserService::GetAllUsers() const {
  auto list = std::make_unique<TUserList>();
  m_Users.GetUsers(*list);
  return list;
}

// Passes the service's own random source, so these salts come from the same generator AddUser
// uses.
void TUserService::SetAndHashUserPassword(TUser& user, std::string_view plainText) const {
  ::SetAndHashUserPassword(user, plainText, m_Random);
}

namespace {

TSettingRowsDAO::TKey SettingKey(int userId, const std::string& key) {
  // Pairs the user id, widened to int64, with the setting name, in the order of the key columns
  // UserId and SettingKey given to TSettingsDAO.
  return {static_cast<int64_t>(userId), key};
}

}  // namespace

void TUserService::SetUserSettingBoolean(int userId, const std::string& key, bool value) {
  m_Settings.SetBoolean(SettingKey(userId, key), value);
}

void TUserService::SetUserSettingDateTime(int userId, const std::string& key, TDateTime value) {
  m_Settings.SetDateTime(SettingKey(userId, key), value);
}

void TUserService::SetUserSettingInt64(int userId, const std::string& key, int64_t value) {
  m_Settings.SetInt64(SettingKey(userId, key), value);
}

void TUserService::SetUserSettingJSON(int userId, const std::string& key,
                                      const TJSONObject& value) {
  m_Settings.SetJSON(SettingKey(userId, key), value);
}

void TUserService::SetUserSettingString(int userId, const std::string& key,
                                        const std::string& value) {
  m_Settings.SetText(SettingKey(userId, key), value);
}

bool TUserService::GetUserSettingBoolean(int userId, const std::string& key,
                                         bool defaultValue) const {
  // Like the other typed getters, this returns defaultValue when the DAO's lookup yields no value.
  return m_Settings.GetBoolean(SettingKey(userId, key)).value_or(defaultValue);
}

TDateTime TUserService::GetUserSettingDateTime(int userId, const std::string& key,
                                               TDateTime defaultValue) const {
  return m_Settings.GetDateTime(SettingKey(userId, key)).value_or(defaultValue);
}

int64_t TUserService::GetUserSettingInt64(int userId, const std::string& key,
                                          int64_t defaultValue) const {
  return m_Settings.GetInt64(SettingKey(userId, key)).value_or(defaultValue);
}

TJSONObjectPtr TUserService::GetUserSettingJSON(int userId, const std::string& key) const {
  // The pointer is returned as the DAO gives it, with no default applied.
  return m_Settings.GetJSON(SettingKey(userId, key));
}

std::string TUserService::GetUserSettingString(int userId, const std::string& key,
                                               const std::string& defaultValue) const {
  return m_Settings.GetText(SettingKey(userId, key)).value_or(defaultValue);
}

bool TUserService::IsUserSetting(int userId, const std::string& key, TSettingType type) const {
  // True only when the stored type equals type; the typed IsUserSetting methods below differ only
  // in the type they pass.
  return m_Settings.GetType(SettingKey(userId, key)) == type;
}

bool TUserService::IsUserSettingBoolean(int userId, const std::string& key) const {
  return IsUserSetting(userId, key, TSettingType::stBoolean);
}

bool TUserService::IsUserSettingDateTime(int userId, const std::string& key) const {
  return IsUserSetting(userId, key, TSettingType::stDateTime);
}

bool TUserService::IsUserSettingInt64(int userId, const std::string& key) const {
  return IsUserSetting(userId, key, TSettingType::stInt64);
}

bool TUserService::IsUserSettingJSONObject(int userId, const std::string& key) const {
  return IsUserSetting(userId, key, TSettingType::stJSON);
}

bool TUserService::IsUserSettingString(int userId, const std::string& key) const {
  return IsUserSetting(userId, key, TSettingType::stText);
}

bool TUserService::HasUserSetting(int userId, const std::string& key) const {
  // Asks only whether a value exists under the key, whatever its type.
  return m_Settings.ContainsValue(SettingKey(userId, key));
}

void TUserService::DeleteUserSetting(int userId, const std::string& key) {
  // Removes this single key, whereas ClearUserSettings removes every key of the user.
  m_Settings.RemoveValue(SettingKey(userId, key));
}
