/*
 * Checks FindUser against the machine's user database: real accounts are found under their exact
 * names, while made-up, empty, NUL-containing and space-prefixed names are not.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/PlatformProbes.h"

namespace {

using namespace std::string_literals;

TEST(LinuxUserAccounts, FindsTheAccountsOfTheUserDatabaseOnly) {
  // The uid lookup gives a second name that surely exists, besides root, to find.
  const std::string self = LocalUserName(::getuid());
  ASSERT_FALSE(self.empty()) << "the test runs as a user of the database";
  const struct {
    const char* m_Description;
    std::string m_Name;
    std::optional<std::string> m_Found;
  } cases[] = {
      {"root", "root", "root"},
      {"the test's own user", self, self},
      {"a made-up name", "no-such-user-of-nodrix-tests", std::nullopt},
      {"no name", "", std::nullopt},
      // Looked up as "root" if the NUL ended the name.
      {"a name with a NUL", "root\0mallory"s, std::nullopt},
      {"a name with a blank", " root", std::nullopt},
  };
  const std::unique_ptr<IUserAccounts> accounts = CreateUserAccounts();
  for (const auto& c : cases) {
    EXPECT_EQ(accounts->FindUser(c.m_Name), c.m_Found) << c.m_Description;
  }
}

}  // namespace
