/*
 * Checks the defaults of a new TUser, its log text and deep copy, then TUserList lookups, order,
 * removal, clearing and cloning. Each list test starts from a fixture that adds two users in
 * order, id 1 "admin" then id 2 "guest". It keeps the pointers Add returned, so lookups are
 * compared by identity rather than by content. The user text tests share one fully filled user
 * whose hash comes from PasswordHash, and they compare ToString against it.
 */
#include "users/Users.h"

#include <gtest/gtest.h>

#include <utility>

#include "users/PasswordHash.h"

namespace {

// Builds a user that no list owns yet, with only id and log-in name set; every other field keeps
// the defaults checked in the next test.
TUserPtr MakeUser(int id, std::string username) {
  auto user = std::make_unique<TUser>();
  user->SetId(id);
  user->SetUsername(std::move(username));
  return user;
}

// The -1 id, -1 salt and zero last-login are the markers of a user that is not stored and has no
// salt yet.
TEST(User, DefaultsMarkANewUser) {
  TUser user;
  EXPECT_EQ(user.GetId(), -1);
  EXPECT_EQ(user.GetSalt(), -1);
  EXPECT_EQ(user.GetLastLogin(), 0);
  EXPECT_TRUE(user.GetUsername().empty());
  EXPECT_TRUE(user.GetPassHash().empty());
  EXPECT_EQ(user.GetRoles().GetCount(), 0);
}

class UserTextTest : public ::testing::Test {
 protected:
  UserTextTest() {
    m_User.SetId(1);
    m_User.SetUsername("admin");
    m_User.SetName("Administrator");
    m_User.SetSalt(1234);
    // The hash is computed rather than written out, so the expected text below holds only as long
    // as PasswordHash gives the same result for this password and salt.
    m_User.SetPassHash(PasswordHash("secret", 1234));
    m_User.SetEmail("admin@example.com");
    m_User.SetLastLogin(EncodeDateTime(2026, 3, 4, 5, 6, 7));
    m_User.GetRoles().AddRole(RoleAdmin);
  }

  TUser m_User;
};

TEST_F(UserTextTest, ShowsEveryFieldAndOnlyTheStartOfTheHash) {
  // The address part changes from run to run, so it is built from ObjectAddress of the same
  // object; only the first 8 hash characters appear, followed by the stars.
  EXPECT_EQ(m_User.ToString(),
            "User@" + ObjectAddress(&m_User) +
                "[id=1, username=admin, name=Administrator, salt=1234, passhash=390D4757***, "
                "email=admin@example.com, last-login=2026-03-04T05:06:07, "
                "roles=[{192:Admin role}]]");
  // The next 8 characters of the hash must not occur anywhere in the text, which shows that the
  // hash is cut and not merely followed by stars.
  EXPECT_EQ(m_User.ToString().find(m_User.GetPassHash().substr(8, 8)), std::string::npos);
}

// A hash shorter than 8 characters is shown whole and an empty one as nothing; in both cases the
// stars still follow.
TEST_F(UserTextTest, ShortOrEmptyHashIsShownWhole) {
  m_User.SetPassHash("AB");
  EXPECT_NE(m_User.ToString().find(", passhash=AB***, "), std::string::npos);
  m_User.SetPassHash("");
  EXPECT_NE(m_User.ToString().find(", passhash=***, "), std::string::npos);
}

TEST_F(UserTextTest, CloneIsADeepCopy) {
  m_User.SetEncryptedPassword("enc");
  auto copy = CloneAs(m_User);
  // Only the text from '[' on is compared, because the part before it holds each object's own
  // address, which differs between the original and the copy.
  const std::string suffix = m_User.ToString().substr(m_User.ToString().find('['));
  EXPECT_EQ(copy->ToString().substr(copy->ToString().find('[')), suffix);
  EXPECT_EQ(copy->GetEncryptedPassword(), "enc");
  // Different role pointers show that the roles were copied, not shared.
  EXPECT_NE(copy->GetRoles().GetItem(0), m_User.GetRoles().GetItem(0));

  // Changing the copy afterwards must leave the original's roles and name as they were.
  copy->GetRoles().AddRole(RoleUser);
  copy->SetUsername("other");
  EXPECT_EQ(m_User.GetRoles().GetCount(), 1);
  EXPECT_EQ(m_User.GetUsername(), "admin");
}

class UserListTest : public ::testing::Test {
 protected:
  UserListTest() {
    m_Admin = m_List.Add(MakeUser(1, "admin"));
    m_Guest = m_List.Add(MakeUser(2, "guest"));
  }

  TUserList m_List;
  TUser* m_Admin = nullptr;
  TUser* m_Guest = nullptr;
};

// Lookups return the very pointers that Add returned; the name lookup ignores case, and unknown
// keys give nullptr.
TEST_F(UserListTest, FindsUsersByNameWithoutCaseAndById) {
  EXPECT_EQ(m_List.Count(), 2);
  EXPECT_EQ(m_List.GetUserByUsername("admin"), m_Admin);
  EXPECT_EQ(m_List.GetUserByUsername("ADMIN"), m_Admin);
  EXPECT_EQ(m_List.GetUserById(2), m_Guest);
  EXPECT_EQ(m_List.GetUserByUsername("nobody"), nullptr);
  EXPECT_EQ(m_List.GetUserById(3), nullptr);
}

TEST_F(UserListTest, KeepsInsertionOrder) {
  // Id 0 and a name that sorts before the others still land last, so GetItem follows insertion
  // order, not key order.
  TUser* third = m_List.Add(MakeUser(0, "aaron"));
  EXPECT_EQ(m_List.GetItem(0), m_Admin);
  EXPECT_EQ(m_List.GetItem(1), m_Guest);
  EXPECT_EQ(m_List.GetItem(2), third);
  // Both 3 and -1 lie outside 0 ... Count() - 1.
  EXPECT_THROW(m_List.GetItem(3), EListError);
  EXPECT_THROW(m_List.GetItem(-1), EListError);
}

TEST_F(UserListTest, EmptyNameAndNoIdAreNotIndexed) {
  // Both users are listed and counted; each one is left out only of the index whose key it lacks.
  TUser* unnamed = m_List.Add(MakeUser(5, ""));
  TUser* unstored = m_List.Add(MakeUser(-1, "draft"));
  EXPECT_EQ(m_List.Count(), 4);
  EXPECT_EQ(m_List.GetUserByUsername(""), nullptr);
  EXPECT_EQ(m_List.GetUserById(5), unnamed);
  EXPECT_EQ(m_List.GetUserById(-1), nullptr);
  EXPECT_EQ(m_List.GetUserByUsername("draft"), unstored);
}

TEST_F(UserListTest, RemoveByIdHandsTheUserBack) {
  // Removal by id hands ownership back, and the user leaves both indexes and the list, so the
  // remaining user moves to index 0.
  TUserPtr removed = m_List.Remove(1);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->GetUsername(), "admin");
  EXPECT_EQ(m_List.Count(), 1);
  EXPECT_EQ(m_List.GetUserById(1), nullptr);
  EXPECT_EQ(m_List.GetUserByUsername("admin"), nullptr);
  EXPECT_EQ(m_List.GetItem(0), m_Guest);
  // A second removal of the same id finds nothing.
  EXPECT_EQ(m_List.Remove(1), nullptr);
}

TEST_F(UserListTest, RemoveByUserFreesIt) {
  // m_Guest is freed here and is not used again.
  EXPECT_TRUE(m_List.Remove(m_Guest));
  EXPECT_EQ(m_List.Count(), 1);
  EXPECT_EQ(m_List.GetUserById(2), nullptr);
  EXPECT_EQ(m_List.GetUserByUsername("guest"), nullptr);

  // A user that was never added is not found, so Remove returns false and frees nothing; this
  // matters because outsider lives on the stack.
  TUser outsider;
  EXPECT_FALSE(m_List.Remove(&outsider));
  EXPECT_EQ(m_List.Count(), 1);
}

TEST_F(UserListTest, LastAddedOfASharedNameIsFoundAndEarlierRemovalKeepsIt) {
  // "Admin" equals "admin" without case, so this later user takes over the name in the index.
  TUser* second = m_List.Add(MakeUser(7, "Admin"));
  EXPECT_EQ(m_List.GetUserByUsername("admin"), second);
  // Removing the earlier user must not drop the name entry, which now points at the later user.
  EXPECT_TRUE(m_List.Remove(m_Admin));
  EXPECT_EQ(m_List.GetUserByUsername("admin"), second);
  EXPECT_EQ(m_List.GetUserById(7), second);
}

TEST_F(UserListTest, RenamedUserLeavesNoStaleIndexWhenRemoved) {
  // Keys are taken at Add, so the list still indexes this user under "admin" and 1; removal must
  // clear those entries even though the user's fields now say otherwise.
  m_Admin->SetUsername("root");
  m_Admin->SetId(10);
  EXPECT_TRUE(m_List.Remove(m_Admin));
  EXPECT_EQ(m_List.GetUserByUsername("admin"), nullptr);
  EXPECT_EQ(m_List.GetUserById(1), nullptr);
  EXPECT_EQ(m_List.Count(), 1);
}

TEST_F(UserListTest, ClearEmptiesListAndIndexes) {
  m_List.Clear();
  EXPECT_EQ(m_List.Count(), 0);
  EXPECT_EQ(m_List.GetUserByUsername("admin"), nullptr);
  EXPECT_EQ(m_List.GetUserById(2), nullptr);
}

TEST_F(UserListTest, CloneIsADeepCopyWithItsOwnIndexes) {
  // A role is added first, so that the deep copy can be seen to carry roles too.
  m_Admin->GetRoles().AddRole(RoleAdmin);
  auto copy = CloneAs(m_List);
  ASSERT_EQ(copy->Count(), 2);
  TUser* copiedAdmin = copy->GetUserByUsername("admin");
  ASSERT_NE(copiedAdmin, nullptr);
  // The copy has its own user objects, and its indexes point into its own list, not into the
  // original's.
  EXPECT_NE(copiedAdmin, m_Admin);
  EXPECT_EQ(copy->GetItem(0), copiedAdmin);
  EXPECT_EQ(copy->GetUserById(2)->GetUsername(), "guest");
  EXPECT_TRUE(copiedAdmin->GetRoles().IsA(RoleAdmin));

  // Clearing the copy must leave the original list and its pointers intact.
  copy->Clear();
  EXPECT_EQ(m_List.Count(), 2);
  EXPECT_EQ(m_List.GetUserByUsername("admin"), m_Admin);
}

}  // namespace
