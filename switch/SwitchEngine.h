#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/concurrent/Lifetime.h"
#include "foundation/json/JSON.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/Mutex.h"
#include "platform/PlatformPower.h"
#include "switch/NextDue.h"
#include "switch/ProgrammedSwitchList.h"

class IPowerBackend;
class TConfiguration;
class TEventLog;
class TExecutionTask;
class TExecutorService;
class TLogger;
class TSettings;

// What the engine needs from the parts of the service above it.
struct TSwitchEngineLinks {
  // Answers whether a condition holds now (the condition evaluators).
  TConditionEvaluator m_Evaluate;
  // Tells the logged-on users that a switch is about to act
  // ("svc.switch.activated" to the helpers); the payload is the switch's
  // JSON form without secrets.
  std::function<void(TJSONObjectPtr payload)> m_AnnounceActivation;
  // The notification e-mail of a switch that acts; may be empty.
  std::function<void(const TProgrammedSwitch& programmedSwitch)> m_SendNotification;
  // The block locks programs hold now on an operation of a kind (logind's
  // inhibitors); may be empty: then no switch waits for one.
  std::function<std::vector<TInhibitorLock>(TPowerKind kind)> m_BlockingLocks;
  // How long the users have been idle, for the next due times; may be empty.
  TIdleMinutes m_IdleMinutes;
  // How long the load conditions' loads have stayed low, likewise; may be empty.
  TLoadMinutes m_LoadMinutes;
};

// Where a switch that fired stands before it acts.
enum class TCountdownState : uint8_t {
  csCounting,  // the countdown the users may cancel or snooze
  csSnoozed,   // a user put it off: its countdown starts again at m_Due
  csWaiting,   // a program holds a block lock on its action: looked at again at m_Due
};

// A switch that fired and has not acted yet: the users may still cancel it.
struct TSwitchCountdown {
  int64_t m_SwitchId = -1;
  std::string m_Name;
  TSwitchActionType m_Action = TSwitchActionType::actionNone;
  TDateTime m_Due = 0;  // counting down: when it acts unless cancelled
  TCountdownState m_State = TCountdownState::csCounting;
  int m_Snoozes = 0;                    // snoozed so many times in a row
  TDateTime m_WaitingSince = 0;         // csWaiting: since the first look found a lock
  std::vector<TInhibitorLock> m_Locks;  // csWaiting: the locks found last
};

// Owns the programmed switches, keeps them in nodrix.cfg ("switch-data"),
// evaluates each on a recurring task of the "Switch-Executor" and carries out
// the switch that fires: one at a time (the activation lock), never within
// 600 s of the last activation (the grace period, kept as "last-active" so
// it survives the restart a switch caused), after a 60-second countdown the
// logged-on users may cancel when the settings allow it.
//
// Threading: any thread may call the public operations. The master list is
// changed only under its lock; tasks evaluate clones and write back only
// condition state and the last activation. Each field below names its lock.
class TSwitchEngine {
 public:
  static constexpr const char* kSwitchDataKey = "switch-data";
  static constexpr const char* kLastActiveKey = "last-active";
  static constexpr int64_t kGracePeriodSeconds = 600;
  static constexpr int64_t kActivationLockExpiryMinutes = 10;
  // A user may put a switch off by kSnoozeMinutes, kMaxSnoozes times in a row.
  static constexpr int kMaxSnoozes = 3;
  static constexpr int64_t kSnoozeMinutes = 10;
  // How often a switch waiting for a program's block lock looks again.
  static constexpr int64_t kLockCheckSeconds = 30;
  // How long Stop waits for the tasks, in all: part of the service's stop
  // budget.
  static constexpr std::chrono::milliseconds kStopLimit{10'000};

  // A fixed schedule for tests: when a switch's task first runs and how
  // often it runs again (else CheckSchedule.h decides, by condition).
  struct TTaskSchedule {
    std::chrono::milliseconds m_InitialDelay;
    std::chrono::milliseconds m_Period;
  };

  // config/configPath: the store and file the switch list lives in;
  // settings: the application settings; power: carries out the actions.
  TSwitchEngine(TConfiguration& config, std::string configPath, TSettings& settings,
                IPowerBackend& power, TSwitchEngineLinks links,
                const TClock& clock = TClock::System());
  ~TSwitchEngine();
  TSwitchEngine(const TSwitchEngine&) = delete;
  TSwitchEngine& operator=(const TSwitchEngine&) = delete;

  // Once; a second call raises "Eventlog already initialized".
  void SetEventLog(TEventLog* eventLog);
  // Loads the switches and "last-active" (unless a change before the start
  // did), then starts a task per switch; a second call does nothing.
  // Raises "Eventlog has not been set" without an event log.
  void Start();
  // Ends a running countdown as a cancellation, cancels every task and waits
  // up to kStopLimit for them in all. A task stuck longer (in a probe or a
  // power call) is waited for by the destructor: it runs this object's code.
  void Stop();

  // Stores a new (id -1) or edited switch and takes ownership; a new one
  // gets an id and, once started, a task, and goes to the end of the list;
  // an edited one keeps its place. "Duplicated switch name" when the
  // name is taken; "Unknown switch id: <id>" when the edited switch has been
  // deleted meanwhile.
  void SaveSwitch(TProgrammedSwitchPtr programmedSwitch);
  void RemoveSwitch(int64_t id);
  void RemoveAllSwitches();
  // Replaces the whole list (switches from a peer).
  void SetSwitches(const TProgrammedSwitchList& switches);
  std::unique_ptr<TProgrammedSwitchList> GetSwitches();
  int GetSwitchCount();
  TProgrammedSwitchPtr GetSwitchById(int64_t id);
  TProgrammedSwitchPtr GetSwitchByName(const std::string& name);

  // Whether the switch, stored as it is, would power the computer at its
  // first evaluation: it is not paused, has an action, its period includes
  // now and its condition holds now, asked of the engine's own evaluator on
  // a copy with the state it brings (MayHoldAtOnce: a new ping condition of
  // some minutes or a new tweet condition cannot hold yet). The pause after
  // an activation does not change the answer: it only puts that evaluation
  // off. The evaluator runs on the calling thread: a ping of 0 minutes
  // probes its host.
  bool WouldActNow(const TProgrammedSwitch& candidate);

  void ResetSwitchConditions();
  // A user's Cancel (the helper's countdown window, the dashboard): true,
  // with the switch's name, when a countdown was running. With an id, only
  // that switch's countdown is cancelled: a page may show one that has ended.
  bool CancelCurrentActivatedSwitch(std::string& switchName,
                                    std::optional<int64_t> switchId = std::nullopt);
  // A user's Snooze of the countdown running now: it ends, and the switch
  // counts down again kSnoozeMinutes later. False, and nothing changes,
  // without a countdown or once it has been snoozed kMaxSnoozes times in a
  // row; else true with its name and when its countdown starts again.
  bool SnoozeCurrentActivatedSwitch(std::string& switchName, TDateTime& until);
  // The switch counting down now, whether or not any helper shows it, or
  // else the one that fired and waits (snoozed, or for a block lock).
  std::optional<TSwitchCountdown> CurrentCountdown() const;
  // The block locks programs hold now on what the action does; none with
  // "respect.inhibitors" off, for no action, or without a way to read them.
  std::vector<TInhibitorLock> BlockingLocks(TSwitchActionType action);
  // When each switch will next act (NextDue.h), by id.
  std::map<int64_t, TNextDue> NextDueTimes();
  // Ends the pause after an activation; false when there was none to end.
  bool ResumePaused();
  bool IsGracePeriod() const;
  // As IsGracePeriod; until is when the pause ends, 0 outside it.
  bool IsGracePeriodActive(TDateTime& until) const;

  // The body of a switch's task, run once on the calling thread; returns
  // how long the task waits before its next run (without a schedule for tests).
  std::chrono::milliseconds EvaluateSwitchForTesting(int64_t id);
  void SetCountdownForTesting(std::chrono::milliseconds countdown) { m_Countdown = countdown; }
  // One schedule for every task launched from now on, whatever its condition.
  void SetScheduleForTesting(TTaskSchedule schedule) { m_ScheduleForTesting = schedule; }
  // Stop's limit and the executor's shutdown limit.
  void SetStopLimitForTesting(std::chrono::milliseconds limit);

 private:
  // Reads the list and "last-active" once, at the first change or the start.
  void EnsureLoaded();
  void LoadSwitches();
  void KeepUnreadableSwitchData(const TJSONObject& data);
  // Runs change (setting values of the store), then writes nodrix.cfg; a
  // failure is logged and the engine goes on.
  void SaveConfiguration(const std::function<void()>& change);
  void SaveSwitchList();
  void SaveLastActivation(TDateTime value);
  void LaunchTask(const TProgrammedSwitch& programmedSwitch);
  // Takes the switch's task out of the table; the caller then cancels it.
  TExecutionTask* TakeTask(int64_t switchId);
  void CancelTask(int64_t switchId, TExecutionTask* task, uint32_t wait);
  void EndZombieTask(int64_t switchId, TExecutionTask* task);
  // One run of a switch's task; returns the wait before the next.
  std::chrono::milliseconds Evaluate(const TProgrammedSwitch& taskCopy, TExecutionTask* task);
  void EvaluateOnce(const TProgrammedSwitch& taskCopy, TExecutionTask* task);
  void UpdateConditionState(const TProgrammedSwitch& evaluated);
  bool TrySetActivationLock();
  void CheckActivationLock();
  void ReleaseActivationLock();
  // Goes on with the switch that fired (again, after snoozes or a wait).
  void Activate(TProgrammedSwitch& activated, int snoozes);
  // Whether a program's block lock makes the switch wait (it then waits as
  // the pending switch) or has made it wait too long (it then gives up).
  bool WaitsForLock(const TProgrammedSwitch& activated, int snoozes);
  enum class TCountdownEnd { ceElapsed, ceCancelled, ceSnoozed };
  TCountdownEnd RunCountdown(const TProgrammedSwitch& activated, int snoozes);
  // What follows a cancellation, and the end of a wait given up: the pause.
  void PauseAfterCancel();
  // The switch that fired and waits; forgotten once its switch is gone.
  std::optional<TSwitchCountdown> PendingActivation();
  void ClearPending(int64_t switchId);
  void CarryOut(const TProgrammedSwitch& activated);
  TDateTime LastSwitchActivation() const;
  void SetLastSwitchActivation(TDateTime value);
  int64_t SecondsSinceLastActivation(TDateTime now) const;

  TConfiguration& m_Config;
  const std::string m_ConfigPath;
  TSettings& m_Settings;
  IPowerBackend& m_Power;
  const TSwitchEngineLinks m_Links;
  const TClock& m_Clock;
  TLogger* m_Logger;  // "switch"
  std::atomic<TEventLog*> m_EventLog{nullptr};
  std::chrono::milliseconds m_Countdown{60'000};
  std::chrono::milliseconds m_StopLimit{kStopLimit};
  std::optional<TTaskSchedule> m_ScheduleForTesting;  // set before any task is launched

  // Lock order: the list's lock, then m_TaskTableLock; m_SaveListLock, then
  // the store's locks. The list's lock is never held while saving.
  TProgrammedSwitchList m_Switches;  // guards itself (its lock)
  // Copies taken for saving.
  uint64_t m_ListVersion NODRIX_GUARDED_BY(m_Switches.Mutex()) = 0;
  std::atomic<int64_t> m_IdGenerator{0};
  std::once_flag m_Loaded;

  TMutex m_SaveListLock;
  uint64_t m_SavedListVersion NODRIX_GUARDED_BY(m_SaveListLock) = 0;  // the copy stored last

  TMutex m_TaskTableLock;
  // Switch id -> its task. One task per id. An
  // entry leaves only through TakeTask (whoever takes it cancels the task),
  // Stop, or a zombie task that ends itself: so a task taken from the table
  // stays alive until its taker has cancelled it (or Stop has ended all
  // tasks; none is launched after that).
  std::map<int64_t, TExecutionTask*> m_TaskTable NODRIX_GUARDED_BY(m_TaskTableLock);
  // Tasks launch only after Start and before Stop. Start sets m_Started
  // before it copies the list, so a switch saved meanwhile is launched by
  // one or both of them (LaunchTask ignores the second). m_Stopped changes
  // under m_TaskTableLock, so Stop cancels every task launched before.
  std::atomic<bool> m_Started{false};
  std::atomic<bool> m_Stopped{false};

  mutable TMutex m_LastSwitchActivationCS;
  TDateTime m_LastSwitchActivation NODRIX_GUARDED_BY(m_LastSwitchActivationCS) = 0;

  TMutex m_ActivatingSwitchLock;
  bool m_ActivatingSwitch NODRIX_GUARDED_BY(m_ActivatingSwitchLock) = false;
  TDateTime m_ActivatingSwitchTime NODRIX_GUARDED_BY(m_ActivatingSwitchLock) = 0;
  std::atomic<bool> m_TerminateHaltFlag{false};

  mutable TMutex m_CancelLock;
  std::condition_variable m_CancelCondition;
  std::optional<TSwitchCountdown> m_Counting NODRIX_GUARDED_BY(m_CancelLock);
  // How the running countdown ends; none while it runs.
  std::optional<TCountdownEnd> m_CountdownEnd NODRIX_GUARDED_BY(m_CancelLock);
  TDateTime m_SnoozedUntil NODRIX_GUARDED_BY(m_CancelLock) = 0;  // of the last snooze
  // The switch that fired and waits, snoozed or for a lock: one at a time,
  // and no other acts meanwhile.
  std::optional<TSwitchCountdown> m_Pending NODRIX_GUARDED_BY(m_CancelLock);

  // Destroyed right after the lifetime: its shutdown may still wait for
  // tasks, which leave at once then.
  std::unique_ptr<TExecutorService> m_Executor;
  // The tasks' tie to this object (last: revoked first).
  TLifetime m_Lifetime;
};
