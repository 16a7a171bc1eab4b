/*
 * Exercises TManualPowerActions against a recording power backend, a fake clock and a real event
 * log, with log lines captured for matching. The tests shrink the delays so that tasks run within
 * milliseconds or, at an hour per minute, not at all while the test lasts. The fake clock alone
 * drives the "remaining" seconds the activity reports. Destroying the actions object before
 * checking the backend waits for a running task, so the recorded kinds are final.
 */
#include "webapp/ManualPowerActions.h"

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/Configuration.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/logging/Logger.h"
#include "platform/fake/FakeProbes.h"
#include "switch/SwitchEngine.h"
#include "switch/SwitchSettings.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

const TDateTime kNow = EncodeDateTime(2026, 12, 13, 10, 0, 0, 0);

class ManualPowerActionsTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the engine's config, settings and backend, and the
  // capture's logger, exist before this initializer list uses them.
  ManualPowerActionsTest()
      : m_Engine(m_Config, m_Dir.File("nodrix.cfg"), m_Settings, m_Power, TSwitchEngineLinks()),
        m_Capture(m_Logger) {}

  // Immediate actions after 10 ms, delayed ones after the given length of a minute.
  std::unique_ptr<TManualPowerActions> NewActions(std::chrono::milliseconds minute = 1h,
                                                  std::chrono::milliseconds pause = 10ms) {
    // The default hour per minute keeps a delayed action from running during a test.
    return std::make_unique<TManualPowerActions>(
        TManualPowerLinks{m_Power, m_Settings, m_Engine, m_EventLog, m_Logger, m_Clock},
        "SwitchActions-test", TManualPowerDelays{10ms, minute, pause});
  }

  // Message ids in the log's order, for comparing whole sequences of events.
  std::vector<std::string> Events() const {
    std::vector<std::string> ids;
    for (int i = 0; i < m_EventLog.Count(); ++i) {
      ids.push_back(m_EventLog.Items(i).MessageId());
    }
    return ids;
  }

  // The activity as serialized text, so a test can compare the exact keys and values AddActivity
  // wrote.
  std::string Activity(const TManualPowerActions& actions) const {
    TJSONObjectPtr json = TJSONObject::CreateObject();
    actions.AddActivity(*json);
    return json->Serialize();
  }

  TTempDir m_Dir;
  TFakeClock m_Clock{kNow};
  TFileIOManager m_Files;
  TConfigurationFile m_Config{m_Files};
  TSettings m_Settings;
  TRecordingPowerBackend m_Power;
  TEventLog m_EventLog{m_Clock};
  TSwitchEngine m_Engine;
  TLogger& m_Logger = *TLogger::GetLogger("webapp-test", true);
  TScopedCapture m_Capture;
};

TEST_F(ManualPowerActionsTest, ImmediateActionsRunOnceAndLeaveNothingPending) {
  const struct {
    const char* action;
    bool hibernate;
    TPowerKind kind;
    const char* logText;
  } cases[] = {
      {"shutdown", false, TPowerKind::pkPowerOff, "Shutting down (immediate) from dashboard..."},
      {"reboot", false, TPowerKind::pkRestart, "Rebooting (immediate) from dashboard..."},
      {"sleep", false, TPowerKind::pkSleep,
       "Putting system to sleep (immediate) from dashboard..."},
      {"sleep", true, TPowerKind::pkHibernate,
       "Putting system to hibernate (immediate) from dashboard..."},
  };
  for (const auto& c : cases) {
    // A fresh backend per case, so its kinds hold only this case's call; the shared event log and
    // capture keep growing across cases.
    TRecordingPowerBackend power;
    // With hibernate set, "sleep" reaches the backend as pkHibernate and its log line says
    // hibernate.
    m_Settings.Set(&TSettingsValues::m_Hibernate, c.hibernate);
    auto actions = std::make_unique<TManualPowerActions>(
        TManualPowerLinks{power, m_Settings, m_Engine, m_EventLog, m_Logger, m_Clock},
        "SwitchActions-test", TManualPowerDelays{10ms, 1h, 10ms});
    actions->StartImmediate(c.action);
    // The active flag belongs to a delayed action; an immediate one does not set it.
    EXPECT_FALSE(actions->IsActive());
    ASSERT_TRUE(Eventually([&] { return !power.Kinds().empty(); })) << c.action;
    actions.reset();  // waits for the task
    EXPECT_EQ(power.Kinds(), std::vector<TPowerKind>{c.kind}) << c.action;
    EXPECT_TRUE(m_Capture.Contains(c.logText)) << c.logText;
  }
}

TEST_F(ManualPowerActionsTest, DelayedActionCountsDownAndCancelLogsItsEvent) {
  const struct {
    const char* action;
    const char* target;
    const char* cancelEvent;
  } cases[] = {
      {"shutdown", "shutdown", "log-event.cancel.shutdown"},
      {"reboot", "reboot", "log-event.cancel.reboot"},
      {"sleep", "sleep", "log-event.cancel.sleep"},
  };
  for (const auto& c : cases) {
    // At 60 s a minute the ten-minute action would wait ten real minutes, so it is still pending
    // at the cancel.
    auto actions = NewActions(60s);
    actions->StartDelayed(c.action, 10);
    EXPECT_TRUE(actions->IsActive());
    // The fake clock has not moved yet, so 10 minutes leave 600 whole seconds.
    EXPECT_EQ(
        Activity(*actions),
        std::string(R"({"switchActive":true,"remaining":600,"actionActive":")") + c.target + "\"}");
    // 600 - 125 = 475: the remaining seconds follow the fake clock, not real time.
    m_Clock.AdvanceSeconds(125);
    EXPECT_NE(Activity(*actions).find("\"remaining\":475"), std::string::npos)
        << Activity(*actions);
    const int eventsBefore = m_EventLog.Count();
    actions->CancelDelayed();
    EXPECT_EQ(Activity(*actions), R"({"switchActive":false})");
    ASSERT_EQ(m_EventLog.Count(), eventsBefore + 1);
    EXPECT_EQ(Events().back(), c.cancelEvent);
  }
  // Each case was cancelled long before its minutes passed, so the shared backend saw no call.
  EXPECT_TRUE(m_Power.Kinds().empty());
}

TEST_F(ManualPowerActionsTest, SecondCancelOnlyLogsAtDebugLevel) {
  auto actions = NewActions();
  actions->StartDelayed("reboot", 10);
  actions->CancelDelayed();
  const int events = m_EventLog.Count();
  actions->CancelDelayed();
  // The second cancel finds nothing pending: no event, only the debug line.
  EXPECT_EQ(m_EventLog.Count(), events);
  EXPECT_TRUE(m_Capture.Contains("Switch action already cancelled."));
}

TEST_F(ManualPowerActionsTest, CancelledDelayedActionNeverRuns) {
  // The executor logs under its own logger, captured here to see how the task ended.
  TScopedCapture executor(*TLogger::GetLogger("exec", true));
  auto actions = NewActions(1h);
  actions->StartDelayed("shutdown", 10);
  actions->CancelDelayed();  // returns once the task's thread has ended
  // The task was interrupted while it still waited out its minutes, before any event or power
  // call.
  EXPECT_TRUE(executor.Contains("Interrupted task on initial delay 'DelayedAction'"));
  actions.reset();
  EXPECT_TRUE(m_Power.Kinds().empty());
  EXPECT_EQ(Events(), std::vector<std::string>{"log-event.cancel.shutdown"});
}

TEST_F(ManualPowerActionsTest, DelayedActionRunsThenClearsItsState) {
  // Twenty ms per minute: ten minutes take 200 ms, then comes the 10 ms pause, then the reboot.
  auto actions = NewActions(20ms);
  actions->StartDelayed("reboot", 10);
  ASSERT_TRUE(Eventually([&] { return !m_Power.Kinds().empty(); }));
  // The flag may still be set right after the backend call, so it gets a wait of its own.
  ASSERT_TRUE(Eventually([&] { return !actions->IsActive(); }));
  EXPECT_EQ(m_Power.Kinds(), std::vector<TPowerKind>{TPowerKind::pkRestart});
  // A delayed action logs its action event itself when it runs.
  EXPECT_EQ(Events(), std::vector<std::string>{"log-event.action.reboot"});
  EXPECT_TRUE(m_Capture.Contains("Rebooting (delayed) from dashboard..."));
}

TEST_F(ManualPowerActionsTest, TheEventOfADelayedActionSaysWhenItWasADryRun) {
  // In dry-run mode the backend only records the kind, and the event id gains ".dryrun".
  m_Power.SetMode(TPowerMode::pmDryRun);
  auto actions = NewActions(20ms);
  actions->StartDelayed("sleep", 10);
  ASSERT_TRUE(Eventually([&] { return !m_Power.Kinds().empty(); }));
  actions.reset();
  EXPECT_EQ(Events(), std::vector<std::string>{"log-event.action.sleep.dryrun"});
}

TEST_F(ManualPowerActionsTest, CancelDuringThePauseBeforeTheActionStopsIt) {
  // At 10 ms a minute the action's event comes after about 100 ms, then the task sits in its
  // hour-long pause until cancelled.
  auto actions = NewActions(10ms, 1h);
  actions->StartDelayed("shutdown", 10);
  ASSERT_TRUE(Eventually([&] { return m_EventLog.Count() == 1; })) << "the action's event";
  actions->CancelDelayed();
  actions.reset();
  EXPECT_TRUE(m_Power.Kinds().empty());
  // The fake clock stands still here and the log orders its entries by time, so the order of the
  // two events is left open.
  EXPECT_THAT(Events(), ::testing::UnorderedElementsAre("log-event.action.shutdown",
                                                        "log-event.cancel.shutdown"));
}

TEST_F(ManualPowerActionsTest, ImmediateActionReplacesPendingOneWithoutEvent) {
  auto actions = NewActions();
  actions->StartDelayed("reboot", 10);
  // The immediate sleep drops the pending reboot; StartImmediate itself logs no event, unlike
  // Request.
  actions->StartImmediate("sleep");
  EXPECT_FALSE(actions->IsActive());
  ASSERT_TRUE(Eventually([&] { return !m_Power.Kinds().empty(); }));
  actions.reset();
  EXPECT_EQ(m_Power.Kinds(), std::vector<TPowerKind>{TPowerKind::pkSleep});
  EXPECT_TRUE(Events().empty()) << "no cancel event for a replaced action";
}

TEST_F(ManualPowerActionsTest, NewDelayedActionReplacesThePendingOne) {
  auto actions = NewActions();
  actions->StartDelayed("reboot", 10);
  actions->StartDelayed("sleep", 10);
  EXPECT_NE(Activity(*actions).find(R"("actionActive":"sleep")"), std::string::npos);
  EXPECT_TRUE(Events().empty());
  actions->CancelDelayed();
  // The cancel event names the replacing action; the replaced one left none.
  EXPECT_EQ(Events(), std::vector<std::string>{"log-event.cancel.sleep"});
}

TEST_F(ManualPowerActionsTest, StopDropsWhatIsPendingWithoutAnEvent) {
  auto actions = NewActions(1h);
  actions->StartDelayed("reboot", 10);
  actions->Stop();
  EXPECT_FALSE(actions->IsActive());
  EXPECT_TRUE(Events().empty());
  // Stop left nothing pending, so this cancel takes the already-cancelled path.
  actions->CancelDelayed();
  EXPECT_TRUE(m_Capture.Contains("Switch action already cancelled."));
}

TEST_F(ManualPowerActionsTest, UnknownActionsAreRefused) {
  auto actions = NewActions(10ms);
  // Each call here is refused: a dashboard name rather than a base, a base that is none of the
  // three, minutes of 0 and of 1441 (one past kMaxDelayMinutes), and an empty name.
  actions->StartImmediate("shutdown10min");
  actions->StartDelayed("hibernate", 10);
  actions->StartDelayed("shutdown", 0);
  actions->StartDelayed("shutdown", kMaxDelayMinutes + 1);
  actions->StartImmediate("");
  EXPECT_FALSE(actions->IsActive());
  EXPECT_TRUE(m_Capture.Contains("Unexpected immediate action: shutdown10min"));
  EXPECT_TRUE(m_Capture.Contains("Unexpected delayed action: hibernate in 10 min"));
  EXPECT_TRUE(m_Capture.Contains("Unexpected delayed action: shutdown in 0 min"));
  EXPECT_TRUE(m_Capture.Contains("Unexpected delayed action: shutdown in 1441 min"));
  EXPECT_TRUE(m_Power.Kinds().empty());
}

}  // namespace

namespace {

// Through Request, each case leaves its info line, an event whose id depends on the delay, and one
// notice naming the action as the dashboard would, e.g. "reboot10min" for 10 minutes and
// "sleep1min" for 1.
TEST_F(ManualPowerActionsTest, ARequestLeavesItsLineItsEventAndTheHelpersNotice) {
  const struct {
    const char* m_Base;
    int m_Minutes;
    const char* m_Origin;
    const char* m_LogText;
    const char* m_Event;
    const char* m_Notice;
  } cases[] = {
      {"shutdown", 0, "Dashboard", "Dashboard action: Shut down", "log-event.action.shutdown",
       R"({"action":"shutdown"})"},
      {"reboot", 10, "Dashboard", "Dashboard action: Reboot in 10 minutes",
       "log-event.delayed.reboot", R"({"action":"reboot10min"})"},
      {"sleep", 1, "API (cron)", "API (cron) action: Sleep in 1 minute",
       "log-event.delayed.sleep.minutes", R"({"action":"sleep1min"})"},
  };
  for (const auto& c : cases) {
    m_Clock.AdvanceSeconds(1);  // the log orders its entries by time
    std::vector<std::string> notices;
    // A new object and notice list per case, so each case's notices stand alone.
    TManualPowerActions actions(
        TManualPowerLinks{m_Power, m_Settings, m_Engine, m_EventLog, m_Logger, m_Clock,
                          [&](TJSONObjectPtr payload) { notices.push_back(payload->Serialize()); }},
        "SwitchActions-test", TManualPowerDelays{1h, 1h, 10ms});
    // An hour for the immediate delay and per minute means no action runs while the case is
    // checked; nothing holds the action off here, so force stays false.
    const TPowerRequestOutcome outcome = actions.Request(c.m_Base, c.m_Minutes, false, c.m_Origin);
    EXPECT_TRUE(outcome.m_HeldOffBy.empty()) << c.m_LogText;
    // Only the immediate case has a due time of 0.
    EXPECT_EQ(outcome.m_Due == 0, c.m_Minutes == 0) << c.m_LogText;
    EXPECT_TRUE(m_Capture.Contains(c.m_LogText)) << c.m_LogText;
    EXPECT_EQ(Events().back(), c.m_Event) << c.m_LogText;
    EXPECT_EQ(notices, std::vector<std::string>{c.m_Notice}) << c.m_LogText;
  }
  // The newest entry is the sleep-in-1-minute event, checked for two params.
  ASSERT_EQ(m_EventLog.Items(m_EventLog.Count() - 1).ParamsCount(), 2)
      << "a delay of other than 10 minutes names its minutes";
}

}  // namespace
