/*
 * Tests role names and texts, TRoleSet's level queries, duplicate handling, ordering, removal,
 * lookup by index and by level, deep cloning and concurrent adds. Parameterized suites cover the
 * name table and the IsAtLeast and IsLessThan pairs. The other tests work on small sets built by
 * SetOf.
 */
#include "users/Roles.h"

#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <ostream>
#include <thread>
#include <vector>

namespace {

// AddRole's result is ignored here, so a level repeated in the list ends up in the set once.
TRoleSet SetOf(std::initializer_list<int> levels) {
  TRoleSet roles;
  for (int level : levels) {
    roles.AddRole(level);
  }
  return roles;
}

struct TNameCase {
  int Level;
  const char* Name;
  // PrintTo lets gtest show the level of a failing case.
  friend void PrintTo(const TNameCase& c, std::ostream* os) { *os << c.Level; }
};

class RoleDisplayNameTest : public ::testing::TestWithParam<TNameCase> {};

TEST_P(RoleDisplayNameTest, KnownLevelHasItsNameAndText) {
  const TNameCase& c = GetParam();
  EXPECT_EQ(RoleDisplayName(c.Level), c.Name);
  EXPECT_EQ(TRole(c.Level).ToString(), "{" + std::to_string(c.Level) + ":" + c.Name + "}");
}

INSTANTIATE_TEST_SUITE_P(Levels, RoleDisplayNameTest,
                         ::testing::Values(TNameCase{0, "No role"}, TNameCase{32, "Anonymous role"},
                                           TNameCase{64, "User role"},
                                           TNameCase{128, "Advanced-User role"},
                                           TNameCase{192, "Admin role"},
                                           TNameCase{255, "Cthulhu role"}));

TEST(RoleDisplayName, UnknownLevelIsARangeError) {
  // Each value sits next to a known level or just outside 0 to 255, so near misses must also be
  // refused.
  for (int level : {-1, 1, 63, 65, 191, 256}) {
    SCOPED_TRACE(level);
    try {
      RoleDisplayName(level);
      // This is reached only when nothing was thrown; an exception of any other type leaves the
      // test and fails it.
      ADD_FAILURE() << "no exception";
    } catch (const ERangeError& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid role value: " + std::to_string(level));
    }
    // TRole::ToString goes through RoleDisplayName, so an unnamed level fails there too.
    EXPECT_THROW(TRole(level).ToString(), ERangeError);
  }
}

TEST(Role, DefaultsToNoRoleWithoutId) {
  TRole role;
  EXPECT_EQ(role.GetLevel(), RoleNone);
  EXPECT_EQ(role.GetId(), -1);
  EXPECT_EQ(role.ToString(), "{0:No role}");
}

struct TLevelCase {
  const char* Description;
  std::vector<int> Levels;
  int Asked;
  bool AtLeast;
  friend void PrintTo(const TLevelCase& c, std::ostream* os) { *os << c.Description; }
};

class RoleSetLevelTest : public ::testing::TestWithParam<TLevelCase> {};

TEST_P(RoleSetLevelTest, AtLeastAndLessThanAreOpposites) {
  const TLevelCase& c = GetParam();
  TRoleSet roles;
  for (int level : c.Levels) {
    roles.AddRole(level);
  }
  EXPECT_EQ(roles.IsAtLeast(c.Asked), c.AtLeast);
  EXPECT_EQ(roles.IsLessThan(c.Asked), !c.AtLeast);
}

INSTANTIATE_TEST_SUITE_P(Sets, RoleSetLevelTest,
                         ::testing::Values(TLevelCase{"user is at least user", {64}, 64, true},
                                           TLevelCase{"user is at least anonymous", {64}, 32, true},
                                           TLevelCase{"user is less than admin", {64}, 192, false},
                                           TLevelCase{"empty is less than no role", {}, 0, false},
                                           TLevelCase{"no role is at least no role", {0}, 0, true},
                                           TLevelCase{"highest role counts", {0, 255}, 192, true},
                                           TLevelCase{
                                               "none reaches advanced", {0, 32, 64}, 128, false}),
                         [](const auto& info) {
                           std::string name = info.param.Description;
                           for (char& ch : name) {
                             ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

struct TAnyCase {
  std::vector<int> Levels;
  bool Any;
};

TEST(RoleSet, AnyAndNone) {
  const TAnyCase cases[] = {
      {{}, false}, {{0}, false}, {{64}, true}, {{0, 64}, true}, {{0, 32}, true},
  };
  for (const TAnyCase& c : cases) {
    TRoleSet roles;
    for (int level : c.Levels) {
      roles.AddRole(level);
    }
    // The set's text is attached to each failure, so the failing case can be told apart.
    SCOPED_TRACE(roles.ToString());
    EXPECT_EQ(roles.Any(), c.Any);
    EXPECT_EQ(roles.None(), !c.Any);
  }
}

TEST(RoleSet, SecondRoleOfALevelIsNotAdded) {
  TRoleSet roles;
  EXPECT_TRUE(roles.AddRole(64));
  auto stored = std::make_unique<TRole>(64);
  stored->SetId(7);
  // The rejected role with id 7 is freed, and the first role keeps its id of -1, as the last check
  // shows.
  EXPECT_FALSE(roles.AddRole(std::move(stored)));
  EXPECT_FALSE(roles.AddRole(64));
  EXPECT_EQ(roles.GetCount(), 1);
  EXPECT_EQ(roles.GetItemByLevel(64)->GetId(), -1);
}

TEST(RoleSet, TextListsRolesInLevelOrder) {
  EXPECT_EQ(SetOf({}).ToString(), "[]");
  EXPECT_EQ(SetOf({192, 64}).ToString(), "[{64:User role}, {192:Admin role}]");
  EXPECT_EQ(SetOf({64, 192}).ToString(), "[{64:User role}, {192:Admin role}]");
}

TEST(RoleSet, TextOfAnUnknownLevelIsARangeError) {
  // Level 100 is stored without any check; only turning it into text fails.
  EXPECT_THROW(SetOf({64, 100}).ToString(), ERangeError);
}

TEST(RoleSet, IsAMatchesOnlyTheExactLevel) {
  TRoleSet roles = SetOf({64});
  EXPECT_TRUE(roles.IsA(64));
  EXPECT_FALSE(roles.IsA(32));
  EXPECT_FALSE(roles.IsA(192));
}

TEST(RoleSet, RemoveOneOrAll) {
  TRoleSet roles = SetOf({0, 64, 192});
  EXPECT_TRUE(roles.RemoveRole(64));
  EXPECT_FALSE(roles.RemoveRole(64));
  EXPECT_EQ(roles.ToString(), "[{0:No role}, {192:Admin role}]");
  roles.RemoveRoles();
  EXPECT_EQ(roles.GetCount(), 0);
  EXPECT_TRUE(roles.None());
}

TEST(RoleSet, ItemsByIndexAndLevel) {
  TRoleSet roles = SetOf({192, 32});
  // Indices follow level order, not insertion order: 32 was added after 192 but sits at index 0.
  EXPECT_EQ(roles.GetItem(0)->GetLevel(), 32);
  EXPECT_EQ(roles.GetItem(1)->GetLevel(), 192);
  EXPECT_THROW(roles.GetItem(2), EListError);
  EXPECT_THROW(roles.GetItem(-1), EListError);
  EXPECT_EQ(roles.GetItemByLevel(192), roles.GetItem(1));
  EXPECT_EQ(roles.GetItemByLevel(64), nullptr);
}

TEST(RoleSet, CloneIsADeepCopy) {
  TRoleSet roles = SetOf({64});
  roles.GetItemByLevel(64)->SetId(3);
  auto copy = CloneAs(roles);
  ASSERT_NE(copy->GetItemByLevel(64), nullptr);
  // Different addresses show that the role was copied, not shared.
  EXPECT_NE(copy->GetItemByLevel(64), roles.GetItemByLevel(64));
  EXPECT_EQ(copy->GetItemByLevel(64)->GetId(), 3);

  copy->GetItemByLevel(64)->SetId(9);
  copy->AddRole(192);
  // Changes to the copy leave the source's role id and its role list as they were.
  EXPECT_EQ(roles.GetItemByLevel(64)->GetId(), 3);
  EXPECT_EQ(roles.ToString(), "[{64:User role}]");
}

TEST(RoleSet, ConcurrentAddsKeepOneRolePerLevel) {
  TRoleSet roles;
  const std::vector<int> levels = {0, 32, 64, 128, 192, 255};
  std::vector<std::thread> threads;
  // Four threads each add all six levels 50 times while also querying. With at most one role per
  // level, the count must end at six.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&roles, &levels] {
      for (int round = 0; round < 50; ++round) {
        for (int level : levels) {
          roles.AddRole(level);
          roles.IsAtLeast(level);
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(roles.GetCount(), static_cast<int>(levels.size()));
}

}  // namespace
