#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/concurrent/Lifetime.h"
#include "foundation/json/JSON.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"

class IPowerBackend;
class TEventLog;
class TExecutionTask;
class TExecutorService;
class TLogger;
class TSettings;
class TSwitchEngine;

// What the manual actions work with; every member must outlive them.
struct TManualPowerLinks {
  IPowerBackend& m_Power;
  TSettings& m_Settings;    // "settings.hibernate"
  TSwitchEngine& m_Engine;  // its conditions start afresh around a sleep; the block locks
  TEventLog& m_EventLog;
  TLogger& m_Logger;
  const TClock& m_Clock = TClock::System();
  // Tells the helpers of an action asked for ("svc.manual.action"); may be empty.
  std::function<void(TJSONObjectPtr payload)> m_NotifyHelpers = nullptr;
};

// A power action of the dashboard's buttons.
struct TManualAction {
  const char* m_Name;  // as the page sends it: "shutdown", "reboot10min", ...
  const char* m_Base;  // "shutdown", "reboot" or "sleep"
  bool m_Delayed;      // in 10 minutes, else at once
};

// The six actions in the order of the dashboard's buttons: the immediate
// ones, then the delayed ones.
extern const std::array<TManualAction, 6> kManualActions;
// The minutes of the dashboard's delayed buttons.
inline constexpr int kDashboardDelayMinutes = 10;
// The longest delay an action may be asked for: a day.
inline constexpr int kMaxDelayMinutes = 1440;
// nullptr for a name that is none of them.
const TManualAction* FindManualAction(std::string_view name);
// True for "shutdown", "reboot" and "sleep".
bool IsManualActionBase(std::string_view base);

// How long the manual actions wait.
struct TManualPowerDelays {
  std::chrono::milliseconds m_Immediate{3'000};
  // The length of a minute of a delayed action (shorter in tests).
  std::chrono::milliseconds m_Minute{60'000};
  // Between the event of a delayed action and the action itself.
  std::chrono::milliseconds m_Pause{3'000};
};

// What a request of a power action came to.
struct TPowerRequestOutcome {
  // Who holds an immediate action off ("Backup (Copying the disks)"):
  // nothing was done. Empty when the action was started.
  std::string m_HeldOffBy;
  TDateTime m_Due = 0;  // when a delayed action acts; 0 for one at once
};

// The action pending, as the pages and the API show it.
struct TPendingPowerAction {
  std::string m_Base;  // "shutdown", "reboot" or "sleep"
  int m_Minutes = 0;   // as asked for
  TDateTime m_Due = 0;
};

// The power actions asked for on the dashboard's buttons and through the
// API: an immediate action ("shutdown", "reboot", "sleep") runs 3 seconds
// after it is asked for; a delayed one after its minutes (the dashboard's
// buttons: 10) unless it is cancelled. At most one delayed action is pending;
// a new delayed or immediate action replaces it without an event.
//
// Threading: any thread may start and cancel; the actions run as tasks on an
// executor of their own. The pending state is guarded by m_Lock, except the
// active flag, which page data read without it. Nobody waits for a task
// while holding m_Lock, and a finished task clears the pending state only
// when it is still the pending one, so a start or cancel never waits for a
// task that waits for the lock.
class TManualPowerActions {
 public:
  // executorName: "SwitchActions" in the service (names are unique per process).
  TManualPowerActions(TManualPowerLinks links, const std::string& executorName,
                      TManualPowerDelays delays = TManualPowerDelays());
  // Cancels what is pending and waits for an action that is running.
  ~TManualPowerActions();
  TManualPowerActions(const TManualPowerActions&) = delete;
  TManualPowerActions& operator=(const TManualPowerActions&) = delete;

  // What a button or an API call asks for: base "shutdown", "reboot" or
  // "sleep", delayMinutes 0 (at once) or 1 ... kMaxDelayMinutes. An
  // immediate action that a program's block lock holds off (a backup, an
  // update) is not carried out unless forced. Otherwise it leaves its info
  // line ("<origin> action: Shut down in 10 minutes"), its event (an
  // immediate one "log-event.action.*" at once, a delayed one
  // "log-event.delayed.*" with its due time) and tells the helpers.
  TPowerRequestOutcome Request(const std::string& base, int delayMinutes, bool force,
                               const std::string& origin);

  // "shutdown", "reboot" or "sleep"; anything else logs a warning.
  void StartImmediate(const std::string& base);
  // The base after minutes (1 ... kMaxDelayMinutes), and when it is due;
  // anything else logs a warning and answers 0.
  TDateTime StartDelayed(const std::string& base, int minutes);
  // Cancels the pending delayed action with its event ("log-event.cancel.*",
  // with the minutes when they were not the dashboard's 10). False, with a
  // debug line, when none was pending.
  bool CancelDelayed();
  // Drops the pending action without an event and cancels the actions about
  // to run: the service is stopping.
  void Stop();

  // The event of an action being carried out: "log-event.action." + its
  // base, marked as a dry run where the backend only records it.
  void LogActionEvent(const std::string& base);

  bool IsActive() const { return m_Active.load(); }
  // The delayed action pending, else an immediate one until it is due.
  std::optional<TPendingPowerAction> Pending() const;
  // "switchActive" and, while a delayed action is pending, "remaining"
  // (whole seconds) and "actionActive" ("shutdown", "reboot" or "sleep").
  void AddActivity(TJSONObject& json) const;

 private:
  std::unique_ptr<TExecutionTask> NewTask(const std::string& base, int minutes);
  const TExecutionTask* TakePendingLocked() NODRIX_REQUIRES(m_Lock);
  void CancelTask(const TExecutionTask* task);
  void Run(const std::string& base, bool delayed, TExecutionTask& task);
  void Sleep(const char* when);
  void Finished(const TExecutionTask& task);

  TManualPowerLinks m_Links;
  const TManualPowerDelays m_Delays;
  // Destroyed after the lifetime: the tasks it still ends run nothing of ours.
  std::unique_ptr<TExecutorService> m_Executor;

  mutable TMutex m_Lock;
  const TExecutionTask* m_Task NODRIX_GUARDED_BY(m_Lock) = nullptr;  // the pending delayed task
  TPendingPowerAction m_Target NODRIX_GUARDED_BY(m_Lock);
  // The last immediate action (minutes 0), shown as pending until it is due.
  TPendingPowerAction m_Immediate NODRIX_GUARDED_BY(m_Lock);
  std::atomic<bool> m_Active{false};
  // The tasks run this object's code only while it lives (last: revoked first).
  TLifetime m_Lifetime;
};
