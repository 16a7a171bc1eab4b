// The pieces of the log-in that hold secrets or limits: challenge tokens,
// the failure throttle, the recovery code and the administrator account.
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "foundation/runtime/Clock.h"
#include "foundation/runtime/DateTime.h"
#include "switch/SwitchSettings.h"
#include "tests/support/TempDir.h"
#include "webapp/AdminAccount.h"
#include "webapp/LoginThrottle.h"
#include "webapp/LoginTokens.h"
#include "webapp/RecoveryCode.h"
#include "webapp/UnknownNameSalts.h"

namespace {

// 2026-12-13 10:00:30, half a minute into a minute.
const TDateTime kNow = EncodeDateTime(2026, 12, 13, 10, 0, 30, 0);
// The address the token tests issue for, unless a test needs several clients.
constexpr const char* kClient = "192.0.2.10";

// TDateTime counts days, so kNow * 24 * 60 is the number of minutes since its epoch. The first
// eight characters of a token are that number in hex, the whole token is upper-case hex, and two
// tokens issued at the same moment still differ.
TEST(LoginTokensTest, TokenStartsWithTheMinutesSinceTheEpochInHex) {
  TFakeClock clock(kNow);
  TLoginTokens tokens(clock);
  const std::string token = tokens.Issue(kClient);
  ASSERT_EQ(token.size(), TLoginTokens::kTokenLength);
  const auto minutes = static_cast<int64_t>(kNow * 24 * 60);
  EXPECT_EQ(std::stoll(token.substr(0, 8), nullptr, 16), minutes);
  EXPECT_EQ(token.find_first_not_of("0123456789ABCDEF"), std::string::npos) << token;
  EXPECT_NE(tokens.Issue(kClient), token) << "every token is new";
}

// A second TLoginTokens on the same clock refuses the first one's token, so a token is checked
// against what this instance issued, not only its form. It counts once; changing its last
// character, or sending an empty one, is refused.
TEST(LoginTokensTest, ATokenCountsOnceAndOnlyWhenIssuedHere) {
  TFakeClock clock(kNow);
  TLoginTokens tokens(clock);
  const std::string token = tokens.Issue(kClient);
  TLoginTokens otherService(clock);
  EXPECT_FALSE(otherService.Consume(token)) << "issued by another service";
  EXPECT_TRUE(tokens.Consume(token));
  EXPECT_FALSE(tokens.Consume(token)) << "replayed";
  std::string madeUp = tokens.Issue(kClient);
  madeUp.back() = madeUp.back() == 'A' ? 'B' : 'A';
  EXPECT_FALSE(tokens.Consume(madeUp)) << "made up";
  EXPECT_FALSE(tokens.Consume(""));
}

// Each case issues a token at kNow and then ages it: exactly 15 minutes is still accepted, and one
// second more is refused.
TEST(LoginTokensTest, ATokenLivesFifteenMinutes) {
  const struct {
    int64_t ageSeconds;
    bool accepted;
  } cases[] = {
      {0, true}, {14 * 60 + 59, true}, {15 * 60, true}, {15 * 60 + 1, false}, {3600, false}};
  for (const auto& c : cases) {
    TFakeClock clock(kNow);
    TLoginTokens tokens(clock);
    const std::string token = tokens.Issue(kClient);
    clock.AdvanceSeconds(c.ageSeconds);
    EXPECT_EQ(tokens.Consume(token), c.accepted) << "age " << c.ageSeconds << " s";
  }
}

// The first token is issued a millisecond before the rest, which makes it the oldest.
// kMaxOutstanding more, each for a distinct address built from i, fill the store, so the first is
// dropped while the last stays valid.
TEST(LoginTokensTest, OutstandingTokensAreBoundedForEveryoneTogether) {
  TFakeClock clock(kNow);
  TLoginTokens tokens(clock);
  const std::string first = tokens.Issue(kClient);
  clock.AdvanceMilliseconds(1);
  std::string last;
  for (size_t i = 0; i < TLoginTokens::kMaxOutstanding; ++i) {
    last = tokens.Issue("10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) +
                        "." + std::to_string(i % 256));
  }
  EXPECT_FALSE(tokens.Consume(first)) << "the oldest token makes room";
  EXPECT_TRUE(tokens.Consume(last));
}

// A client that asks for tokens without end (a prelogin flood) only ever
// takes back its own: the token another client waits to use stays valid.
TEST(LoginTokensTest, AFloodFromOneClientKeepsTheTokensOfOthers) {
  // A flood of kMaxOutstanding + 10 tokens from one client, over IPv4 or IPv6, only pushes out
  // that client's own tokens, so the other client's waiting token is still consumed.
  const struct {
    const char* flooder;
    const char* other;
  } cases[] = {
      {"192.0.2.66", "192.0.2.10"},
      {"2001:db8:0:66::1", "2001:db8:0:10::1"},
  };
  for (const auto& c : cases) {
    TFakeClock clock(kNow);
    TLoginTokens tokens(clock);
    const std::string waiting = tokens.Issue(c.other);
    for (size_t i = 0; i < TLoginTokens::kMaxOutstanding + 10; ++i) {
      tokens.Issue(c.flooder);
    }
    EXPECT_TRUE(tokens.Consume(waiting)) << c.flooder;
  }
}

// The later address counts as the first client: either the IPv4-mapped form of the same address,
// or an IPv6 address sharing its first 64 bits. kMaxPerClient tokens in all keep the second one
// valid. After it is consumed, two more make room by dropping that client's oldest.
TEST(LoginTokensTest, AClientsNextTokenReplacesItsOldest) {
  const struct {
    const char* first;
    const char* later;  // the same client under another address
  } cases[] = {
      {"192.0.2.10", "::ffff:192.0.2.10"},
      {"2001:db8:0:1::5", "2001:db8:0:1:aaaa::7"},
  };
  for (const auto& c : cases) {
    TFakeClock clock(kNow);
    TLoginTokens tokens(clock);
    const std::string oldest = tokens.Issue(c.first);
    const std::string second = tokens.Issue(c.first);
    for (size_t i = 2; i < TLoginTokens::kMaxPerClient; ++i) {
      tokens.Issue(c.later);
    }
    EXPECT_TRUE(tokens.Consume(second)) << c.later << ": within the bound";
    tokens.Issue(c.later);
    tokens.Issue(c.later);
    EXPECT_FALSE(tokens.Consume(oldest)) << c.later << ": its oldest made room";
  }
}

// kMaxFailures failures pass one at a time; then the address is refused while another is not. The
// refusal lasts until 60 s after the failures, as checked at 59 s and at 60 s.
TEST(LoginThrottleTest, TenFailuresAMinuteThenRefused) {
  TFakeClock clock(kNow);
  TLoginThrottle throttle(clock);
  for (size_t i = 0; i < TLoginThrottle::kMaxFailures; ++i) {
    EXPECT_TRUE(throttle.Allows("10.0.0.1")) << "after " << i << " failures";
    throttle.RecordFailure("10.0.0.1");
  }
  EXPECT_FALSE(throttle.Allows("10.0.0.1"));
  EXPECT_TRUE(throttle.Allows("10.0.0.2")) << "other clients are not held up";
  clock.AdvanceSeconds(59);
  EXPECT_FALSE(throttle.Allows("10.0.0.1"));
  clock.AdvanceSeconds(1);
  EXPECT_TRUE(throttle.Allows("10.0.0.1")) << "a minute after the failures";
}

// A host picks the rest of its IPv6 address freely: a new address of the same
// network is no new client.
TEST(LoginThrottleTest, OneIPv6NetworkIsOneClient) {
  // Every failure comes from a different host in one IPv6 network, and together they reach the
  // limit; an address with a different fourth group is another network and passes.
  TFakeClock clock(kNow);
  TLoginThrottle throttle(clock);
  for (size_t i = 0; i < TLoginThrottle::kMaxFailures; ++i) {
    const std::string address = "2001:db8:0:1::" + std::to_string(i + 1);
    ASSERT_TRUE(throttle.Allows(address)) << address;
    throttle.RecordFailure(address);
  }
  EXPECT_FALSE(throttle.Allows("2001:db8:0:1::ffff"));
  EXPECT_TRUE(throttle.Allows("2001:db8:0:2::1")) << "another network";
}

// At one failure every 7 s, a minute never holds ten of them, so every attempt is allowed.
TEST(LoginThrottleTest, FailuresSpreadOverTimeNeverBlock) {
  TFakeClock clock(kNow);
  TLoginThrottle throttle(clock);
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(throttle.Allows("10.0.0.1")) << "attempt " << i;
    throttle.RecordFailure("10.0.0.1");
    clock.AdvanceSeconds(7);
  }
}

// A millisecond later, the first client's failures are the oldest. Failures of kMaxClients other
// clients fill the table and push it out, so it is allowed again; client-1, with one failure, is
// allowed too.
TEST(LoginThrottleTest, TheClientWithTheOldestFailureMakesRoom) {
  TFakeClock clock(kNow);
  TLoginThrottle throttle(clock);
  for (size_t i = 0; i < TLoginThrottle::kMaxFailures; ++i) {
    throttle.RecordFailure("10.0.0.1");
  }
  ASSERT_FALSE(throttle.Allows("10.0.0.1"));
  clock.AdvanceMilliseconds(1);
  for (size_t i = 0; i < TLoginThrottle::kMaxClients; ++i) {
    throttle.RecordFailure("client-" + std::to_string(i));
  }
  EXPECT_TRUE(throttle.Allows("10.0.0.1")) << "forgotten to make room";
  EXPECT_TRUE(throttle.Allows("client-1"));
}

// The flag is true only on the first refused call of a run. After 60 s the address is allowed
// again, and a fresh set of failures starts a new run that reports once more.
TEST(LoginThrottleTest, ARunOfRefusalsIsReportedOnce) {
  TFakeClock clock(kNow);
  TLoginThrottle throttle(clock);
  for (size_t i = 0; i < TLoginThrottle::kMaxFailures; ++i) {
    throttle.RecordFailure("10.0.0.1");
  }
  bool first = false;
  EXPECT_FALSE(throttle.Allows("10.0.0.1", &first));
  EXPECT_TRUE(first);
  EXPECT_FALSE(throttle.Allows("10.0.0.1", &first));
  EXPECT_FALSE(first);
  clock.AdvanceSeconds(60);
  EXPECT_TRUE(throttle.Allows("10.0.0.1"));
  for (size_t i = 0; i < TLoginThrottle::kMaxFailures; ++i) {
    throttle.RecordFailure("10.0.0.1");
  }
  EXPECT_FALSE(throttle.Allows("10.0.0.1", &first));
  EXPECT_TRUE(first) << "a new run";
}

// The constructor writes the code to a file with mode 0600, ending in a newline, and the code is
// at least 12 characters long. Empty, shortened or extended text is refused. A redeemed code works
// once, and the new code then in the file works in turn.
TEST(RecoveryCodeTest, WrittenPrivatelyAndReplacedAfterUse) {
  TTempDir dir;
  TRecoveryCode recovery(dir.Path());
  const std::string path = dir.File(TRecoveryCode::kFileName);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  std::string code = ReadFileText(path);
  ASSERT_EQ(code.back(), '\n');
  code.pop_back();
  EXPECT_GE(code.size(), 12u);

  EXPECT_FALSE(recovery.Redeem(""));
  EXPECT_FALSE(recovery.Redeem(code.substr(1)));
  EXPECT_FALSE(recovery.Redeem(code + "x"));
  EXPECT_TRUE(recovery.Redeem(code));
  EXPECT_FALSE(recovery.Redeem(code)) << "a code works once";
  std::string next = ReadFileText(path);
  next.pop_back();
  EXPECT_NE(next, code);
  EXPECT_TRUE(recovery.Redeem(next));
}

// Each construction over the same directory writes a new code: five constructions give five
// different codes.
TEST(RecoveryCodeTest, EveryStartWritesANewCode) {
  TTempDir dir;
  std::set<std::string> codes;
  for (int i = 0; i < 5; ++i) {
    TRecoveryCode recovery(dir.Path());
    codes.insert(ReadFileText(dir.File(TRecoveryCode::kFileName)));
  }
  EXPECT_EQ(codes.size(), 5u);
}

// The salt depends on the lowered name and a key kept in a 0600 file in the directory. It is the
// same across calls, cases and a restart over that directory, and differs in another directory
// with its own key.
TEST(UnknownNameSaltsTest, EachNameKeepsItsOwnSecretSalt) {
  TTempDir dir;
  const TUnknownNameSalts salts(dir.Path());
  const int64_t salt = salts.SaltFor("nobody");
  EXPECT_EQ(salts.SaltFor("nobody"), salt) << "asked again";
  EXPECT_EQ(salts.SaltFor("NoBody"), salt) << "names compare without case";
  EXPECT_NE(salts.SaltFor("somebody"), salt);
  EXPECT_EQ(TUnknownNameSalts(dir.Path()).SaltFor("nobody"), salt) << "after a restart";

  const std::string path = dir.File(TUnknownNameSalts::kFileName);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600) << "the key is the service's own";

  TTempDir otherDir;
  EXPECT_NE(TUnknownNameSalts(otherDir.Path()).SaltFor("nobody"), salt)
      << "another installation, another key";
}

TEST(UnknownNameSaltsTest, AFileWithoutAKeyGetsANewOne) {
  // None of these contents is accepted as a key. A new one is written over the file, and a restart
  // then gives the same salt as the first instance.
  for (const char* content : {"", "not base64 at all\n", "c2hvcnQ=\n"}) {
    TTempDir dir;
    WriteFileText(dir.File(TUnknownNameSalts::kFileName), content);
    const int64_t salt = TUnknownNameSalts(dir.Path()).SaltFor("nobody");
    EXPECT_NE(ReadFileText(dir.File(TUnknownNameSalts::kFileName)), content);
    EXPECT_EQ(TUnknownNameSalts(dir.Path()).SaltFor("nobody"), salt) << "'" << content << "'";
  }
}

// The account is complete only with a name, a stored hash and a salt other than -1; otherwise its
// name is empty and its salt -1. Id 1 and the admin role are set in every case.
TEST(AdminAccountTest, BuiltFromTheSettings) {
  const struct {
    const char* name;
    const char* hash;
    int64_t salt;
    const char* expectedName;
  } cases[] = {
      {"Admin", "ABCD", 42, "Admin"},
      {"", "ABCD", 42, ""},
      {"admin", "", 42, ""},
      {"admin", "ABCD", -1, ""},
  };
  for (const auto& c : cases) {
    TSettingsValues settings;
    settings.m_UserName = c.name;
    settings.m_UserPassw = c.hash;
    settings.m_UserSalt = c.salt;
    TAdminAccount account;
    account.Build(settings);
    std::unique_ptr<TUser> user = account.Get();
    EXPECT_EQ(user->GetUsername(), c.expectedName) << "name '" << c.name << "'";
    EXPECT_EQ(user->GetId(), 1);
    EXPECT_TRUE(user->GetRoles().IsA(TAdminAccount::kAdminRole));
    // An empty expectedName marks the incomplete cases, which must answer salt -1 and match no
    // name.
    const bool complete = *c.expectedName != '\0';
    EXPECT_EQ(user->GetSalt(), complete ? c.salt : -1);
    EXPECT_EQ(account.IsNamed("ADMIN"), complete) << "names compare without case";
    // Holds for complete accounts too, so an empty name from the form never reaches the
    // administrator.
    EXPECT_FALSE(account.IsNamed("")) << "an empty name never matches";
  }
}

}  // namespace
