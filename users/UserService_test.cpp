/*
 * Tests TUserService against a SQLite file in a temporary folder. Each test gets a provider whose
 * default data source is a fresh database, and a service built on it, which creates the schema and
 * the role rows. The tests check the role rows, storing and reading users, rollback of failed
 * writes, typed settings, and that quoted or SQL-like text is kept as plain data. Many tests end
 * by checking that the source has no connection in use, even after an exception.
 */
#include "users/UserService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "sql/SqliteDataSource.h"
#include "tests/support/TempDir.h"
#include "users/PasswordHash.h"

namespace {

using ::testing::ElementsAre;

// A provider whose default data source is a database file of a temporary folder.
struct TTestDatabase {
  // The provider takes ownership of the source. m_Source keeps a raw pointer so tests can ask the
  // source how many connections are in use.
  TTestDatabase() {
    auto source = std::make_unique<TSqliteDataSource>(m_Dir.File("users.db"));
    m_Source = source.get();
    m_Provider.RegisterDataSource(std::move(source));
  }

  // m_Dir is declared before m_Provider, so the folder exists before the database file is opened
  // and is destroyed only after the provider.
  TTempDir m_Dir;
  TDataSourcesProvider m_Provider;
  TSqliteDataSource* m_Source = nullptr;
};

// Base classes are built before members, so m_Provider already has its data source when m_Service
// is constructed.
class UserServiceTest : public ::testing::Test, protected TTestDatabase {
 protected:
  // Every field gets a known value, and the pass hash matches salt 1234. Roles are added by level
  // only; their ids come from the stored role rows once the user is added. An empty levels list
  // gives a user without roles.
  static TUser NewUser(const std::string& username, std::vector<int> levels = {RoleUser}) {
    TUser user;
    user.SetUsername(username);
    user.SetName("Name of " + username);
    user.SetPassHash(PasswordHash("secret", 1234));
    user.SetSalt(1234);
    user.SetEncryptedPassword("encrypted");
    user.SetEmail(username + "@example.org");
    user.SetLastLogin(EncodeDateTime(2026, 3, 4, 5, 6, 7, 8));
    for (int level : levels) {
      user.GetRoles().AddRole(level);
    }
    return user;
  }

  // Role levels in the order the user's role set holds them, so a comparison checks both content
  // and order.
  static std::vector<int> Levels(const TUser& user) {
    std::vector<int> levels;
    for (int i = 0; i < user.GetRoles().GetCount(); ++i) {
      levels.push_back(user.GetRoles().GetItem(i)->GetLevel());
    }
    return levels;
  }

  // Every stored field is compared. Roles are compared both by their levels in order and by their
  // text form.
  static void ExpectSameUser(const TUser& stored, const TUser& expected) {
    EXPECT_EQ(stored.GetId(), expected.GetId());
    EXPECT_EQ(stored.GetUsername(), expected.GetUsername());
    EXPECT_EQ(stored.GetName(), expected.GetName());
    EXPECT_EQ(stored.GetPassHash(), expected.GetPassHash());
    EXPECT_EQ(stored.GetSalt(), expected.GetSalt());
    EXPECT_EQ(stored.GetEncryptedPassword(), expected.GetEncryptedPassword());
    EXPECT_EQ(stored.GetEmail(), expected.GetEmail());
    EXPECT_EQ(stored.GetLastLogin(), expected.GetLastLogin());
    EXPECT_EQ(Levels(stored), Levels(expected));
    EXPECT_EQ(stored.GetRoles().ToString(), expected.GetRoles().ToString());
  }

  // A new service per test means each test starts on an empty database with only the six role
  // rows.
  TUserService m_Service{m_Provider};
};

// The six levels get ids 1 to 6 in ascending level order. A second service on the same file must
// find the rows and add none. RoleAdmin's id 5 is the fifth level in the list.
TEST_F(UserServiceTest, EveryRoleLevelHasItsStoredRowOnce) {
  const std::unique_ptr<TRoleSet> roles = m_Service.GetAllRoles();
  ASSERT_EQ(roles->GetCount(), 6);
  const int levels[] = {0, 32, 64, 128, 192, 255};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(roles->GetItem(i)->GetLevel(), levels[i]);
    EXPECT_EQ(roles->GetItem(i)->GetId(), i + 1) << "ids in level order";
  }
  // A second service on the same database adds none.
  TUserService again(m_Provider);
  EXPECT_EQ(again.GetAllRoles()->ToString(), roles->ToString());
  EXPECT_EQ(again.GetAllRoles()->GetItemByLevel(RoleAdmin)->GetId(), 5);
}

// The non-ASCII name checks the UTF-8 round trip. The guest checks a user with no roles, a last
// log-in of 0 (stored as null) and an empty email.
TEST_F(UserServiceTest, AddedUsersAreReadBackWithTheirRoles) {
  TUser admin = NewUser("Admin", {RoleAdmin, RoleUser});
  admin.SetName("Jürgen Ñúñez 日本");
  TUser guest = NewUser("guest", {});
  guest.SetLastLogin(0);
  guest.SetEmail("");
  m_Service.AddUser(admin);
  m_Service.AddUser(guest);
  // Ids start at 1 on a fresh database, in insertion order.
  EXPECT_EQ(admin.GetId(), 1);
  EXPECT_EQ(guest.GetId(), 2);
  // AddUser also writes the stored role ids back into the user's role set.
  EXPECT_EQ(admin.GetRoles().GetItemByLevel(RoleAdmin)->GetId(), 5);

  ExpectSameUser(*m_Service.GetUserById(1), admin);
  ExpectSameUser(*m_Service.GetUserById(2), guest);
  // "ADMIN" finds "Admin", because names are matched without case.
  ExpectSameUser(*m_Service.GetUserByName("ADMIN"), admin);
  ExpectSameUser(*m_Service.GetUserByEmail("Admin@example.org"), admin);
  EXPECT_EQ(m_Service.GetUserById(3), nullptr);
  EXPECT_EQ(m_Service.GetUserByName("nobody"), nullptr);
  EXPECT_EQ(m_Service.GetUserName(2), "guest");
  EXPECT_EQ(m_Service.GetUserName(3), "");
  EXPECT_EQ(m_Service.GetUserCount(), 2);

  const std::unique_ptr<TUserList> all = m_Service.GetAllUsers();
  ASSERT_EQ(all->Count(), 2);
  ExpectSameUser(*all->GetItem(0), admin);
  ExpectSameUser(*all->GetItem(1), guest);
  // Every read above must have given its connection back.
  EXPECT_EQ(m_Source->ConnectionsInUse(), 0);
}

// A salt of -1 means none. AddUser draws a random salt and stores it. SetAndHashUserPassword on a
// fresh TUser sets a salt and the matching hash. The second call keeps that salt because the user
// now has one.
TEST_F(UserServiceTest, AUserWithoutSaltGetsOneWhenAdded) {
  TUser fresh = NewUser("fresh");
  fresh.SetSalt(-1);
  m_Service.AddUser(fresh);
  EXPECT_NE(fresh.GetSalt(), -1);
  EXPECT_EQ(m_Service.GetUserById(fresh.GetId())->GetSalt(), fresh.GetSalt());

  TUser hashed;
  m_Service.SetAndHashUserPassword(hashed, "secret");
  ASSERT_NE(hashed.GetSalt(), -1);
  EXPECT_EQ(hashed.GetPassHash(), PasswordHash("secret", hashed.GetSalt()));
  const int64_t salt = hashed.GetSalt();
  m_Service.SetAndHashUserPassword(hashed, "other");
  EXPECT_EQ(hashed.GetSalt(), salt);
}

// Renaming, changing the email, setting the last log-in to 0 and replacing the role set must all
// be read back exactly.
TEST_F(UserServiceTest, UpdatesReplaceFieldsAndRoles) {
  TUser user = NewUser("ana", {RoleUser});
  m_Service.AddUser(user);
  user.SetUsername("Ana");
  user.SetEmail("ana@example.com");
  user.SetLastLogin(0);
  user.GetRoles().RemoveRoles();
  user.GetRoles().AddRole(RoleAdvancedUser);
  user.GetRoles().AddRole(RoleCthulhu);
  m_Service.SaveUser(user);
  ExpectSameUser(*m_Service.GetUserById(user.GetId()), user);

  user.SetName("through AddUser");
  // The user count stays 1, so no second row was inserted.
  m_Service.AddUser(user);  // a user with an id is updated
  ExpectSameUser(*m_Service.GetUserByName("ana"), user);
  EXPECT_EQ(m_Service.GetUserCount(), 1);

  m_Service.UpdateUserLastLogin(user.GetId(), EncodeDateTime(2027, 1, 2, 3, 4, 5));
  EXPECT_EQ(m_Service.GetUserById(user.GetId())->GetLastLogin(),
            EncodeDateTime(2027, 1, 2, 3, 4, 5));
  // A last log-in of 0 is stored as null and read back as 0.
  m_Service.UpdateUserLastLogin(user.GetId(), 0);
  EXPECT_EQ(m_Service.GetUserById(user.GetId())->GetLastLogin(), 0);
}

// Each case changes the name as well as one failing field. Finding the old name afterwards shows
// the row write was rolled back along with the links.
TEST_F(UserServiceTest, AFailedUpdateChangesNothing) {
  TUser user = NewUser("ana", {RoleUser, RoleAdmin});
  m_Service.AddUser(user);
  const TUser stored(user);

  struct TCase {
    const char* m_Description;
    std::function<void(TUser&)> m_Change;
    const char* m_Message;
  };
  // bob exists so that "BOB" collides with his name, which is matched without case.
  TUser other = NewUser("bob");
  m_Service.AddUser(other);
  const TCase cases[] = {
      // The row is written and the links removed before the unknown level is met.
      {"a role level without a row", [](TUser& u) { u.GetRoles().AddRole(7); },
       "Invalid role value: 7"},
      {"a name another user has", [](TUser& u) { u.SetUsername("BOB"); }, nullptr},
  };
  // Each case starts from the stored copy, so one case's change never carries into the next.
  for (const TCase& test : cases) {
    TUser changed(stored);
    changed.SetName("changed");
    test.m_Change(changed);
    try {
      m_Service.SaveUser(changed);
      // Reached only if SaveUser did not throw. A null m_Message means any exception is accepted.
      ADD_FAILURE() << test.m_Description;
    } catch (const std::exception& e) {
      if (test.m_Message != nullptr) {
        EXPECT_STREQ(e.what(), test.m_Message) << test.m_Description;
      }
    }
    ExpectSameUser(*m_Service.GetUserById(stored.GetId()), stored);
    EXPECT_EQ(m_Source->ConnectionsInUse(), 0);
  }

  // An id with no row raises SqlException. A user whose id was never set raises EInvalidOperation.
  // Neither adds a row, so the count stays at ana and bob.
  TUser unknown = NewUser("ghost");
  unknown.SetId(99);
  EXPECT_THAT([&] { m_Service.SaveUser(unknown); },
              ::testing::ThrowsMessage<SqlException>(
                  ::testing::StrEq("Unable to update user: no user with id 99")));
  TUser unsaved = NewUser("unsaved");
  EXPECT_THROW(m_Service.SaveUser(unsaved), EInvalidOperation);
  EXPECT_EQ(m_Service.GetUserCount(), 2);
}

// A duplicate name, differing only in case, fails in SQLite. An unknown level 7 fails with
// ERangeError after the row is inserted. In both cases the user keeps id -1 and no row remains.
TEST_F(UserServiceTest, AFailedInsertStoresNothing) {
  TUser first = NewUser("ana");
  m_Service.AddUser(first);
  TUser sameName = NewUser("ANA");
  EXPECT_THROW(m_Service.AddUser(sameName), ESqliteError);
  TUser badRole = NewUser("carl", {RoleUser, 7});
  EXPECT_THROW(m_Service.AddUser(badRole), ERangeError);
  EXPECT_EQ(sameName.GetId(), -1);
  EXPECT_EQ(badRole.GetId(), -1);
  EXPECT_EQ(m_Service.GetUserCount(), 1);
  EXPECT_EQ(m_Service.GetUserByName("carl"), nullptr);
  EXPECT_EQ(m_Source->ConnectionsInUse(), 0);
}

// No user rows are stored: settings are kept by user id alone. Each user's values differ, so a
// mix-up between users would show.
TEST_F(UserServiceTest, SettingsOfEachTypeBelongToTheirUser) {
  const TDateTime when = EncodeDateTime(2026, 5, 6, 7, 8, 9, 10);
  for (int user : {1, 2}) {
    m_Service.SetUserSettingBoolean(user, "flag", user == 1);
    m_Service.SetUserSettingDateTime(user, "when", when + user);
    // Values just above the int64 minimum check that the extreme range survives storage.
    m_Service.SetUserSettingInt64(user, "count", std::numeric_limits<int64_t>::min() + user);
    m_Service.SetUserSettingString(user, "text", "Grüße " + std::to_string(user));
    m_Service.SetUserSettingJSON(user, "json",
                                 *TJSONObject::Parse(R"({"user":)" + std::to_string(user) + "}"));
  }
  for (int user : {1, 2}) {
    SCOPED_TRACE(user);
    // The default passed is the opposite of the expected value, so returning the default would
    // fail. "FLAG" finds "flag", so keys are matched without case.
    EXPECT_EQ(m_Service.GetUserSettingBoolean(user, "FLAG", user != 1), user == 1);
    EXPECT_EQ(m_Service.GetUserSettingDateTime(user, "when", 0), when + user);
    EXPECT_EQ(m_Service.GetUserSettingInt64(user, "count", 0),
              std::numeric_limits<int64_t>::min() + user);
    EXPECT_EQ(m_Service.GetUserSettingString(user, "text", ""), "Grüße " + std::to_string(user));
    EXPECT_EQ(m_Service.GetUserSettingJSON(user, "json")->GetValueNumber("user"), user);
    EXPECT_TRUE(m_Service.IsUserSettingBoolean(user, "flag"));
    EXPECT_TRUE(m_Service.IsUserSettingDateTime(user, "when"));
    EXPECT_TRUE(m_Service.IsUserSettingInt64(user, "count"));
    EXPECT_TRUE(m_Service.IsUserSettingString(user, "text"));
    EXPECT_TRUE(m_Service.IsUserSettingJSONObject(user, "json"));
    EXPECT_FALSE(m_Service.IsUserSettingString(user, "count"));
  }
  // Another type replaces the value; reads of the old type give the default.
  m_Service.SetUserSettingString(1, "count", "many");
  EXPECT_TRUE(m_Service.IsUserSettingString(1, "count"));
  EXPECT_FALSE(m_Service.IsUserSettingInt64(1, "count"));
  EXPECT_EQ(m_Service.GetUserSettingInt64(1, "count", 42), 42);
  EXPECT_TRUE(m_Service.IsUserSettingInt64(2, "count"));

  m_Service.DeleteUserSetting(1, "text");
  EXPECT_FALSE(m_Service.HasUserSetting(1, "text"));
  EXPECT_TRUE(m_Service.HasUserSetting(2, "text"));
  // ClearUserSettings removes all of user 2's keys and leaves user 1's.
  m_Service.ClearUserSettings(2);
  EXPECT_FALSE(m_Service.HasUserSetting(2, "flag"));
  EXPECT_TRUE(m_Service.HasUserSetting(1, "flag"));
  EXPECT_EQ(m_Service.GetUserSettingJSON(2, "json"), nullptr);
  // User 3 has no settings, so the default comes back.
  EXPECT_EQ(m_Service.GetUserSettingString(3, "text", "none"), "none");
  // A JSON value that is neither an object nor an array is refused with JSONException.
  EXPECT_THROW(m_Service.SetUserSettingJSON(1, "json", *TJSONObject::Create(int64_t{1})),
               JSONException);
}

// Quotes, comment markers, statement separators and a parameter-like ":username" are stored as the
// name, hash, email, setting key and setting value. Each must come back unchanged.
TEST_F(UserServiceTest, TextsNeverBecomeSql) {
  const std::string attempts[] = {
      "O'Brien",
      "x'); DROP TABLE Users; --",
      "\"; DELETE FROM User_Roles; --",
      "' OR '1'='1",
      "a' UNION SELECT PassHash FROM Users --",
      ":username",
  };
  int count = 0;
  for (const std::string& text : attempts) {
    TUser user = NewUser(text, {RoleAdmin});
    user.SetName(text);
    user.SetPassHash(text);
    user.SetEncryptedPassword(text);
    user.SetEmail(text + "@x");
    m_Service.AddUser(user);
    ++count;
    m_Service.SetUserSettingString(user.GetId(), text, text);
    ExpectSameUser(*m_Service.GetUserByName(text), user);
    ExpectSameUser(*m_Service.GetUserByEmail(text + "@x"), user);
    EXPECT_EQ(m_Service.GetUserName(user.GetId()), text);
    EXPECT_EQ(m_Service.GetUserSettingString(user.GetId(), text, "missing"), text);
    // For most texts this key matches nothing. The user count check below shows that no user row
    // was removed by it.
    m_Service.DeleteUserSetting(user.GetId(), "' OR '1'='1");
    EXPECT_EQ(m_Service.GetUserCount(), count);
  }
  // GetAllUsers returns users in id order, which here is the order of attempts.
  const std::unique_ptr<TUserList> all = m_Service.GetAllUsers();
  ASSERT_EQ(all->Count(), count);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(all->GetItem(i)->GetUsername(), attempts[i]);
    EXPECT_THAT(Levels(*all->GetItem(i)), ElementsAre(RoleAdmin));
  }
  // All four tables still exist after every attempt.
  TSqlConnectionPtr connection = m_Source->GetConnection();
  for (const char* table : {"Users", "Roles", "User_Roles", "Settings"}) {
    EXPECT_TRUE(connection->TableExists(table)) << table;
  }
}

// Without a registered "$ds" source, the constructor throws before anything is created.
TEST(UserServiceSourceTest, NeedsTheDefaultDataSource) {
  const TDataSourcesProvider provider;
  EXPECT_THAT(
      [&] { TUserService service(provider); },
      ::testing::ThrowsMessage<SqlException>(::testing::StrEq("Undefined datasource: $ds")));
}

}  // namespace
