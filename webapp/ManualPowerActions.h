#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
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
  TSwitchEngine& m_Engine;  // its conditions start afresh around a sleep
  TEventLog& m_EventLog;
  TLogger& m_Logger;
  const TClock& m_Clock = TClock::System();
};

// A power action of the dashboard's buttons.
struct TManualAction {
  const char* m_Name;     // as the page sends it: "shutdown", "reboot10min", ...
  const char* m_Base;     // "shutdown", "reboot" or "sleep"
  bool m_Delayed;         // in 10 minutes, else at once
  const char* m_LogText;  // the info line of the click
};

// The six actions in the order of the dashboard's buttons: the immediate
// ones, then the delayed ones.
extern const std::array<TManualAction, 6> kManualActions;
// nullptr for a name that is none of them.
const TManualAction* FindManualAction(std::string_view name);

// How long the manual actions wait.
struct TManualPowerDelays {
  std::chrono::milliseconds m_Immediate{3'000};
  std::chrono::milliseconds m_Delayed{600'000};
  // Between the event of a delayed action and the action itself.
  std::chrono::milliseconds m_Pause{3'000};
};

// The dashboard's power buttons: an immediate action ("shutdown", "reboot",
// "sleep") runs 3 seconds after the click; a delayed one ("shutdown10min",
// ...) after 10 minutes unless it is cancelled. At most one delayed action is
// pending; a new delayed or immediate action replaces it without an event.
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

  // "shutdown", "reboot" or "sleep"; anything else logs a warning.
  void StartImmediate(const std::string& name);
  // "shutdown10min", "reboot10min" or "sleep10min", and when it is due;
  // anything else logs a warning and answers 0.
  TDateTime StartDelayed(const std::string& name);
  // Cancels the pending delayed action with its event; none: a debug line.
  void CancelDelayed();
  // Drops the pending action without an event and cancels the actions about
  // to run: the service is stopping.
  void Stop();

  // The event of an action being carried out: "log-event.action." + its
  // base, marked as a dry run where the backend only records it.
  void LogActionEvent(const TManualAction& action);

  bool IsActive() const { return m_Active.load(); }
  // "switchActive" and, while an action is pending, "remaining" (whole
  // seconds) and "actionActive" ("shutdown", "reboot" or "sleep").
  void AddActivity(TJSONObject& json) const;

 private:
  std::unique_ptr<TExecutionTask> NewTask(const TManualAction& action);
  const TExecutionTask* TakePendingLocked() NODRIX_REQUIRES(m_Lock);
  void CancelTask(const TExecutionTask* task);
  void Run(const TManualAction& action, TExecutionTask& task);
  void Sleep(const char* when);
  void Finished(const TExecutionTask& task);

  TManualPowerLinks m_Links;
  const TManualPowerDelays m_Delays;
  // Destroyed after the lifetime: the tasks it still ends run nothing of ours.
  std::unique_ptr<TExecutorService> m_Executor;

  mutable TMutex m_Lock;
  const TExecutionTask* m_Task NODRIX_GUARDED_BY(m_Lock) = nullptr;  // the pending delayed task
  TDateTime m_TargetTime NODRIX_GUARDED_BY(m_Lock) = 0;
  std::string m_TargetAction NODRIX_GUARDED_BY(m_Lock);
  std::atomic<bool> m_Active{false};
  // The tasks run this object's code only while it lives (last: revoked first).
  TLifetime m_Lifetime;
};
