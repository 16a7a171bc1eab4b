// Whether a switch about to be stored would power the computer at its first
// evaluation, asked of an engine that runs on the real condition evaluators
// over fake probes of the machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "config/Configuration.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/io/FileIOManager.h"
#include "platform/fake/FakeProbes.h"
#include "switch/ConditionEvaluators.h"
#include "switch/SwitchEngine.h"
#include "switch/SwitchSettings.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/TempDir.h"

namespace {

// Monday 14 December 2026, 19:30:10.
const TDateTime kNow = EncodeDateTime(2026, 12, 14, 19, 30, 10);
// The date part of kNow. Whole units of TDateTime are days, so kToday + 1 is tomorrow and kNow -
// 1.0 a day ago.
const TDateTime kToday = EncodeDate(2026, 12, 14);

// The condition holds when the process's actual state equals running. So Process("rsync", false)
// holds because rsync is absent. Per the cases, "/USR/SBIN/SSHD" matches the listed
// "/usr/sbin/sshd" regardless of case.
std::unique_ptr<TSwitchCondition> Process(const char* name, bool running) {
  auto process = std::make_unique<TSwitchConditionProcess>();
  process->SetProcessId(name);
  process->SetRunning(running);
  return process;
}

// At kNow (19:30:10), 19:30 holds, 19:31 is still ahead, and 19:28 is past the window the cases
// allow.
std::unique_ptr<TSwitchCondition> Time(int hour, int minute) {
  auto time = std::make_unique<TSwitchConditionTime>();
  time->SetHour(THour(hour, minute, 0));
  return time;
}

// Holds when the idle probe answers true for the asked minutes. The fixture's probes say yes up to
// 20, so 15 holds and 30 does not.
std::unique_ptr<TSwitchCondition> Idle(int minutes) {
  auto idle = std::make_unique<TSwitchConditionIdle>();
  idle->SetIdleTimeMin(minutes);
  idle->SetIdleUser("ana");
  return idle;
}

// Holds below the level: 40 % is under 50 but not under 20.
std::unique_ptr<TSwitchCondition> Battery(int level) {
  auto battery = std::make_unique<TSwitchConditionBattery>();
  battery->SetBatteryLevel(level);
  return battery;
}

// lastOk: the state the condition brings along (a copy of a stored switch).
std::unique_ptr<TSwitchCondition> Ping(int minutes, TDateTime lastOk = 0) {
  // With minutes above 0 and no last answer, the condition cannot hold yet and is not probed. A
  // last answer a day ago already covers the 5 minutes, and a minute ago does not.
  auto ping = std::make_unique<TSwitchConditionPing>();
  ping->SetHost("192.0.2.1");
  ping->SetPingTimeMin(minutes);
  ping->SetLastOk(lastOk);
  return ping;
}

// With lastId 0 the timeline is never read. With 5, NewerTweets returns id 9, whose "please
// REBOOT" counts as containing "reboot".
std::unique_ptr<TSwitchCondition> Tweet(int64_t lastId) {
  auto tweet = std::make_unique<TSwitchConditionTweet>();
  tweet->SetTweetAccount("boss");
  tweet->SetTweetText("reboot");
  tweet->SetOAuthToken("token");
  tweet->SetOAuthTokenSecret("secret");
  tweet->SetLastId(lastId);
  return tweet;
}

// An empty days text gives an empty set, used by the period types that ignore days.
std::unique_ptr<TSwitchPeriod> Period(TSwitchPeriodType type, TDateTime start = 0,
                                      TDateTime end = 0, const char* days = "") {
  auto period = std::make_unique<TSwitchPeriod>();
  period->SetStartDate(start);
  period->SetEndDate(end);
  period->SetDaysOfWeek(TDayOfWeekSet::FromText(days));
  period->SetPeriod(type);
  return period;
}

// The machine: rsync does not run, sshd does; the battery is at 40 %; the
// users have been idle for 20 minutes; the host never answers; the
// account has tweeted "please reboot" since the id 5.
class WouldActNowTest : public ::testing::Test {
 protected:
  // Sets the fake probes to the machine the class comment describes. The event log must be
  // attached before any switch is evaluated.
  WouldActNowTest() {
    m_Processes.Set({{"/usr/sbin/sshd", "sshd"}});
    m_Battery.Set(40);
    m_Icmp.SetReachable(false);
    m_Engine.SetEventLog(&m_EventLog);
  }

  // A switch as the editor makes it (always, no condition, reboot), changed by make.
  bool WouldAct(const std::function<void(TProgrammedSwitch&)>& make) {
    // Starts from a default switch, which acts unless make changes that.
    TProgrammedSwitch candidate;
    make(candidate);
    return m_Engine.WouldActNow(candidate);
  }

  // Counts reads so tests can prove the timeline was not touched. Any read finds a message 4 ids
  // past the condition's last id.
  TTweetTimeline NewerTweets(const TSwitchConditionTweet& condition) {
    ++m_TimelineReads;
    TTweetTimeline timeline;
    timeline.m_Success = true;
    timeline.m_HasMessages = true;
    timeline.m_Messages = {{condition.GetLastId() + 4, "please REBOOT"}};
    return timeline;
  }

  TTempDir m_Dir;
  TFileIOManager m_Files;
  TConfigurationFile m_Config{m_Files};
  TSettings m_Settings;
  TFakeClock m_Clock{kNow};
  TRecordingPowerBackend m_Power;
  TEventLog m_EventLog{m_Clock};
  TFakeProcessList m_Processes;
  TFakeBatteryStatus m_Battery;
  TFakeIcmpEcho m_Icmp;
  TFakeHttpProbe m_Http;
  int m_TimelineReads = 0;
  // The two lambdas answer yes while the asked idle time is at most 20 minutes, matching the 20
  // idle minutes of the fixture.
  TConditionEvaluators m_Evaluators{
      TConditionProbes{
          m_Processes, m_Battery, m_Icmp, m_Http,
          [](uint32_t idleMs) { return idleMs <= 20 * 60'000u; },
          [](const std::string&, uint32_t idleMs) { return idleMs <= 20 * 60'000u; },
          [this](const TSwitchConditionTweet& condition) { return NewerTweets(condition); }},
      "1.2.3.4", m_Clock};
  // Built after m_Evaluators, whose evaluator it takes. The engine stores to a file in the
  // temporary directory.
  TSwitchEngine m_Engine{
      m_Config,
      m_Dir.File("nodrix.cfg"),
      m_Settings,
      m_Power,
      TSwitchEngineLinks{m_Evaluators.AsEvaluator(), [](TJSONObjectPtr) {}, {}, {}, {}, {}},
      m_Clock};
  // Declared last so logging is captured for everything above and released first.
  TScopedCapture m_Capture{*TLogger::GetLogger("switch", true)};
};

TEST_F(WouldActNowTest, EachConditionActsOnlyWhenItHoldsAtOnce) {
  const struct {
    const char* m_What;
    std::function<std::unique_ptr<TSwitchCondition>()> m_Condition;
    bool m_Acts;
  } cases[] = {
      {"no condition", [] { return nullptr; }, true},
      {"rsync not running: it does not run", [] { return Process("rsync", false); }, true},
      {"rsync running: it does not run", [] { return Process("rsync", true); }, false},
      {"sshd running: it runs", [] { return Process("/USR/SBIN/SSHD", true); }, true},
      {"sshd not running: it runs", [] { return Process("sshd", false); }, false},
      {"at 19:30, ten seconds later", [] { return Time(19, 30); }, true},
      {"at 19:31, a minute ahead", [] { return Time(19, 31); }, false},
      {"at 19:28, past its two minutes", [] { return Time(19, 28); }, false},
      {"idle for 15 minutes: 20 so far", [] { return Idle(15); }, true},
      {"idle for 30 minutes: 20 so far", [] { return Idle(30); }, false},
      {"battery under 50 %: 40 %", [] { return Battery(50); }, true},
      {"battery under 20 %: 40 %", [] { return Battery(20); }, false},
      {"host unreachable for 0 minutes", [] { return Ping(0); }, true},
      {"host unreachable for 5 minutes", [] { return Ping(5); }, false},
      {"host unreachable for 5 minutes, last answer a day ago", [] { return Ping(5, kNow - 1.0); },
       true},
      {"host unreachable for 5 minutes, last answer a minute ago",
       [] { return Ping(5, kNow - 1.0 / 24 / 60); }, false},
      {"a tweet, never read before", [] { return Tweet(0); }, false},
      {"a tweet, read before", [] { return Tweet(5); }, true},
  };
  // m_Condition() is called inside each WouldAct, so every case gets a fresh condition object.
  for (const auto& c : cases) {
    EXPECT_EQ(WouldAct([&](TProgrammedSwitch& s) { s.SetCondition(c.m_Condition()); }), c.m_Acts)
        << c.m_What;
  }
}

TEST_F(WouldActNowTest, ThePeriodMustIncludeNow) {
  const struct {
    const char* m_What;
    std::function<std::unique_ptr<TSwitchPeriod>()> m_Period;
    bool m_Acts;
  } cases[] = {
      {"always", [] { return Period(TSwitchPeriodType::spAlways); }, true},
      {"today", [] { return Period(TSwitchPeriodType::spSpecificDate, kToday); }, true},
      {"tomorrow", [] { return Period(TSwitchPeriodType::spSpecificDate, kToday + 1); }, false},
      {"Mondays", [] { return Period(TSwitchPeriodType::spWeekdays, 0, 0, "1"); }, true},
      {"weekends", [] { return Period(TSwitchPeriodType::spWeekdays, 0, 0, "6,7"); }, false},
      {"until today", [] { return Period(TSwitchPeriodType::spDatePeriod, kToday - 7, kToday); },
       true},
      {"until yesterday",
       [] { return Period(TSwitchPeriodType::spDatePeriod, kToday - 7, kToday - 1); }, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WouldAct([&](TProgrammedSwitch& s) { s.SetPeriod(c.m_Period()); }), c.m_Acts)
        << c.m_What;
  }
}

TEST_F(WouldActNowTest, APausedSwitchOrOneWithoutActionNeverActs) {
  // Each of the three real actions acts on the otherwise default switch, so only pausing or
  // actionNone turns the answer to false.
  EXPECT_FALSE(WouldAct([](TProgrammedSwitch& s) { s.SetPaused(true); }));
  EXPECT_FALSE(WouldAct([](TProgrammedSwitch& s) { s.SetAction(TSwitchActionType::actionNone); }));
  for (TSwitchActionType action :
       {TSwitchActionType::actionShutdown, TSwitchActionType::actionReboot,
        TSwitchActionType::actionSleep}) {
    EXPECT_TRUE(WouldAct([&](TProgrammedSwitch& s) { s.SetAction(action); }))
        << SwitchActionName(action);
  }
}

TEST_F(WouldActNowTest, ConditionsThatCannotHoldYetAreNeitherProbedNorRead) {
  // Both conditions fail before any probe: the ICMP and timeline counters stay at zero.
  EXPECT_FALSE(WouldAct([](TProgrammedSwitch& s) { s.SetCondition(Ping(5)); }));
  EXPECT_FALSE(WouldAct([](TProgrammedSwitch& s) { s.SetCondition(Tweet(0)); }));
  EXPECT_EQ(m_Icmp.Calls(), 0);
  EXPECT_EQ(m_TimelineReads, 0);

  // Ping(0) needs one real probe, so the count goes to 1. The unreachable host still satisfies
  // zero minutes.
  EXPECT_TRUE(WouldAct([](TProgrammedSwitch& s) { s.SetCondition(Ping(0)); }));
  EXPECT_EQ(m_Icmp.Calls(), 1);
  EXPECT_EQ(m_Engine.GetSwitchCount(), 0) << "asking stores nothing";
}

// The pause after an activation only puts the first evaluation off: the
// switch acts when it ends.
TEST_F(WouldActNowTest, ThePauseAfterAnActivationDoesNotChangeTheAnswer) {
  // A stored shutdown switch with no condition fires at once, powering off and starting the
  // engine's grace period.
  auto fired = std::make_unique<TProgrammedSwitch>();
  fired->SetName("Fired");
  fired->SetAction(TSwitchActionType::actionShutdown);
  m_Engine.SaveSwitch(std::move(fired));
  m_Engine.EvaluateSwitchForTesting(m_Engine.GetSwitchByName("Fired")->GetId());
  ASSERT_THAT(m_Power.Kinds(), ::testing::ElementsAre(TPowerKind::pkPowerOff));
  ASSERT_TRUE(m_Engine.IsGracePeriod());

  // The answers match those outside the grace period: rsync's absence acts, sshd's absence does
  // not.
  EXPECT_TRUE(WouldAct([](TProgrammedSwitch& s) { s.SetCondition(Process("rsync", false)); }));
  EXPECT_FALSE(WouldAct([](TProgrammedSwitch& s) { s.SetCondition(Process("sshd", false)); }));
}

}  // namespace
