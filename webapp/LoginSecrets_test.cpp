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

namespace {

// 2026-12-13 10:00:30, half a minute into a minute.
const TDateTime kNow = EncodeDateTime(2026, 12, 13, 10, 0, 30, 0);

TEST(LoginTokensTest, TokenStartsWithTheMinutesSinceTheEpochInHex) {
  TFakeClock clock(kNow);
  TLoginTokens tokens(clock);
  const std::string token = tokens.Issue();
  ASSERT_EQ(token.size(), TLoginTokens::kTokenLength);
  const auto minutes = static_cast<int64_t>(kNow * 24 * 60);
  EXPECT_EQ(std::stoll(token.substr(0, 8), nullptr, 16), minutes);
  EXPECT_EQ(token.find_first_not_of("0123456789ABCDEF"), std::string::npos) << token;
  EXPECT_NE(tokens.Issue(), token) << "every token is new";
}

TEST(LoginTokensTest, ATokenCountsOnceAndOnlyWhenIssuedHere) {
  TFakeClock clock(kNow);
  TLoginTokens tokens(clock);
  const std::string token = tokens.Issue();
  TLoginTokens otherService(clock);
  EXPECT_FALSE(otherService.Consume(token)) << "issued by another service";
  EXPECT_TRUE(tokens.Consume(token));
  EXPECT_FALSE(tokens.Consume(token)) << "replayed";
  std::string madeUp = tokens.Issue();
  madeUp.back() = madeUp.back() == 'A' ? 'B' : 'A';
  EXPECT_FALSE(tokens.Consume(madeUp)) << "made up";
  EXPECT_FALSE(tokens.Consume(""));
}

TEST(LoginTokensTest, ATokenLivesFifteenMinutes) {
  const struct {
    int64_t ageSeconds;
    bool accepted;
  } cases[] = {
      {0, true}, {14 * 60 + 59, true}, {15 * 60, true}, {15 * 60 + 1, false}, {3600, false}};
  for (const auto& c : cases) {
    TFakeClock clock(kNow);
    TLoginTokens tokens(clock);
    const std::string token = tokens.Issue();
    clock.AdvanceSeconds(c.ageSeconds);
    EXPECT_EQ(tokens.Consume(token), c.accepted) << "age " << c.ageSeconds << " s";
  }
}

TEST(LoginTokensTest, OutstandingTokensAreBounded) {
  TFakeClock clock(kNow);
  TLoginTokens tokens(clock);
  const std::string first = tokens.Issue();
  clock.AdvanceMilliseconds(1);
  std::string last;
  for (size_t i = 0; i < TLoginTokens::kMaxOutstanding; ++i) {
    last = tokens.Issue();
  }
  EXPECT_FALSE(tokens.Consume(first)) << "the oldest token makes room";
  EXPECT_TRUE(tokens.Consume(last));
}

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

TEST(LoginThrottleTest, FailuresSpreadOverTimeNeverBlock) {
  TFakeClock clock(kNow);
  TLoginThrottle throttle(clock);
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(throttle.Allows("10.0.0.1")) << "attempt " << i;
    throttle.RecordFailure("10.0.0.1");
    clock.AdvanceSeconds(7);
  }
}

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

TEST(RecoveryCodeTest, EveryStartWritesANewCode) {
  TTempDir dir;
  std::set<std::string> codes;
  for (int i = 0; i < 5; ++i) {
    TRecoveryCode recovery(dir.Path());
    codes.insert(ReadFileText(dir.File(TRecoveryCode::kFileName)));
  }
  EXPECT_EQ(codes.size(), 5u);
}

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
    const bool complete = *c.expectedName != '\0';
    EXPECT_EQ(user->GetSalt(), complete ? c.salt : -1);
    EXPECT_EQ(account.IsNamed("ADMIN"), complete) << "names compare without case";
    EXPECT_FALSE(account.IsNamed("")) << "an empty name never matches";
  }
}

}  // namespace
