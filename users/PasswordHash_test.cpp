/*
 * Checks PasswordHash against fixed digests, checks its length, hex form and dependence on the
 * salt, and checks that SetAndHashUserPassword gives a salt only to a user lacking one.
 */
#include "users/PasswordHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <ostream>

namespace {

bool IsUpperHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'); });
}

struct THashCase {
  const char* Description;
  const char* Password;
  int64_t Salt;
  // printf '%s' "<password><salt>" | sha256sum, in upper case.
  const char* Expected;
  // PrintTo makes gtest show the case's description instead of raw bytes when a parameter is
  // printed.
  friend void PrintTo(const THashCase& c, std::ostream* os) { *os << c.Description; }
};

class PasswordHashKnownValue : public ::testing::TestWithParam<THashCase> {};

TEST_P(PasswordHashKnownValue, IsTheDigestOfPasswordThenSalt) {
  const THashCase& c = GetParam();
  EXPECT_EQ(PasswordHash(c.Password, c.Salt), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Published, PasswordHashKnownValue,
    ::testing::Values(
        THashCase{"ascii", "secret", 1234,
                  "390D4757BF1B75E305984C99CDEDFB1E7C201A2D143A53CFBC35075FA5F9A56F"},
        THashCase{"utf8_lowest_salt", "contrase\u00F1a", std::numeric_limits<int64_t>::min(),
                  "C9932575D6F7C11517C6ED6AA9C409D15C6E2934950D74B137C1E76BE13DB5A3"},
        THashCase{"empty_zero_salt", "", 0,
                  "5FECEB66FFC86F38D952786C6D696C79C2DBC239DD4E91B46729D73A27FB57E9"}));

TEST(PasswordHash, DiffersBySaltAndIs64UpperCaseHexDigits) {
  const std::string first = PasswordHash("secret", 1);
  const std::string second = PasswordHash("secret", 2);
  EXPECT_NE(first, second);
  // Salt -1 is hashed like any other salt; only NewPasswordSalt and SetAndHashUserPassword treat
  // it as no salt.
  for (const std::string& hash : {first, second, PasswordHash("secret", -1)}) {
    EXPECT_EQ(hash.size(), 64u);
    EXPECT_TRUE(IsUpperHex(hash)) << hash;
  }
}

TEST(SetAndHashUserPassword, UserWithoutSaltGetsANewOne) {
  TUser first;
  TUser second;
  SetAndHashUserPassword(first, "secret");
  SetAndHashUserPassword(second, "secret");
  EXPECT_NE(first.GetSalt(), -1);
  // Both users start without a salt, so each draws from a default TRandom; the check expects the
  // two draws to differ.
  EXPECT_NE(first.GetSalt(), second.GetSalt());
  EXPECT_EQ(first.GetPassHash(), PasswordHash("secret", first.GetSalt()));
  EXPECT_NE(first.GetPassHash(), second.GetPassHash());
}

TEST(SetAndHashUserPassword, UserWithASaltKeepsItAndGetsTheNewHash) {
  TUser user;
  user.SetSalt(1234);
  user.SetPassHash(PasswordHash("old", 1234));
  SetAndHashUserPassword(user, "secret");
  EXPECT_EQ(user.GetSalt(), 1234);
  // The kept salt 1234 and the password "secret" are the same inputs as the ascii known-value
  // case, so the hash must be that case's digest.
  EXPECT_EQ(user.GetPassHash(), "390D4757BF1B75E305984C99CDEDFB1E7C201A2D143A53CFBC35075FA5F9A56F");
}

}  // namespace
