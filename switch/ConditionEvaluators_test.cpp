/*
 * Runs the condition evaluators against fake probes and a fake clock. Each test sets the fakes'
 * answers or the clock, evaluates a condition, and checks four things: whether it holds, how often
 * each fake was asked, what the evaluation wrote back into the condition, and what reached the
 * "switch" log. The fixture answers the idle questions from a map of per-user reports. A derived
 * fixture builds a second evaluator set whose tweet reader records the last id of each read and
 * returns a timeline set beforehand. Within each table the clock and the condition's state carry
 * over from row to row, so the rows' order matters.
 */
#include "switch/ConditionEvaluators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "foundation/json/JSON.h"
#include "platform/fake/FakeProbes.h"
#include "switch/SwitchConditions.h"
#include "tests/support/CapturingLogHandler.h"

namespace {

// Monday 14 December 2026.
TDateTime At(int hour, int minute, int second) {
  // Every test time falls on the same day, so only the time of day varies between cases.
  return EncodeDateTime(2026, 12, 14, hour, minute, second);
}

// The fakes and the report map are declared before m_Evaluators, which holds references to them,
// so they are built first.
class ConditionEvaluatorsTest : public ::testing::Test {
 protected:
  bool Evaluate(TSwitchCondition& condition) { return m_Evaluators.Evaluate(condition); }

  TFakeClock m_Clock{At(19, 30, 0)};
  TFakeProcessList m_Processes;
  TFakeBatteryStatus m_Battery;
  TFakeIcmpEcho m_Icmp;
  TFakeHttpProbe m_Http;
  // The idle time (ms) each logged-on user's helper reports, as the desktop
  // service answers from them.
  std::map<std::string, uint32_t> m_IdleReports;
  TConditionEvaluators m_Evaluators{
      TConditionProbes{m_Processes, m_Battery, m_Icmp, m_Http,
                       [this](uint32_t ms) {
                         // std::all_of is true on an empty map, so without the emptiness check "no
                         // reports" would count as everyone idle.
                         return !m_IdleReports.empty() &&
                                std::all_of(
                                    m_IdleReports.begin(), m_IdleReports.end(),
                                    [ms](const auto& report) { return report.second >= ms; });
                       },
                       [this](const std::string& user, uint32_t ms) {
                         // A user with no report never counts as idle, however idle the others
                         // are.
                         const auto report = m_IdleReports.find(user);
                         return report != m_IdleReports.end() && report->second >= ms;
                       }},
      "1.2.3.4", m_Clock};
  // Collects what the evaluators log to the "switch" logger, so tests can look for a line with
  // Contains.
  TScopedCapture m_Capture{*TLogger::GetLogger("switch", true)};
};

TEST_F(ConditionEvaluatorsTest, NoneAlwaysHolds) {
  TSwitchConditionNone none;
  EXPECT_TRUE(Evaluate(none));
}

TEST_F(ConditionEvaluatorsTest, AConditionThisVersionDoesNotKnowNeverHolds) {
  // The parse must give back an object even for an unknown kind, since it is dereferenced below.
  const std::unique_ptr<TSwitchCondition> unknown =
      TSwitchCondition::CreateFromJSON(*TJSONObject::Parse(R"({"condition":9,"cpuBelow":100})"));
  EXPECT_FALSE(Evaluate(*unknown));
  EXPECT_TRUE(MayHoldAtOnce(*unknown)) << "nothing to wait for: it simply never holds";
}

TEST_F(ConditionEvaluatorsTest, TimeHoldsForTwoWholeMinutesFromTheHour) {
  TSwitchConditionTime condition;
  // The hour is 19:30:00, so the window is [19:30:00, 19:32:00): 19:31:59 holds, 19:32:00 does
  // not, and 7:30:00 shows that the hour counts as well as the minute.
  condition.SetHour(THour(19, 30, 0));
  const struct {
    TDateTime now;
    bool holds;
  } cases[] = {
      {At(19, 29, 59), false}, {At(19, 30, 0), true},  {At(19, 30, 5), true},
      {At(19, 31, 59), true},  {At(19, 32, 0), false}, {At(7, 30, 0), false},
  };
  for (const auto& c : cases) {
    m_Clock.Set(c.now);
    EXPECT_EQ(Evaluate(condition), c.holds)
        << DecodeDateTime(c.now).Minute << ":" << DecodeDateTime(c.now).Second;
  }
}

TEST_F(ConditionEvaluatorsTest, ProcessMatchesByNameOrFullPathWithoutCase) {
  // One process with both a path and a name, and one with an empty path that can match only by its
  // name.
  m_Processes.Set({{"/usr/bin/Notepad.exe", "Notepad.exe"}, {"", "kworker"}});
  TSwitchConditionProcess condition;
  const struct {
    const char* process;
    bool running;
    bool holds;
  } cases[] = {
      {"notepad.exe", true, true},
      {"NOTEPAD.EXE", false, false},
      {"/usr/bin/notepad.exe", true, true},
      {"/opt/notepad.exe", true, false},
      {"calc.exe", false, true},
      {"calc.exe", true, false},
      {"kworker", true, true},
  };
  for (const auto& c : cases) {
    condition.SetProcessId(c.process);
    condition.SetRunning(c.running);
    EXPECT_EQ(Evaluate(condition), c.holds) << c.process << " running=" << c.running;
  }
}

TEST_F(ConditionEvaluatorsTest, BatteryHoldsAtAndBelowTheLevel) {
  TSwitchConditionBattery condition;
  condition.SetBatteryLevel(20);
  const struct {
    int level;
    bool holds;
  } cases[] = {{21, false}, {20, true}, {5, true}, {IBatteryStatus::kNoBattery, false}};
  for (const auto& c : cases) {
    m_Battery.Set(c.level);
    // The level is read once per round.
    m_Clock.Set(IncMilliseconds(m_Clock.Now(), TProbeRound<int>::kRoundMilliseconds));
    EXPECT_EQ(Evaluate(condition), c.holds) << c.level;
  }
}

// Many switches look at the process list and the battery in the same round:
// the machine is asked once, again a round later, and again when the clock
// was set back.
TEST_F(ConditionEvaluatorsTest, SharedProbesAreReadOncePerRound) {
  TSwitchConditionProcess process;
  process.SetProcessId("rsync");
  TSwitchConditionBattery battery;
  battery.SetBatteryLevel(20);
  const TDateTime start = m_Clock.Now();
  const struct {
    int64_t m_AtMs;  // from start
    int m_Reads;     // of each probe, in all
  } steps[] = {{0, 1}, {999, 1}, {1'000, 2}, {1'500, 2}, {-3'600'000, 3}, {-3'599'500, 3}};
  for (const auto& step : steps) {
    m_Clock.Set(IncMilliseconds(start, step.m_AtMs));
    // With 100 evaluations of each kind per step, the unchanged counts show that every evaluation
    // after the first was served from the cache.
    for (int i = 0; i < 100; ++i) {
      Evaluate(process);
      Evaluate(battery);
    }
    EXPECT_EQ(m_Processes.Calls(), step.m_Reads) << step.m_AtMs;
    EXPECT_EQ(m_Battery.Calls(), step.m_Reads) << step.m_AtMs;
  }
}

TEST_F(ConditionEvaluatorsTest, IdleCountsEveryUserOrTheNamedUserOnly) {
  constexpr uint32_t kMinute = 60'000;
  const struct {
    const char* m_What;
    const char* m_User;  // "": every logged-on user
    int64_t m_Minutes;
    std::map<std::string, uint32_t> m_Reports;
    bool m_Holds;
  } cases[] = {
      {"every user, all idle long enough",
       "",
       10,
       {{"ana", 20 * kMinute}, {"ben", 10 * kMinute}},
       true},
      {"every user, one busy", "", 10, {{"ana", 20 * kMinute}, {"ben", kMinute}}, false},
      {"every user, no helper reports", "", 10, {}, false},
      {"ana, idle while ben is busy", "ana", 10, {{"ana", 20 * kMinute}, {"ben", kMinute}}, true},
      {"ben, busy while ana is idle", "ben", 10, {{"ana", 20 * kMinute}, {"ben", kMinute}}, false},
      {"carl, who does not report, while the others are idle",
       "carl",
       10,
       {{"ana", 20 * kMinute}, {"ben", 20 * kMinute}},
       false},
      {"ana, exactly the minutes", "ana", 10, {{"ana", 10 * kMinute}}, true},
      {"ana, a millisecond short", "ana", 10, {{"ana", 10 * kMinute - 1}}, false},
      {"ana, minutes never set", "ana", -1, {{"ana", 20 * kMinute}}, false},
      {"every user, minutes never set", "", -1, {{"ana", 20 * kMinute}}, false},
      {"more minutes than 32 bits of milliseconds hold", "", 71'583, {{"ana", UINT32_MAX}}, false},
  };
  for (const auto& c : cases) {
    TSwitchConditionIdle condition;
    condition.SetIdleUser(c.m_User);
    condition.SetIdleTimeMin(c.m_Minutes);
    // Each case replaces the reports that the fixture's idle functions read.
    m_IdleReports = c.m_Reports;
    EXPECT_EQ(Evaluate(condition), c.m_Holds) << c.m_What;
  }
}

TEST_F(ConditionEvaluatorsTest, PingFiresOnTheFirstProbeFiveMinutesAfterTheLastAnswer) {
  TSwitchConditionPing condition;
  condition.SetHost("192.0.2.1");
  condition.SetPingTimeMin(5);
  m_Icmp.SetReachable(false);

  // The condition starts with no reference time, so now becomes its last answer.
  EXPECT_FALSE(Evaluate(condition));  // first run: reference time, probe, 0 minutes
  EXPECT_DOUBLE_EQ(condition.GetLastOk(), At(19, 30, 0));
  EXPECT_EQ(m_Icmp.Calls(), 1);
  EXPECT_TRUE(m_Capture.Contains("Setting reference time: 2026-12-14T19:30:00"));
  EXPECT_TRUE(m_Capture.Contains("Response from 192.0.2.1: Request timed out ,Roundtrip=0 TTL=0"));

  m_Clock.AdvanceSeconds(30);  // throttled: no probe within 45 seconds
  EXPECT_FALSE(Evaluate(condition));
  EXPECT_EQ(m_Icmp.Calls(), 1);

  bool fired = false;
  int runs = 0;
  // With 30 s steps and at most one probe in 45 s, probes land every 60 s; the probe at 300 s is
  // the first to find 5 minutes since the last answer. 40 runs bound the loop at 20 minutes.
  while (!fired && runs < 40) {
    m_Clock.AdvanceSeconds(30);
    fired = Evaluate(condition);
    ++runs;
  }
  ASSERT_TRUE(fired);
  // At least 5 but under 6 minutes: it fires on the first probe past the limit, not a later one.
  EXPECT_GE(MillisecondsBetween(condition.GetLastOk(), condition.GetLastCheck()), 5 * 60'000);
  EXPECT_LT(MillisecondsBetween(condition.GetLastOk(), condition.GetLastCheck()), 6 * 60'000);
  EXPECT_TRUE(m_Capture.Contains("5 minutes since last ok"));
}

TEST_F(ConditionEvaluatorsTest, PingWithoutMinutesNeverHolds) {
  TSwitchConditionPing condition;
  condition.SetHost("192.0.2.1");  // no pingTime: -1
  m_Icmp.SetReachable(false);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(Evaluate(condition));
    m_Clock.AdvanceSeconds(60);
  }
  // Without minutes no probe is ever sent, not merely ignored.
  EXPECT_EQ(m_Icmp.Calls(), 0);
}

// Runs 60 s apart clear the 45 s throttle, so each run probes; every answer moves the last answer
// up to the check, and the 1 minute is never reached.
TEST_F(ConditionEvaluatorsTest, AnAnswerMovesTheReferenceTime) {
  TSwitchConditionPing condition;
  condition.SetHost("127.0.0.1");
  condition.SetPingTimeMin(1);
  m_Icmp.SetReachable(true);
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(Evaluate(condition));
    m_Clock.AdvanceSeconds(60);
  }
  EXPECT_DOUBLE_EQ(condition.GetLastOk(), condition.GetLastCheck());
}

TEST_F(ConditionEvaluatorsTest, WebAddressesAreProbedOverHttp) {
  TSwitchConditionPing condition;
  // The upper-case scheme still selects HTTP, so the scheme is matched without regard to case.
  condition.SetHost("HTTPS://example.test/health");
  condition.SetPingTimeMin(0);
  THttpProbeResult result;
  result.m_Success = false;
  result.m_StatusCode = 404;
  result.m_StatusText = "Not Found";
  result.m_ErrorClass = "EHTTPProtocolException";
  result.m_ErrorMessage = "HTTP/1.1 404 Not Found";
  m_Http.SetResult(result);
  EXPECT_TRUE(Evaluate(condition));  // 0 minutes allowed, not reached
  EXPECT_EQ(m_Icmp.Calls(), 0);
  // The version passed to the constructor ends up in the User-Agent.
  EXPECT_EQ(m_Http.LastUserAgent(), "Mozilla/5.0 (VantiroNodrix/1.2.3.4)");
  EXPECT_TRUE(m_Capture.Contains("Http response: 404 Not Found;HTTPS://example.test/health"));
  EXPECT_TRUE(m_Capture.Contains(
      "Exception sending HTTP request: EHTTPProtocolException: HTTP/1.1 404 Not Found"));
}

// A successful read returning the given tweets; m_MessagesText is left empty.
TTweetTimeline Tweets(std::vector<TTweetTimeline::TTweet> tweets) {
  TTweetTimeline timeline;
  timeline.m_Success = true;
  timeline.m_StatusCode = 200;
  timeline.m_Status = "200 OK";
  timeline.m_HasMessages = true;
  timeline.m_Messages = std::move(tweets);
  return timeline;
}

// A failed read: no success and no messages, only the code and a status naming it.
TTweetTimeline Failure(int code) {
  TTweetTimeline timeline;
  timeline.m_StatusCode = code;
  timeline.m_Status = "failed with " + std::to_string(code);
  return timeline;
}

// A tweet condition on a timeline the test hands out read by read.
class TweetConditionTest : public ConditionEvaluatorsTest {
 protected:
  // Tokens are set so that the condition counts as authenticated; only a 401 clears them.
  TweetConditionTest() {
    m_Condition.SetTweetAccount("nodrix_fan");
    m_Condition.SetTweetText("Shut Down");
    m_Condition.SetOAuthToken("token-1234567890");
    m_Condition.SetOAuthTokenSecret("secret");
  }

  std::vector<int64_t> m_SinceIds;  // the last id of every read
  TTweetTimeline m_Next;
  // A second evaluator set whose tweet reader records the condition's last id at each read; its
  // idle functions are null, since these tests use none.
  TConditionEvaluators m_Tweets{
      TConditionProbes{m_Processes, m_Battery, m_Icmp, m_Http, nullptr, nullptr,
                       [this](const TSwitchConditionTweet& condition) {
                         m_SinceIds.push_back(condition.GetLastId());
                         return m_Next;
                       }},
      "1.2.3.4", m_Clock};
  TSwitchConditionTweet m_Condition;
};

TEST_F(TweetConditionTest, FirstReadFixesTheStartAndLaterMatchesFireOncePer45Seconds) {
  const struct {
    const char* m_Step;
    int m_AfterSeconds;
    TTweetTimeline m_Answer;
    bool m_Read;
    bool m_Holds;
    int64_t m_LastId;
  } steps[] = {
      {"first read: a match only fixes the start", 0, Tweets({{7, "shut down now"}, {5, "x"}}),
       true, false, 7},
      {"44 s later: no read", 44, Tweets({{9, "SHUT DOWN"}}), false, false, 7},
      {"45 s after the read: a match in any case", 1, Tweets({{9, "please SHUT DOWN"}}), true, true,
       9},
      {"no newer tweets", 45, Tweets({}), true, false, 9},
      {"a tweet without the text", 45, Tweets({{12, "shut the door"}}), true, false, 12},
      {"an older id never lowers the last id", 45, Tweets({{3, "shut down"}}), true, true, 12},
      {"a failed read changes nothing but the time", 45, Failure(503), true, false, 12},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.m_Step);
    // Seconds are counted from the previous step, so 44 followed by 1 puts the third step 45 s
    // after the first read.
    m_Clock.AdvanceSeconds(step.m_AfterSeconds);
    m_Next = step.m_Answer;
    const size_t reads = m_SinceIds.size();
    // Text matching ignores case and finds the text inside a longer tweet, as "please SHUT DOWN"
    // holds against "Shut Down".
    EXPECT_EQ(m_Tweets.Evaluate(m_Condition), step.m_Holds);
    EXPECT_EQ(m_SinceIds.size() > reads, step.m_Read);
    EXPECT_EQ(m_Condition.GetLastId(), step.m_LastId);
    if (step.m_Read) {
      // Every read, failed ones too, stamps the check time with now.
      EXPECT_EQ(m_Condition.GetLastCheck(), m_Clock.Now());
    }
  }
  // Six reads for seven steps; each read starts after the highest id seen so far.
  EXPECT_EQ(m_SinceIds, (std::vector<int64_t>{0, 7, 9, 9, 12, 12}));
  // A 503 leaves the tokens in place.
  EXPECT_TRUE(m_Condition.TwitterAuthenticated());
}

TEST_F(TweetConditionTest, RefusedTokensAreForgotten) {
  m_Condition.SetLastId(40);
  m_Next = Failure(401);
  EXPECT_FALSE(m_Tweets.Evaluate(m_Condition));
  EXPECT_EQ(m_Condition.GetOAuthToken(), "");
  EXPECT_EQ(m_Condition.GetOAuthTokenSecret(), "");
  EXPECT_FALSE(m_Condition.TwitterAuthenticated());
  EXPECT_EQ(m_Condition.GetLastId(), 40);
  EXPECT_TRUE(m_Capture.Contains("Twitter request unauthorized: failed with 401"));
}

TEST_F(TweetConditionTest, WithoutATwitterLinkNothingIsReadAndNothingHolds) {
  m_Condition.SetLastId(40);
  // The fixture's reader is null, so no read is tried and the check time stays 0.
  EXPECT_FALSE(Evaluate(m_Condition));  // the evaluators of the fixture have no reader
  EXPECT_EQ(m_Condition.GetLastCheck(), 0);
  EXPECT_TRUE(m_Condition.TwitterAuthenticated());
}

// What MayHoldAtOnce rules out never holds when evaluated now, however
// unreachable the host or matching the timeline; what it lets through can.
TEST_F(TweetConditionTest, OnlyWhatMayHoldAtOnceHoldsNow) {
  // A last answer of 0 stands for no reference time yet.
  auto ping = [](int minutes, TDateTime lastOk) {
    auto condition = std::make_unique<TSwitchConditionPing>();
    condition->SetHost("192.0.2.1");
    condition->SetPingTimeMin(minutes);
    condition->SetLastOk(lastOk);
    return condition;
  };
  auto tweet = [this](int64_t lastId) {
    auto condition = CloneAs(m_Condition);
    condition->SetLastId(lastId);
    return condition;
  };
  m_Icmp.SetReachable(false);
  m_Next = Tweets({{50, "Shut down please"}});
  // An hour before the fake clock's time.
  const TDateTime hourAgo = At(18, 30, 0);
  const struct {
    const char* m_What;
    std::unique_ptr<TSwitchCondition> m_Condition;
    bool m_MayHold;
    bool m_Holds;
  } cases[] = {
      {"new ping of 5 minutes", ping(5, 0), false, false},
      {"new ping of 1 minute", ping(1, 0), false, false},
      {"new ping of 0 minutes", ping(0, 0), true, true},
      {"new ping without minutes", ping(-1, 0), true, false},
      {"ping of 5 minutes, last answer an hour ago", ping(5, hourAgo), true, true},
      {"tweet never read", tweet(0), false, false},
      {"tweet read before", tweet(7), true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MayHoldAtOnce(*c.m_Condition), c.m_MayHold) << c.m_What;
    EXPECT_EQ(m_Tweets.Evaluate(*c.m_Condition), c.m_Holds) << c.m_What;
  }
  EXPECT_TRUE(MayHoldAtOnce(TSwitchConditionNone()));
}

}  // namespace
