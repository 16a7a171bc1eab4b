#include "switch/SwitchEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "config/Configuration.h"
#include "foundation/concurrent/ConcurrentTestSupport.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/runtime/Mutex.h"
#include "platform/fake/FakeProbes.h"
#include "switch/ConditionEvaluators.h"
#include "switch/SwitchSettings.h"
#include "switch/SwitchTestSupport.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/TempDir.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Monday 14 December 2026, 19:30:10.
const TDateTime kStart = EncodeDateTime(2026, 12, 14, 19, 30, 10);

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The main store, with one-shot hooks that let a test step in just before
// the switch list is stored and just before the file is written.
class THookedConfiguration : public TConfigurationFile {
 public:
  using THook = std::function<void()>;
  using TConfigurationFile::TConfigurationFile;

  void OnNextListStore(THook hook) { Arm(m_OnListStore, std::move(hook)); }
  void OnNextSave(THook hook) { Arm(m_OnSave, std::move(hook)); }

  void SetValueJSON(const std::string& key, TJSONObjectPtr value) override {
    if (key == TSwitchEngine::kSwitchDataKey) {
      Fire(m_OnListStore);
    }
    TConfigurationFile::SetValueJSON(key, std::move(value));
  }
  void SaveToFile(const std::string& filePath) override {
    Fire(m_OnSave);
    TConfigurationFile::SaveToFile(filePath);
  }

 private:
  void Arm(THook& slot, THook hook) {
    TMutexLock lock(m_Lock);
    slot = std::move(hook);
  }
  void Fire(THook& slot) {
    THook hook;
    {
      TMutexLock lock(m_Lock);
      hook.swap(slot);
    }
    if (hook) {
      hook();
    }
  }

  TMutex m_Lock;
  THook m_OnListStore NODRIX_GUARDED_BY(m_Lock);
  THook m_OnSave NODRIX_GUARDED_BY(m_Lock);
};

// Polls until done() holds; false when it still does not after the time given.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

size_t CountOf(const TScopedCapture& capture, const std::string& fragment, size_t from = 0) {
  const auto messages = capture.Handler().Messages();
  return std::count_if(
      messages.begin() + std::min(from, messages.size()), messages.end(),
      [&](const std::string& message) { return message.find(fragment) != std::string::npos; });
}

class SwitchEngineTest : public ::testing::Test {
 protected:
  SwitchEngineTest() { m_Engine = NewEngine(); }

  // withHelpers: the engine has a way to tell helpers of a countdown.
  std::unique_ptr<TSwitchEngine> NewEngine(bool withHelpers = true) {
    TSwitchEngineLinks links;
    links.m_Evaluate = [this](TSwitchCondition& condition) { return m_Evaluate(condition); };
    if (withHelpers) {
      links.m_AnnounceActivation = [this](TJSONObjectPtr payload) {
        TMutexLock lock(m_AnnouncedLock);
        m_Announced.push_back(payload->Serialize());
        m_AnnouncedSignal.notify_all();
      };
    }
    links.m_BlockingLocks = [this](TPowerKind kind) {
      std::lock_guard lock(m_LocksLock);
      m_LockKinds.push_back(kind);
      return m_Locks;
    };
    auto engine = std::make_unique<TSwitchEngine>(m_Config, m_Dir.File("nodrix.cfg"), m_Settings,
                                                  m_Power, std::move(links), m_Clock);
    engine->SetEventLog(&m_EventLog);
    engine->SetCountdownForTesting(std::chrono::milliseconds(50));
    // Tasks of a started engine stay asleep unless a test lets them run.
    engine->SetScheduleForTesting({hours(1), hours(1)});
    return engine;
  }

  int64_t AddSwitch(const std::string& name, TSwitchActionType action,
                    TSwitchConditionType condition = TSwitchConditionType::condNone) {
    auto programmedSwitch = std::make_unique<TProgrammedSwitch>();
    programmedSwitch->SetName(name);
    programmedSwitch->SetAction(action);
    programmedSwitch->SetCondition(TSwitchCondition::Create(condition));
    m_Engine->SaveSwitch(std::move(programmedSwitch));
    return m_Engine->GetSwitchByName(name)->GetId();
  }

  void HoldLocks(std::vector<TInhibitorLock> locks) {
    std::lock_guard lock(m_LocksLock);
    m_Locks = std::move(locks);
  }

  // "id: param, param, ..." of every event.
  std::vector<std::string> Events() {
    std::vector<std::string> events;
    m_EventLog.LockModifications();
    for (int i = 0; i < m_EventLog.Count(); ++i) {
      const TEventLogEntry& entry = m_EventLog.Items(i);
      std::string pattern;
      for (int p = 1; p <= entry.ParamsCount(); ++p) {
        pattern += (p == 1 ? " {" : ", {") + std::to_string(p) + "}";
      }
      events.push_back(entry.MessageId() + ":" + entry.FormatText(pattern));
    }
    m_EventLog.UnlockModifications();
    return events;
  }

  std::vector<std::string> EventIds() {
    std::vector<std::string> ids;
    m_EventLog.LockModifications();
    for (int i = 0; i < m_EventLog.Count(); ++i) {
      ids.push_back(m_EventLog.Items(i).MessageId());
    }
    m_EventLog.UnlockModifications();
    return ids;
  }

  bool WaitForAnnouncement() {
    TUniqueLock lock(m_AnnouncedLock);
    return lock.WaitFor(m_AnnouncedSignal, std::chrono::seconds(10),
                        [this]() NODRIX_REQUIRES(m_AnnouncedLock) { return !m_Announced.empty(); });
  }

  // What the helpers were told so far.
  std::vector<std::string> Announced() {
    TMutexLock lock(m_AnnouncedLock);
    return m_Announced;
  }

  void AllowUserCancel(bool allow) {
    m_Settings.Set(&TSettingsValues::m_AllowUserCancelShutdown, allow);
  }

  bool Logged(const std::string& text) const { return m_Capture.Contains(text); }
  size_t Count(const std::string& text, size_t from = 0) const {
    return CountOf(m_Capture, text, from);
  }
  size_t MessageCount() const { return m_Capture.Handler().Messages().size(); }

  // Started tasks run at once and then every few milliseconds; their
  // switches never fire.
  void StartWithBusyTasks() {
    m_Evaluate = [](TSwitchCondition&) { return false; };
    m_Engine->SetScheduleForTesting({milliseconds(0), milliseconds(10)});
    m_Engine->Start();
  }

  // A new engine on what the configuration holds now.
  void Restart() {
    m_Engine.reset();  // one "Switch-Executor" at a time
    m_Engine = NewEngine();
    m_Engine->Start();
  }

  TTempDir m_Dir;
  TFileIOManager m_Files;
  THookedConfiguration m_Config{m_Files};
  TSettings m_Settings;
  TFakeClock m_Clock{kStart};
  TRecordingPowerBackend m_Power;
  TEventLog m_EventLog{m_Clock};
  std::function<bool(TSwitchCondition&)> m_Evaluate = [](TSwitchCondition&) { return true; };
  TMutex m_AnnouncedLock;
  std::condition_variable m_AnnouncedSignal;
  std::vector<std::string> m_Announced;
  std::mutex m_LocksLock;
  std::vector<TInhibitorLock> m_Locks;  // guarded by m_LocksLock
  std::vector<TPowerKind> m_LockKinds;  // asked for; guarded by m_LocksLock
  TScopedCapture m_Capture{*TLogger::GetLogger("switch", true)};
  std::unique_ptr<TSwitchEngine> m_Engine;
};

TEST_F(SwitchEngineTest, AFiringSwitchActsOnceAndThePauseKeepsItFromActingAgain) {
  const int64_t id = AddSwitch("Evening", TSwitchActionType::actionShutdown);
  m_Engine->EvaluateSwitchForTesting(id);
  EXPECT_THAT(m_Power.Kinds(), ElementsAre(TPowerKind::pkPowerOff));
  EXPECT_THAT(EventIds(), ElementsAre("log-event.switch.action.shutdown"));
  {
    m_EventLog.LockModifications();
    EXPECT_EQ(m_EventLog.Items(0).FormatText("{1} #{2}"), "Evening #" + std::to_string(id));
    // A switch acting as programmed is no error.
    EXPECT_EQ(m_EventLog.Items(0).Severity(), TLogSeverityLevel::slNormal);
    m_EventLog.UnlockModifications();
  }
  EXPECT_TRUE(Logged("==== SHUTTING DOWN ===="));
  EXPECT_DOUBLE_EQ(m_Config.GetValueDateTime("last-active"), kStart);
  EXPECT_DOUBLE_EQ(m_Engine->GetSwitchById(id)->GetLastActivation(), kStart);

  m_Clock.AdvanceSeconds(5);
  m_Engine->EvaluateSwitchForTesting(id);
  EXPECT_TRUE(Logged("Currently in grace period. 10 minutes left."));
  m_Clock.AdvanceSeconds(300);
  m_Engine->EvaluateSwitchForTesting(id);
  EXPECT_TRUE(Logged("Currently in grace period. 5 minutes left."));
  EXPECT_EQ(m_Power.Kinds().size(), 1u);
  TDateTime until = 0;
  EXPECT_TRUE(m_Engine->IsGracePeriodActive(until));
  EXPECT_NEAR(until, IncMilliseconds(kStart, 600'000), OneMillisecond);
}

// A time switch at 22:00:00 with the real evaluator, its task run as the
// scheduler runs it: each run says how long to wait, and the wall clock has
// moved on by that wait (plus whatever was done to the clock meanwhile) at the
// next run.
class TimeSwitchTest : public SwitchEngineTest {
 protected:
  TimeSwitchTest() {
    m_Evaluate = m_Evaluators.AsEvaluator();
    auto programmedSwitch = std::make_unique<TProgrammedSwitch>();
    programmedSwitch->SetName("Evening");
    programmedSwitch->SetAction(TSwitchActionType::actionShutdown);
    auto time = std::make_unique<TSwitchConditionTime>();
    time->SetHour(THour(22, 0, 0));
    programmedSwitch->SetCondition(std::move(time));
    m_Engine->SaveSwitch(std::move(programmedSwitch));
    m_Id = m_Engine->GetSwitchByName("Evening")->GetId();
  }

  // Runs the task until the wall clock reaches end; jump(now) is what
  // happens to the clock during the wait that ends at now (0: nothing).
  // every: a fixed wait instead of the task's own.
  void RunUntil(TDateTime end, const std::function<int64_t(TDateTime)>& jump = nullptr,
                std::optional<milliseconds> every = std::nullopt) {
    while (m_Clock.Now() < end) {
      const size_t before = m_Power.Kinds().size();
      const milliseconds wait = m_Engine->EvaluateSwitchForTesting(m_Id);
      if (m_Power.Kinds().size() > before) {
        m_ActedAt.push_back(m_Clock.Now());
      }
      ++m_Runs;
      m_Clock.AdvanceMilliseconds(every.value_or(wait).count());
      if (jump) {
        m_Clock.AdvanceMilliseconds(jump(m_Clock.Now()));
      }
    }
  }

  static TDateTime At(int day, int hour, int minute, int second) {
    return EncodeDateTime(2026, 12, day, hour, minute, second);
  }

  // The clock moves by milliseconds during the first wait that ends at or
  // after from, and never again.
  static std::function<int64_t(TDateTime)> JumpOnce(int64_t milliseconds, TDateTime from = 0) {
    return [milliseconds, from, jumped = false](TDateTime now) mutable -> int64_t {
      if (jumped || now < from) {
        return 0;
      }
      jumped = true;
      return milliseconds;
    };
  }

  TFakeProcessList m_Processes;
  TFakeBatteryStatus m_Battery;
  TFakeIcmpEcho m_Icmp;
  TFakeHttpProbe m_Http;
  TConditionEvaluators m_Evaluators{
      {m_Processes, m_Battery, m_Icmp, m_Http, nullptr}, "test", m_Clock};
  int64_t m_Id = 0;
  std::vector<TDateTime> m_ActedAt;
  int m_Runs = 0;
};

// Polled every 5 seconds from 19:29:50 on, as tasks used to be: the switch
// acts in the first run at or after its hour and the pause keeps the later
// runs of its two-minute window from acting again.
TEST_F(TimeSwitchTest, ActsOnceInItsTwoMinuteWindow) {
  m_Clock.Set(At(14, 21, 59, 50));
  RunUntil(At(14, 22, 3, 10), nullptr, seconds(5));
  EXPECT_THAT(m_ActedAt, ElementsAre(At(14, 22, 0, 0)));
}

// Waiting for its hour instead of polling: a run a minute at most, and the
// action at the very second.
TEST_F(TimeSwitchTest, ActsAtItsSecondAfterAMinuteOrLessOfWaiting) {
  m_Clock.Set(IncMilliseconds(At(14, 21, 50, 0), 250));
  RunUntil(At(14, 22, 0, 1));
  EXPECT_THAT(m_ActedAt, ElementsAre(At(14, 22, 0, 0)));
  EXPECT_LE(m_Runs, 12);  // ten minutes of waiting, not 120 polls
}

// The clock set forward while the task waits: the switch acts at its next run,
// within a minute (the longest wait), still in its window; once.
TEST_F(TimeSwitchTest, ActsOnceAfterTheClockIsSetForward) {
  m_Clock.Set(At(14, 20, 0, 0));
  RunUntil(At(14, 22, 10, 0), JumpOnce((60 + 59) * 60'000 + 30'000));  // 20:01:00 to 22:00:30
  EXPECT_THAT(m_ActedAt, ElementsAre(At(14, 22, 0, 30)));
}

// After acting, the clock goes back an hour: 22:00 comes again that evening,
// and the switch does not act twice; the next evening it does.
TEST_F(TimeSwitchTest, ActsOnceWhenTheClockIsSetBackOverItsHour) {
  m_Clock.Set(At(14, 21, 59, 0));
  RunUntil(At(15, 22, 3, 0), JumpOnce(-3'600'000, At(14, 22, 0, 10)));
  EXPECT_THAT(m_ActedAt, ElementsAre(At(14, 22, 0, 0), At(15, 22, 0, 0)));
}

// The user ends the pause right after the action: the rest of the window
// does not act again.
TEST_F(TimeSwitchTest, ActsOnceWhenThePauseIsEndedInItsWindow) {
  m_Clock.Set(At(14, 21, 59, 58));
  RunUntil(At(14, 22, 0, 10));
  ASSERT_THAT(m_ActedAt, ElementsAre(At(14, 22, 0, 0)));
  EXPECT_TRUE(m_Engine->ResumePaused());
  RunUntil(At(14, 22, 5, 0));
  EXPECT_THAT(m_ActedAt, ElementsAre(At(14, 22, 0, 0)));
}

// A suspend stops the monotonic clock the waits run on, not the wall clock:
// the wait under way when the computer sleeps ends a little after it wakes,
// and the switch still acts at its second.
TEST_F(TimeSwitchTest, ActsAtItsSecondAfterASuspendLongerThanAWait) {
  m_Clock.Set(At(14, 19, 0, 0));
  // Asleep from 19:00:30 to 21:58:30, in the first wait (19:00:00 to 19:01:00).
  RunUntil(At(14, 22, 10, 0), JumpOnce((2 * 60 + 58) * 60'000));
  EXPECT_THAT(m_ActedAt, ElementsAre(At(14, 22, 0, 0)));
}

TEST_F(SwitchEngineTest, TheActivationLockOfAShutdownExpiresAfterTenMinutes) {
  const int64_t id = AddSwitch("Evening", TSwitchActionType::actionShutdown);
  m_Engine->EvaluateSwitchForTesting(id);
  // The process would have ended; if it did not, the lock expires at the
  // first evaluation ten whole minutes later, and the switch may act again.
  m_Clock.AdvanceSeconds(601);
  m_Engine->EvaluateSwitchForTesting(id);
  EXPECT_TRUE(Logged("Activation lock expired (2026-12-14T19:30:10). Lock has been released."));
  EXPECT_EQ(m_Power.Kinds().size(), 2u);
}

TEST_F(SwitchEngineTest, TwoSwitchesDueAtOnceGiveOneActivation) {
  AllowUserCancel(true);
  m_Engine->SetCountdownForTesting(std::chrono::seconds(30));
  const int64_t first = AddSwitch("First", TSwitchActionType::actionShutdown);
  const int64_t second = AddSwitch("Second", TSwitchActionType::actionReboot);
  std::thread counting([&] { m_Engine->EvaluateSwitchForTesting(first); });
  ASSERT_TRUE(WaitForAnnouncement());
  m_Engine->EvaluateSwitchForTesting(second);
  EXPECT_TRUE(Logged("Skipping active switch, system disabled."));
  std::string cancelled;
  EXPECT_TRUE(m_Engine->CancelCurrentActivatedSwitch(cancelled));
  counting.join();
  EXPECT_EQ(cancelled, "First");
  EXPECT_TRUE(m_Power.Kinds().empty());
}

TEST_F(SwitchEngineTest, ACancelDuringTheCountdownStartsThePauseAndWritesNoEvent) {
  AllowUserCancel(true);
  m_Engine->SetCountdownForTesting(std::chrono::seconds(30));
  const int64_t id = AddSwitch("Night", TSwitchActionType::actionShutdown);
  std::thread counting([&] { m_Engine->EvaluateSwitchForTesting(id); });
  ASSERT_TRUE(WaitForAnnouncement());
  std::string name;
  EXPECT_TRUE(m_Engine->CancelCurrentActivatedSwitch(name));
  counting.join();
  EXPECT_EQ(name, "Night");
  EXPECT_TRUE(Logged("Switch execution cancelled by user: Night; Action: shutdown"));
  EXPECT_TRUE(Logged("Activation lock released"));
  EXPECT_TRUE(m_Power.Kinds().empty());
  EXPECT_TRUE(EventIds().empty());
  EXPECT_TRUE(m_Engine->IsGracePeriod());
  EXPECT_FALSE(m_Config.HasValue("last-active"));  // the pause is not kept over a restart
  {
    TMutexLock lock(m_AnnouncedLock);
    ASSERT_EQ(m_Announced.size(), 1u);
    EXPECT_THAT(m_Announced[0], HasSubstr("\"action\":1"));
    EXPECT_THAT(m_Announced[0], HasSubstr("\"name\":\"Night\""));
  }
  // Without a countdown running there is nothing to cancel.
  EXPECT_FALSE(m_Engine->CancelCurrentActivatedSwitch(name));
  EXPECT_EQ(name, "");
}

TEST_F(SwitchEngineTest, StoppingTheEngineDuringTheCountdownCountsAsACancel) {
  AllowUserCancel(true);
  m_Engine->SetCountdownForTesting(std::chrono::seconds(30));
  const int64_t id = AddSwitch("Night", TSwitchActionType::actionReboot);
  std::thread counting([&] { m_Engine->EvaluateSwitchForTesting(id); });
  ASSERT_TRUE(WaitForAnnouncement());
  m_Engine->Stop();
  counting.join();
  EXPECT_TRUE(Logged("Switch execution cancelled by user: Night; Action: reboot"));
  EXPECT_TRUE(m_Power.Kinds().empty());
}

// The dashboard shows what the engine counts down, so the countdown needs no
// helper; a Cancel naming another switch (a page that shows an old one)
// leaves it running.
TEST_F(SwitchEngineTest, ASwitchCountsDownWithoutHelpersUntilItsOwnCancel) {
  m_Engine.reset();  // one "Switch-Executor" at a time
  m_Engine = NewEngine(/*withHelpers=*/false);
  AllowUserCancel(true);
  m_Engine->SetCountdownForTesting(std::chrono::seconds(30));
  const int64_t id = AddSwitch("Night", TSwitchActionType::actionReboot);
  EXPECT_FALSE(m_Engine->CurrentCountdown().has_value());
  std::thread counting([&] { m_Engine->EvaluateSwitchForTesting(id); });
  ASSERT_TRUE(WaitUntil([&] { return m_Engine->CurrentCountdown().has_value(); }));
  const TSwitchCountdown countdown = *m_Engine->CurrentCountdown();
  EXPECT_EQ(countdown.m_SwitchId, id);
  EXPECT_EQ(countdown.m_Name, "Night");
  EXPECT_EQ(countdown.m_Action, TSwitchActionType::actionReboot);
  EXPECT_NEAR(countdown.m_Due, IncMilliseconds(kStart, 30'000), OneMillisecond);

  std::string name = "unchanged";
  EXPECT_FALSE(m_Engine->CancelCurrentActivatedSwitch(name, id + 1));
  EXPECT_EQ(name, "");
  EXPECT_TRUE(m_Engine->CurrentCountdown().has_value()) << "another switch's Cancel stopped it";
  EXPECT_TRUE(m_Engine->CancelCurrentActivatedSwitch(name, id));
  counting.join();
  EXPECT_EQ(name, "Night");
  EXPECT_FALSE(m_Engine->CurrentCountdown().has_value());
  EXPECT_TRUE(Logged("Switch execution cancelled by user: Night; Action: reboot"));
  EXPECT_TRUE(m_Power.Kinds().empty());
  EXPECT_TRUE(m_Announced.empty());
}

// Snooze ends the countdown; ten minutes later on the engine's clock the
// switch counts down again, whatever its condition says by then, and says
// how many snoozes are left; after three only Cancel remains.
TEST_F(SwitchEngineTest, ASnoozedSwitchCountsDownAgainTenMinutesLaterAtMostThreeTimes) {
  AllowUserCancel(true);
  m_Engine->SetCountdownForTesting(std::chrono::seconds(30));
  const int64_t id = AddSwitch("Night", TSwitchActionType::actionShutdown);
  const int64_t other = AddSwitch("Other", TSwitchActionType::actionReboot);
  for (int snoozes = 0; snoozes < TSwitchEngine::kMaxSnoozes; ++snoozes) {
    SCOPED_TRACE("snooze " + std::to_string(snoozes + 1));
    std::thread counting([&] { m_Engine->EvaluateSwitchForTesting(id); });
    ASSERT_TRUE(WaitUntil([&] { return Announced().size() == size_t(snoozes) + 1; }));
    {
      TMutexLock lock(m_AnnouncedLock);
      EXPECT_THAT(m_Announced.back(), HasSubstr("\"snoozes\":" + std::to_string(3 - snoozes)));
    }
    std::string name;
    TDateTime until = 0;
    ASSERT_TRUE(m_Engine->SnoozeCurrentActivatedSwitch(name, until));
    counting.join();
    EXPECT_EQ(name, "Night");
    EXPECT_NEAR(until, IncMilliseconds(m_Clock.Now(), 10 * 60'000), OneMillisecond);
    const std::optional<TSwitchCountdown> snoozed = m_Engine->CurrentCountdown();
    ASSERT_TRUE(snoozed.has_value());
    EXPECT_EQ(snoozed->m_State, TCountdownState::csSnoozed);
    EXPECT_EQ(snoozed->m_Due, until);
    EXPECT_EQ(snoozed->m_Snoozes, snoozes + 1);

    // Before its time nothing happens, and no other switch acts meanwhile.
    m_Evaluate = [](TSwitchCondition&) { return false; };
    m_Clock.AdvanceSeconds(9 * 60);
    EXPECT_LE(m_Engine->EvaluateSwitchForTesting(id), seconds(60));
    m_Evaluate = [](TSwitchCondition&) { return true; };
    m_Engine->EvaluateSwitchForTesting(other);
    EXPECT_EQ(Announced().size(), size_t(snoozes) + 1);
    m_Clock.AdvanceSeconds(60);
    m_Evaluate = [](TSwitchCondition&) { return false; };  // its condition no longer holds
  }
  EXPECT_TRUE(Logged("Skipping active switch, switch Night waits to act."));
  std::thread counting([&] { m_Engine->EvaluateSwitchForTesting(id); });
  ASSERT_TRUE(WaitUntil([&] { return Announced().size() == 4; }));
  EXPECT_THAT(Announced().back(), HasSubstr("\"snoozes\":0"));
  std::string name;
  TDateTime until = 0;
  EXPECT_FALSE(m_Engine->SnoozeCurrentActivatedSwitch(name, until)) << "three in a row at most";
  EXPECT_TRUE(m_Engine->CancelCurrentActivatedSwitch(name));
  counting.join();
  EXPECT_FALSE(m_Engine->CurrentCountdown().has_value());
  EXPECT_TRUE(m_Power.Kinds().empty());
  EXPECT_TRUE(m_Engine->IsGracePeriod());
}

TEST_F(SwitchEngineTest, ASnoozedSwitchActsWhenItsSecondCountdownRunsOutOrIsCancelledBefore) {
  AllowUserCancel(true);
  m_Engine->SetCountdownForTesting(std::chrono::seconds(30));
  const int64_t id = AddSwitch("Night", TSwitchActionType::actionReboot);
  std::thread counting([&] { m_Engine->EvaluateSwitchForTesting(id); });
  ASSERT_TRUE(WaitForAnnouncement());
  std::string name;
  TDateTime until = 0;
  ASSERT_TRUE(m_Engine->SnoozeCurrentActivatedSwitch(name, until));
  counting.join();
  EXPECT_FALSE(m_Engine->SnoozeCurrentActivatedSwitch(name, until)) << "no countdown runs";

  m_Engine->SetCountdownForTesting(milliseconds(50));
  m_Clock.AdvanceSeconds(10 * 60);
  m_Engine->EvaluateSwitchForTesting(id);
  EXPECT_THAT(m_Power.Kinds(), ElementsAre(TPowerKind::pkRestart));
  EXPECT_FALSE(m_Engine->CurrentCountdown().has_value());

  // A snoozed switch the user cancels on the dashboard waits no more.
  m_Engine->ResumePaused();
  m_Engine->SetCountdownForTesting(std::chrono::seconds(30));
  std::thread again([&] { m_Engine->EvaluateSwitchForTesting(id); });
  ASSERT_TRUE(WaitUntil([&] { return Announced().size() == 3; }));
  ASSERT_TRUE(m_Engine->SnoozeCurrentActivatedSwitch(name, until));
  again.join();
  EXPECT_TRUE(m_Engine->CancelCurrentActivatedSwitch(name, id));
  EXPECT_FALSE(m_Engine->CurrentCountdown().has_value());
  m_Clock.AdvanceSeconds(10 * 60);
  m_Engine->EvaluateSwitchForTesting(id);
  EXPECT_EQ(Announced().size(), 3u);
  EXPECT_THAT(m_Power.Kinds(), ElementsAre(TPowerKind::pkRestart));
}

// A program's block lock on the action (a backup, an update) makes a switch
// that fired wait, looking again every 30 s; the event names the holder
// once; the switch acts once when the lock is gone.
TEST_F(SwitchEngineTest, ABlockLockDelaysASwitchAndItsReleaseLetsItActOnce) {
  HoldLocks({{"Backup", "Copying the disks"}});
  const int64_t id = AddSwitch("Night", TSwitchActionType::actionShutdown);
  m_Engine->EvaluateSwitchForTesting(id);
  EXPECT_TRUE(m_Power.Kinds().empty());
  std::optional<TSwitchCountdown> waiting = m_Engine->CurrentCountdown();
  ASSERT_TRUE(waiting.has_value());
  EXPECT_EQ(waiting->m_State, TCountdownState::csWaiting);
  EXPECT_EQ(waiting->m_Locks, (std::vector<TInhibitorLock>{{"Backup", "Copying the disks"}}));
  EXPECT_NEAR(waiting->m_Due, IncMilliseconds(kStart, 30'000), OneMillisecond);

  m_Evaluate = [](TSwitchCondition&) { return false; };  // what it waits for is the lock
  m_Clock.AdvanceSeconds(10);
  EXPECT_LE(m_Engine->EvaluateSwitchForTesting(id), seconds(20));
  for (int look = 0; look < 3; ++look) {
    m_Clock.AdvanceSeconds(30);
    m_Engine->EvaluateSwitchForTesting(id);
  }
  EXPECT_TRUE(m_Power.Kinds().empty());
  EXPECT_THAT(Events(),
              ElementsAre("log-event.switch.waiting.inhibitor: Night, Backup, Copying the disks"));

  HoldLocks({});
  m_Clock.AdvanceSeconds(30);
  m_Engine->EvaluateSwitchForTesting(id);
  m_Engine->EvaluateSwitchForTesting(id);
  EXPECT_THAT(m_Power.Kinds(), ElementsAre(TPowerKind::pkPowerOff));
  EXPECT_FALSE(m_Engine->CurrentCountdown().has_value());
  std::lock_guard lock(m_LocksLock);
  EXPECT_THAT(m_LockKinds, ::testing::Each(TPowerKind::pkPowerOff));
}

TEST_F(SwitchEngineTest, ASwitchGivesUpWaitingForABlockLockAfterTheLongestWait) {
  m_Settings.Set(&TSettingsValues::m_InhibitMaxWaitMinutes, int64_t{1});
  HoldLocks({{"apt", "Upgrading"}, {"Backup", "Copying"}});
  const int64_t id = AddSwitch("Night", TSwitchActionType::actionSleep);
  m_Engine->EvaluateSwitchForTesting(id);
  m_Clock.AdvanceSeconds(30);
  m_Engine->EvaluateSwitchForTesting(id);
  EXPECT_TRUE(m_Engine->CurrentCountdown().has_value());
  m_Clock.AdvanceSeconds(30);
  m_Engine->EvaluateSwitchForTesting(id);
  EXPECT_FALSE(m_Engine->CurrentCountdown().has_value());
  EXPECT_TRUE(m_Power.Kinds().empty());
  EXPECT_TRUE(m_Engine->IsGracePeriod()) << "given up for this time, as after a cancel";
  EXPECT_THAT(
      Events(),
      ElementsAre("log-event.switch.waiting.inhibitor: Night, apt, Backup, Upgrading; Copying",
                  "log-event.switch.inhibitor.gave.up: Night, apt, Backup, Upgrading; Copying, 1"));
  std::lock_guard lock(m_LocksLock);
  EXPECT_THAT(m_LockKinds, ::testing::Each(TPowerKind::pkSleep));
}

TEST_F(SwitchEngineTest, WithoutRespectForBlockLocksASwitchActsAtOnce) {
  m_Settings.Set(&TSettingsValues::m_RespectInhibitors, false);
  HoldLocks({{"Backup", "Copying"}});
  const int64_t id = AddSwitch("Night", TSwitchActionType::actionReboot);
  m_Engine->EvaluateSwitchForTesting(id);
  EXPECT_THAT(m_Power.Kinds(), ElementsAre(TPowerKind::pkRestart));
  std::lock_guard lock(m_LocksLock);
  EXPECT_TRUE(m_LockKinds.empty()) << "not even asked";
}

// In a dry run nothing went down: each power event has a key of its own,
// whose text says so. A switch without an action powers nothing either way.
TEST_F(SwitchEngineTest, TheEventOfASwitchSaysWhenItWasADryRun) {
  const struct {
    TPowerMode m_Mode;
    TSwitchActionType m_Action;
    const char* m_Event;
  } cases[] = {
      {TPowerMode::pmSystem, TSwitchActionType::actionShutdown, "log-event.switch.action.shutdown"},
      {TPowerMode::pmSystem, TSwitchActionType::actionSleep, "log-event.switch.action.sleep"},
      {TPowerMode::pmDryRun, TSwitchActionType::actionShutdown,
       "log-event.switch.action.shutdown.dryrun"},
      {TPowerMode::pmDryRun, TSwitchActionType::actionReboot,
       "log-event.switch.action.reboot.dryrun"},
      {TPowerMode::pmDryRun, TSwitchActionType::actionSleep,
       "log-event.switch.action.sleep.dryrun"},
      {TPowerMode::pmDryRun, TSwitchActionType::actionNone, "log-event.switch.action.none"},
  };
  int n = 0;
  for (const auto& test : cases) {
    m_Power.SetMode(test.m_Mode);
    const int64_t id = AddSwitch("Switch " + std::to_string(++n), test.m_Action);
    m_Engine->EvaluateSwitchForTesting(id);
    const std::vector<std::string> ids = EventIds();
    ASSERT_EQ(ids.size(), static_cast<size_t>(n)) << test.m_Event;
    EXPECT_EQ(ids.back(), test.m_Event) << PowerModeName(test.m_Mode);
    m_Engine->ResumePaused();  // the next switch may act
    m_Engine->RemoveSwitch(id);
    m_Clock.AdvanceSeconds(1);  // events of one instant have no order
  }
}

TEST_F(SwitchEngineTest, WithoutUserCancelNoCountdownIsAnnounced) {
  AllowUserCancel(false);
  const int64_t id = AddSwitch("Night", TSwitchActionType::actionReboot);
  m_Engine->EvaluateSwitchForTesting(id);
  EXPECT_TRUE(m_Announced.empty());
  EXPECT_THAT(m_Power.Kinds(), ElementsAre(TPowerKind::pkRestart));
  EXPECT_TRUE(Logged("==== SYSTEM REBOOTING ===="));
}

TEST_F(SwitchEngineTest, TheCountdownRunsOutAndTheSwitchActs) {
  AllowUserCancel(true);
  const int64_t id = AddSwitch("Night", TSwitchActionType::actionShutdown);
  m_Engine->EvaluateSwitchForTesting(id);  // 50 ms countdown, nobody cancels
  EXPECT_EQ(m_Announced.size(), 1u);
  EXPECT_THAT(m_Power.Kinds(), ElementsAre(TPowerKind::pkPowerOff));
}

TEST_F(SwitchEngineTest, SleepHibernatesWhenSetAndReleasesTheLockAfterResume) {
  m_Settings.Set(&TSettingsValues::m_Hibernate, true);
  const int64_t id = AddSwitch("Nap", TSwitchActionType::actionSleep);
  m_Engine->EvaluateSwitchForTesting(id);
  EXPECT_THAT(m_Power.Kinds(), ElementsAre(TPowerKind::pkHibernate));
  const auto lines = m_Capture.Handler().Lines();
  auto banner = std::find(lines.begin(), lines.end(), "WARN  ==== SYSTEM SLEEP ====");
  ASSERT_NE(banner, lines.end());
  EXPECT_EQ(*(banner - 1), "WARN  ======================");
  EXPECT_EQ(*(banner + 1), "WARN  ======================");
  EXPECT_EQ(*(banner + 2), "INFO  === System Hibernated ===");
  EXPECT_EQ(*(banner + 3), "INFO  Activation lock released");
  EXPECT_TRUE(Logged("Switch conditions have been reset."));
}

TEST_F(SwitchEngineTest, ASwitchWithoutActionKeepsTheLockUntilItExpires) {
  const int64_t id = AddSwitch("Nothing", TSwitchActionType::actionNone);
  m_Engine->EvaluateSwitchForTesting(id);
  EXPECT_THAT(EventIds(), ElementsAre("log-event.switch.action.none"));
  EXPECT_TRUE(m_Power.Kinds().empty());
  EXPECT_FALSE(Logged("Activation lock released"));
}

// The switch is deleted while it is being stored, before its task is
// launched: the task finds no switch, says so once and ends.
TEST_F(SwitchEngineTest, ATaskWhoseSwitchIsGoneEndsItself) {
  TScopedCapture executor(*TLogger::GetLogger("exec", true));
  StartWithBusyTasks();
  std::thread remover;
  m_Config.OnNextSave([&] {
    remover = std::thread([&] { m_Engine->RemoveSwitch(1); });
    ASSERT_TRUE(WaitUntil([&] { return m_Engine->GetSwitchCount() == 0; }));
  });
  auto gone = std::make_unique<TProgrammedSwitch>();
  gone->SetName("Gone");
  m_Engine->SaveSwitch(std::move(gone));
  remover.join();
  ASSERT_TRUE(WaitUntil([&] { return executor.Contains("Thread terminated"); }));
  EXPECT_EQ(Count("Zombie switch, skipping check: Switch@"), 1u);
  EXPECT_EQ(Count("Name=Gone"), 1u);  // the zombie line, no evaluation
  EXPECT_EQ(m_Engine->GetSwitchCount(), 0);
}

// The probes of some switches hang (hosts that never answer, say): the
// other switch's task still runs and acts.
TEST_F(SwitchEngineTest, HangingProbesDoNotHoldUpTheOtherSwitches) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> hanging{0};
  m_Evaluate = [&](TSwitchCondition& condition) {
    if (condition.GetType() == TSwitchConditionType::condPing) {
      ++hanging;
      released.wait();
      return false;
    }
    return true;
  };
  const int hangingSwitches = 4;
  for (int i = 0; i < hangingSwitches; ++i) {
    AddSwitch("Router " + std::to_string(i), TSwitchActionType::actionShutdown,
              TSwitchConditionType::condPing);
  }
  m_Engine->SetScheduleForTesting({milliseconds(0), milliseconds(10)});
  m_Engine->Start();
  ASSERT_TRUE(WaitUntil([&] { return hanging == hangingSwitches; }));
  AddSwitch("Evening", TSwitchActionType::actionReboot);
  EXPECT_TRUE(WaitUntil([&] { return !m_Power.Kinds().empty(); }));
  EXPECT_THAT(m_Power.Kinds(), ElementsAre(TPowerKind::pkRestart));
  release.set_value();
  m_Engine->Stop();  // before the probes' locals go
}

TEST_F(SwitchEngineTest, ConditionStateIsWrittenBackUnlessTheSwitchWasEdited) {
  const int64_t id =
      AddSwitch("Router", TSwitchActionType::actionShutdown, TSwitchConditionType::condPing);
  auto lastCheck = [&] {
    auto stored = m_Engine->GetSwitchById(id);
    return static_cast<const TSwitchConditionPing&>(stored->GetCondition()).GetLastCheck();
  };
  // An evaluation that only probes: the probe time goes back to the stored switch.
  m_Evaluate = [&](TSwitchCondition& condition) {
    static_cast<TSwitchConditionPing&>(condition).SetLastCheck(m_Clock.Now());
    return false;
  };
  m_Engine->EvaluateSwitchForTesting(id);
  EXPECT_DOUBLE_EQ(lastCheck(), kStart);
  EXPECT_TRUE(Logged("Updated state of condition: "));

  // Edited while it was evaluated: the stored switch keeps its own state.
  m_Clock.AdvanceSeconds(60);
  m_Evaluate = [&](TSwitchCondition& condition) {
    static_cast<TSwitchConditionPing&>(condition).SetLastCheck(m_Clock.Now());
    m_Engine->SaveSwitch(m_Engine->GetSwitchById(id));
    return false;
  };
  m_Engine->EvaluateSwitchForTesting(id);
  EXPECT_DOUBLE_EQ(lastCheck(), kStart);
  EXPECT_EQ(m_Engine->GetSwitchById(id)->GetVersion(), 1);
}

TEST_F(SwitchEngineTest, PausedSwitchesAreNotEvaluated) {
  auto paused = std::make_unique<TProgrammedSwitch>();
  paused->SetName("Paused");
  paused->SetPaused(true);
  m_Engine->SaveSwitch(std::move(paused));
  m_Engine->EvaluateSwitchForTesting(m_Engine->GetSwitchByName("Paused")->GetId());
  EXPECT_TRUE(Logged("Skipping paused switch: "));
  EXPECT_TRUE(m_Power.Kinds().empty());
}

TEST_F(SwitchEngineTest, ThePauseSurvivesARestartAndCanBeEndedEarly) {
  m_Engine->Start();
  const int64_t id = AddSwitch("Evening", TSwitchActionType::actionReboot);
  m_Engine->EvaluateSwitchForTesting(id);
  m_Engine.reset();

  TConfigurationFile reloaded(m_Files);
  ASSERT_TRUE(reloaded.LoadFromFile(m_Dir.File("nodrix.cfg")));
  m_Config.Clear();
  ASSERT_TRUE(m_Config.LoadFromFile(m_Dir.File("nodrix.cfg")));
  m_Clock.AdvanceSeconds(120);
  m_Engine = NewEngine();
  m_Engine->Start();
  EXPECT_TRUE(Logged("Switch list loaded. 1 switches found."));
  EXPECT_TRUE(m_Engine->IsGracePeriod());
  m_Engine->EvaluateSwitchForTesting(id);
  EXPECT_TRUE(Logged("Currently in grace period. 8 minutes left."));

  EXPECT_TRUE(m_Engine->ResumePaused());
  EXPECT_TRUE(Logged("Un-pause, end of halt period."));
  EXPECT_FALSE(m_Engine->IsGracePeriod());
  EXPECT_DOUBLE_EQ(m_Config.GetValueDateTime("last-active"), 0);
  EXPECT_FALSE(m_Engine->ResumePaused());
  EXPECT_TRUE(Logged("Already un-paused, ignoring request."));
}

TEST_F(SwitchEngineTest, ResumeWithoutAPauseChangesNothing) {
  EXPECT_FALSE(m_Engine->IsGracePeriod());
  EXPECT_FALSE(m_Engine->ResumePaused());
  EXPECT_TRUE(Logged("Already un-paused, ignoring request."));
  EXPECT_FALSE(Logged("Un-pause, end of halt period."));
}

TEST_F(SwitchEngineTest, SavingAssignsIdsVersionsAndRefusesDuplicateNames) {
  const int64_t first = AddSwitch("Backup", TSwitchActionType::actionShutdown);
  const int64_t second = AddSwitch("Night", TSwitchActionType::actionSleep);
  EXPECT_EQ(second, first + 1);
  TProgrammedSwitchPtr edited = m_Engine->GetSwitchById(first);
  edited->SetAction(TSwitchActionType::actionReboot);
  m_Engine->SaveSwitch(std::move(edited));
  EXPECT_EQ(m_Engine->GetSwitchById(first)->GetVersion(), 1);

  TProgrammedSwitchPtr clash = m_Engine->GetSwitchById(second);
  clash->SetName("BACKUP");
  EXPECT_THROW(m_Engine->SaveSwitch(std::move(clash)), Exception);
  EXPECT_EQ(m_Engine->GetSwitchById(second)->GetName(),
            "Night");  // the refused edit changed nothing
  auto duplicate = std::make_unique<TProgrammedSwitch>();
  duplicate->SetName("night");
  EXPECT_THROW(m_Engine->SaveSwitch(std::move(duplicate)), Exception);
  EXPECT_EQ(m_Engine->GetSwitchCount(), 2);

  TConfigurationFile stored(m_Files);
  ASSERT_TRUE(stored.LoadFromFile(m_Dir.File("nodrix.cfg")));
  EXPECT_EQ(stored.GetValueJSON("switch-data")->Count(), 2);
  m_Engine->RemoveAllSwitches();
  EXPECT_EQ(m_Engine->GetSwitchCount(), 0);
}

TEST_F(SwitchEngineTest, ReplacingTheListStartsAndCancelsTasks) {
  m_Engine->Start();
  AddSwitch("Keep", TSwitchActionType::actionShutdown);
  AddSwitch("Drop", TSwitchActionType::actionShutdown);
  std::unique_ptr<TProgrammedSwitchList> incoming = m_Engine->GetSwitches();
  incoming->Remove(incoming->GetByName("Drop"));
  auto added = std::make_unique<TProgrammedSwitch>();
  added->SetId(9);
  added->SetName("From a peer");
  incoming->Add(std::move(added));
  m_Engine->SetSwitches(*incoming);
  EXPECT_TRUE(Logged("Cancelling deleted switch: 2"));
  EXPECT_TRUE(Logged("Switch tasks updated: 1 tasks launched; 1 tasks cancelled."));
  EXPECT_EQ(m_Engine->GetSwitchCount(), 2);
  // New switches continue after the largest id given.
  EXPECT_EQ(AddSwitch("Next", TSwitchActionType::actionShutdown), 10);
}

TEST_F(SwitchEngineTest, EverySwitchGetsOneTaskWhenStartedWhateverTheOrder) {
  AddSwitch("Early", TSwitchActionType::actionShutdown);
  EXPECT_FALSE(Logged("submitted for switch"));  // nothing runs before the start
  m_Engine->Start();
  m_Engine->Start();  // changes nothing
  AddSwitch("Late", TSwitchActionType::actionShutdown);
  EXPECT_EQ(Count("Switch task SwitchTask-1 submitted for switch [Early]"), 1u);
  EXPECT_EQ(Count("Switch task SwitchTask-2 submitted for switch [Late]"), 1u);
  EXPECT_EQ(Count("Initializing Switch Engine..."), 1u);
}

// A change that comes before the start (the web server is up first) works on
// the stored switches, not on an empty list that would replace them.
TEST_F(SwitchEngineTest, AChangeBeforeTheStartKeepsTheStoredSwitches) {
  m_Config.SetValueJSON(
      "switch-data",
      TJSONObject::Parse(R"([{"id":4,"name":"Stored","action":1,"cond":{"condition":0}}])"));
  m_Engine.reset();
  m_Engine = NewEngine();
  ASSERT_NE(m_Engine->GetSwitchById(4), nullptr);  // reads see the stored list too
  EXPECT_EQ(AddSwitch("Early", TSwitchActionType::actionReboot), 5);
  m_Engine->Start();
  EXPECT_EQ(m_Engine->GetSwitchCount(), 2);
  TConfigurationFile stored(m_Files);
  ASSERT_TRUE(stored.LoadFromFile(m_Dir.File("nodrix.cfg")));
  EXPECT_EQ(stored.GetValueJSON("switch-data")->Count(), 2);
}

// A newer peer's switch whose condition this version does not know stays
// in nodrix.cfg as it came while the list around it changes.
TEST_F(SwitchEngineTest, ASwitchOfAnUnknownConditionIsKeptInTheStoredList) {
  const std::string condition = R"({"condition":9,"gpuBelow":30,"loadTime":5})";
  m_Config.SetValueJSON(
      "switch-data",
      TJSONObject::Parse(R"([{"id":1,"name":"Newer","action":1,"cond":)" + condition + "}]"));
  Restart();
  ASSERT_EQ(m_Engine->GetSwitchCount(), 1);
  AddSwitch("New", TSwitchActionType::actionShutdown);
  TConfigurationFile stored(m_Files);
  ASSERT_TRUE(stored.LoadFromFile(m_Dir.File("nodrix.cfg")));
  const TJSONObjectPtr list = stored.GetValueJSON("switch-data");
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->GetArrayItem(0).GetValue("cond")->Serialize(), condition);
}

// A list the engine cannot read is kept under a key of its own before the
// engine goes on without it, so the next save of the list does not lose it.
TEST_F(SwitchEngineTest, AnUnreadableSwitchListIsKeptAside) {
  const std::string unreadable = R"([{"id":1,"name":"Night","action":1,"cond":{"condition":-7}}])";
  m_Config.SetValueJSON("switch-data", TJSONObject::Parse(unreadable));
  Restart();
  EXPECT_TRUE(Logged("Unable to load configuration file ["));
  EXPECT_TRUE(Logged("The unreadable switch list was kept as \"switch-data.unreadable\""));
  EXPECT_EQ(m_Engine->GetSwitchCount(), 0);
  AddSwitch("New", TSwitchActionType::actionShutdown);
  TConfigurationFile stored(m_Files);
  ASSERT_TRUE(stored.LoadFromFile(m_Dir.File("nodrix.cfg")));
  ASSERT_TRUE(stored.HasValue("switch-data.unreadable"));
  EXPECT_EQ(stored.GetValueJSON("switch-data.unreadable")->Serialize(),
            TJSONObject::Parse(unreadable)->Serialize());
  EXPECT_EQ(stored.GetValueJSON("switch-data")->Count(), 1);

  // The same value again keeps no second copy; another one does not replace the first.
  m_Config.SetValueJSON("switch-data", TJSONObject::Parse(unreadable));
  Restart();
  EXPECT_FALSE(m_Config.HasValue("switch-data.unreadable-2"));
  m_Config.SetValueString("switch-data", "not a list");
  Restart();
  EXPECT_EQ(m_Config.GetValueString("switch-data.unreadable-2"), "\"not a list\"");
  EXPECT_EQ(m_Config.GetValueJSON("switch-data.unreadable")->Serialize(),
            TJSONObject::Parse(unreadable)->Serialize());
}

// Two removals at once: the first is held up just before it stores its copy
// of the list while the second goes through. The list stored last must be
// the newest, or a deleted switch comes back at the next start.
TEST_F(SwitchEngineTest, TheSwitchListStoredLastIsTheNewest) {
  const int64_t first = AddSwitch("First", TSwitchActionType::actionShutdown);
  const int64_t second = AddSwitch("Second", TSwitchActionType::actionShutdown);
  std::promise<void> storing;
  std::promise<void> secondRemoved;
  m_Config.OnNextListStore([&] {
    storing.set_value();
    // Lets the other removal overtake, if it can.
    secondRemoved.get_future().wait_for(std::chrono::seconds(2));
  });
  std::thread removeFirst([&] { m_Engine->RemoveSwitch(first); });
  storing.get_future().wait();
  std::thread removeSecond([&] {
    m_Engine->RemoveSwitch(second);
    secondRemoved.set_value();
  });
  removeFirst.join();
  removeSecond.join();
  TConfigurationFile stored(m_Files);
  ASSERT_TRUE(stored.LoadFromFile(m_Dir.File("nodrix.cfg")));
  EXPECT_EQ(stored.GetValueJSON("switch-data")->Serialize(), "[]");
}

// The list is the order the user made the switches in: an edit, even a
// rename, leaves the switch where it was, in memory, in nodrix.cfg and after
// a restart.
TEST_F(SwitchEngineTest, AnEditedSwitchKeepsItsPlace) {
  const int64_t first = AddSwitch("First", TSwitchActionType::actionShutdown);
  AddSwitch("Second", TSwitchActionType::actionReboot);
  AddSwitch("Third", TSwitchActionType::actionSleep);
  m_Clock.AdvanceSeconds(60);
  TProgrammedSwitchPtr edited = m_Engine->GetSwitchById(first);
  edited->SetName("First, renamed");
  edited->SetAction(TSwitchActionType::actionSleep);
  m_Engine->SaveSwitch(std::move(edited));

  const std::vector<std::string> expected = {"First, renamed", "Second", "Third"};
  auto names = [](const TProgrammedSwitchList& list) {
    std::vector<std::string> result;
    for (int i = 0; i < list.GetCount(); ++i) {
      result.push_back(list.GetItem(i)->GetName());
    }
    return result;
  };
  EXPECT_EQ(names(*m_Engine->GetSwitches()), expected);
  EXPECT_EQ(m_Engine->GetSwitchByName("First, renamed")->GetVersion(), 1);
  EXPECT_EQ(m_Engine->GetSwitchByName("First"), nullptr);
  Restart();
  EXPECT_EQ(names(*m_Engine->GetSwitches()), expected) << "as stored in nodrix.cfg";
}

TEST_F(SwitchEngineTest, SavingASwitchDeletedMeanwhileIsRefused) {
  const int64_t id = AddSwitch("Edited", TSwitchActionType::actionShutdown);
  TProgrammedSwitchPtr edited = m_Engine->GetSwitchById(id);
  m_Engine->RemoveSwitch(id);
  EXPECT_EQ(ErrorOf([&] { m_Engine->SaveSwitch(std::move(edited)); }),
            "Unknown switch id: " + std::to_string(id));
  EXPECT_EQ(m_Engine->GetSwitchCount(), 0);
  EXPECT_EQ(AddSwitch("New", TSwitchActionType::actionShutdown), id + 1);
}

// A switch saved while all others are being removed keeps its task.
TEST_F(SwitchEngineTest, RemovingAllSwitchesCancelsOnlyTheirTasks) {
  StartWithBusyTasks();
  AddSwitch("Old", TSwitchActionType::actionShutdown);
  std::thread adder;
  m_Config.OnNextSave([&] {
    adder = std::thread([&] { AddSwitch("New", TSwitchActionType::actionShutdown); });
    // Lets the new switch's task start before the old tasks are cancelled,
    // where it can.
    WaitUntil([&] { return Logged("submitted for switch [New]"); }, std::chrono::seconds(2));
  });
  m_Engine->RemoveAllSwitches();
  adder.join();
  const size_t mark = MessageCount();
  EXPECT_TRUE(WaitUntil([&] { return Count("Evaluating switch: Switch@", mark) > 0; }));
  EXPECT_EQ(Count("Name=Old", mark), 0u);
  EXPECT_EQ(m_Engine->GetSwitchCount(), 1);
}

// A task stuck in a probe past every stop limit: Stop still returns within
// its limit, the engine's end waits for the task (which runs the engine's
// code), and nothing acts after the stop. Under ASan a task that ran on
// against the freed engine would fail here.
TEST_F(SwitchEngineTest, AStopEndsInTimeAndTheEngineOutlivesATaskStuckInAProbe) {
  TTestSignal probing, gate;
  m_Evaluate = [&](TSwitchCondition&) {
    probing.Notify();
    gate.WaitFor();
    return true;  // the switch would fire
  };
  AddSwitch("Stuck", TSwitchActionType::actionShutdown);
  m_Engine->SetScheduleForTesting({milliseconds(0), hours(1)});
  m_Engine->SetStopLimitForTesting(milliseconds(1));
  m_Engine->Start();
  ASSERT_TRUE(probing.WaitFor());

  m_Engine->Stop();
  EXPECT_TRUE(Logged("Switch Engine stopped."));
  std::atomic<bool> ended{false};
  std::thread ender([&] {
    m_Engine.reset();
    ended = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return Logged("Waiting for a switch task that is still running"); }));
  EXPECT_FALSE(ended);
  gate.Notify();
  ender.join();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(m_Power.Kinds().empty());
}

TEST_F(SwitchEngineTest, StartNeedsTheEventLogOnce) {
  m_Engine.reset();  // one "Switch-Executor" at a time
  TSwitchEngine engine(m_Config, m_Dir.File("nodrix.cfg"), m_Settings, m_Power, {}, m_Clock);
  EXPECT_THROW(engine.Start(), Exception);
  TEventLog eventLog{m_Clock};
  engine.SetEventLog(&eventLog);
  EXPECT_THROW(engine.SetEventLog(&eventLog), Exception);
}

}  // namespace
