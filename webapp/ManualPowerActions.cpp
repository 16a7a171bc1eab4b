/*
 * Runs the dashboard's manual shutdown, reboot and sleep requests as tasks on a private executor.
 * Request checks inhibitor locks for an undelayed, unforced request, logs and notifies helpers,
 * then starts an immediate or a delayed task. Only a delayed task is tracked in m_Task and
 * m_Target. An immediate one is recorded in m_Immediate, so that Pending reports it until it is
 * due. Start, cancel and stop take the pending task out under m_Lock through TakePendingLocked and
 * cancel it only after releasing the lock. The cancel wait therefore never holds the lock that
 * Finished needs when a delayed task completes.
 */
#include "webapp/ManualPowerActions.h"

#include <algorithm>
#include <cmath>

#include "foundation/concurrent/ExecutorService.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Mutex.h"
#include "platform/PlatformPower.h"
#include "switch/PowerEvents.h"
#include "switch/SwitchEngine.h"
#include "switch/SwitchSettings.h"
#include "switch/SwitchTypes.h"

// Three undelayed names and three "10min" names, each with its base action and whether it waits.
const std::array<TManualAction, 6> kManualActions = {{
    {"shutdown", "shutdown", false},
    {"reboot", "reboot", false},
    {"sleep", "sleep", false},
    {"shutdown10min", "shutdown", true},
    {"reboot10min", "reboot", true},
    {"sleep10min", "sleep", true},
}};

const TManualAction* FindManualAction(std::string_view name) {
  const auto found =
      std::find_if(kManualActions.begin(), kManualActions.end(),
                   [&](const TManualAction& action) { return action.m_Name == name; });
  // An unknown name gives null.
  return found == kManualActions.end() ? nullptr : &*found;
}

bool IsManualActionBase(std::string_view base) {
  return base == "shutdown" || base == "reboot" || base == "sleep";
}

namespace {

// How long a start or cancel waits for a replaced task to end.
constexpr uint32_t kCancelWaitMs = 5'000;
constexpr double kSecondsPerDay = 86'400;

void LogEvent(TEventLog& eventLog, const std::string& id) {
  eventLog.Log(eventLog.New(id, TLogCategory::lcApp, TLogSeverityLevel::slNormal));
}

// The info line of a request: "Dashboard action: Shut down in 10 minutes".
std::string RequestLogText(const std::string& origin, const std::string& base, int minutes) {
  // Any base other than shutdown or reboot reads "Sleep".
  const char* verb = base == "shutdown" ? "Shut down" : base == "reboot" ? "Reboot" : "Sleep";
  std::string text = origin + " action: " + verb;
  if (minutes > 0) {
    // Example: ("Dashboard", "reboot", 1) gives "Dashboard action: Reboot in 1 minute". With 0
    // minutes no delay is added.
    text += " in " + std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }
  return text;
}

// The events of the dashboard's 10 minutes name no number (their texts say
// "10 min"); other delays carry theirs.
std::string DelayedEventId(const std::string& kind, const std::string& base, int minutes) {
  const std::string id = "log-event." + kind + "." + base;
  // Example: for "sleep" with the dashboard delay the id is "log-event.delayed.sleep". With any
  // other count it is "log-event.delayed.sleep.minutes", and the caller adds the count as a
  // parameter.
  return minutes == kDashboardDelayMinutes ? id : id + ".minutes";
}

}  // namespace

TManualPowerActions::TManualPowerActions(TManualPowerLinks links, const std::string& executorName,
                                         TManualPowerDelays delays)
    : m_Links(std::move(links)),
      m_Delays(delays),
      m_Executor(std::make_unique<TExecutorService>(executorName)),
      m_Lifetime([this] {
        m_Links.m_Logger.info("Waiting for a dashboard power action that is still running...");
      }) {}

TManualPowerActions::~TManualPowerActions() {
  // Stop cancels the tracked task and then everything else still on the executor.
  Stop();
}

TPowerRequestOutcome TManualPowerActions::Request(const std::string& base, int delayMinutes,
                                                  bool force, const std::string& origin) {
  TPowerRequestOutcome outcome;
  const std::string logText = RequestLogText(origin, base, delayMinutes);
  // Only an immediate, unforced request consults the inhibitor locks. A held-off request returns
  // with m_HeldOffBy set and nothing started, so the caller can ask the user and retry with force.
  if (delayMinutes == 0 && !force) {
    const std::vector<TInhibitorLock> locks =
        m_Links.m_Engine.BlockingLocks(SwitchActionFromName(base));
    if (!locks.empty()) {
      outcome.m_HeldOffBy = LockHoldersText(locks);
      m_Links.m_Logger.info(logText + ": held off by " + outcome.m_HeldOffBy +
                            "; the user is asked");
      return outcome;
    }
  }
  m_Links.m_Logger.info(logText);
  if (delayMinutes == 0) {
    // An immediate action logs its event now; a delayed one logs it in Run once its delay has
    // passed.
    LogActionEvent(base);
  }
  if (m_Links.m_NotifyHelpers) {
    TJSONObjectPtr notice = TJSONObject::CreateObject();
    // Example: "sleep" with 10 minutes is announced as "sleep10min", the form of the names in
    // kManualActions.
    notice->SetValueString("action",
                           delayMinutes == 0 ? base : base + std::to_string(delayMinutes) + "min");
    m_Links.m_NotifyHelpers(std::move(notice));
  }
  if (delayMinutes == 0) {
    StartImmediate(base);
    return outcome;
  }
  outcome.m_Due = StartDelayed(base, delayMinutes);
  TEventLogEntryPtr requested =
      m_Links.m_EventLog.New(DelayedEventId("delayed", base, delayMinutes), TLogCategory::lcApp,
                             TLogSeverityLevel::slNormal);
  requested->AddParam(outcome.m_Due);
  // The dashboard delay's event text names no number, so only other delays add the count.
  if (delayMinutes != kDashboardDelayMinutes) {
    requested->AddParam(static_cast<int64_t>(delayMinutes));
  }
  m_Links.m_EventLog.Log(std::move(requested));
  return outcome;
}

std::unique_ptr<TExecutionTask> TManualPowerActions::NewTask(const std::string& base, int minutes) {
  const bool delayed = minutes > 0;
  auto task = std::make_unique<TExecutionTask>(delayed ? "DelayedAction" : "ImmediateAction");
  task->SetOwner(m_Lifetime.Handle());
  // Example: with m_Minute at 60000 ms, 10 minutes gives an initial delay of 600000 ms.
  task->SetInitialDelay(TTimeSpan::FromMilliseconds(delayed ? m_Delays.m_Minute.count() * minutes
                                                            : m_Delays.m_Immediate.count()));
  // base is captured by value, because the task runs after the caller's string is gone.
  task->SetOnExecute([this, base, delayed](TExecutionTask& self) { Run(base, delayed, self); });
  if (delayed) {
    // Only delayed tasks clear the pending state when they end; immediate ones are never held in
    // m_Task.
    task->SetOnCompleted([this](TExecutionTask& self) { Finished(self); });
  }
  return task;
}

void TManualPowerActions::StartImmediate(const std::string& base) {
  if (!IsManualActionBase(base)) {
    m_Links.m_Logger.warn("Unexpected immediate action: " + base);
    return;
  }
  const TExecutionTask* replaced;
  {
    TMutexLock lock(m_Lock);
    // The immediate task is queued under the lock. Any delayed action still waiting is taken out
    // and cancelled after the lock is released.
    m_Executor->Submit(NewTask(base, 0));
    replaced = TakePendingLocked();
    // The delay in milliseconds is turned into a fraction of a day: 2000 ms adds 2000/1000/86400
    // days.
    m_Immediate = TPendingPowerAction{
        base, 0, m_Links.m_Clock.Now() + m_Delays.m_Immediate.count() / 1000.0 / kSecondsPerDay};
  }
  CancelTask(replaced);
}

TDateTime TManualPowerActions::StartDelayed(const std::string& base, int minutes) {
  // Unknown bases and delays outside 1..kMaxDelayMinutes start nothing and return 0 as the due
  // time.
  if (!IsManualActionBase(base) || minutes < 1 || minutes > kMaxDelayMinutes) {
    m_Links.m_Logger.warn("Unexpected delayed action: " + base + " in " + std::to_string(minutes) +
                          " min");
    return 0;
  }
  const TExecutionTask* replaced;
  TDateTime due;
  {
    TMutexLock lock(m_Lock);
    replaced = TakePendingLocked();
    std::unique_ptr<TExecutionTask> task = NewTask(base, minutes);
    // m_Task only identifies the task for Finished and cancelling; ownership passes to the
    // executor at Submit.
    m_Task = task.get();
    // Example: 10 minutes with m_Minute at 60000 ms adds 600000/1000/86400, about 0.00694 days.
    due = m_Links.m_Clock.Now() + minutes * m_Delays.m_Minute.count() / 1000.0 / kSecondsPerDay;
    m_Target = TPendingPowerAction{base, minutes, due};
    m_Active = true;
    m_Executor->Submit(std::move(task));
  }
  CancelTask(replaced);
  return due;
}

bool TManualPowerActions::CancelDelayed() {
  const TExecutionTask* cancelled;
  {
    TMutexLock lock(m_Lock);
    // With no delayed action pending nothing is logged, and the caller gets false.
    if (m_Task == nullptr) {
      m_Links.m_Logger.debug("Switch action already cancelled.");
      return false;
    }
    TEventLogEntryPtr entry =
        m_Links.m_EventLog.New(DelayedEventId("cancel", m_Target.m_Base, m_Target.m_Minutes),
                               TLogCategory::lcApp, TLogSeverityLevel::slNormal);
    if (m_Target.m_Minutes != kDashboardDelayMinutes) {
      entry->AddParam(static_cast<int64_t>(m_Target.m_Minutes));
    }
    m_Links.m_EventLog.Log(std::move(entry));
    cancelled = TakePendingLocked();
  }
  CancelTask(cancelled);
  return true;
}

void TManualPowerActions::Stop() {
  const TExecutionTask* pending;
  {
    TMutexLock lock(m_Lock);
    pending = TakePendingLocked();
  }
  CancelTask(pending);
  // CancelAll also covers immediate tasks, which are never held in m_Task.
  m_Executor->CancelAll(kCancelWaitMs);
}

std::optional<TPendingPowerAction> TManualPowerActions::Pending() const {
  TMutexLock lock(m_Lock);
  if (m_Task != nullptr) {
    return m_Target;
  }
  // An immediate action counts as pending until its due time, since it is never held in m_Task.
  if (m_Immediate.m_Due > m_Links.m_Clock.Now()) {
    return m_Immediate;
  }
  return std::nullopt;
}

void TManualPowerActions::AddActivity(TJSONObject& json) const {
  TMutexLock lock(m_Lock);
  json.SetValueBoolean("switchActive", m_Task != nullptr);
  if (m_Task != nullptr) {
    // Day fractions become seconds. A task past due but not yet finished shows 0 rather than a
    // negative count.
    const double seconds = (m_Target.m_Due - m_Links.m_Clock.Now()) * kSecondsPerDay;
    json.SetValueNumber("remaining", std::max<int64_t>(0, std::llround(seconds)));
    json.SetValueString("actionActive", m_Target.m_Base);
  }
}

void TManualPowerActions::LogActionEvent(const std::string& base) {
  LogEvent(m_Links.m_EventLog, PowerEventId("log-event.action." + base, m_Links.m_Power));
}

// Clears the pending state and hands its task to the caller, who cancels it
// after releasing the lock.
const TExecutionTask* TManualPowerActions::TakePendingLocked() {
  const TExecutionTask* task = m_Task;
  m_Task = nullptr;
  m_Target = TPendingPowerAction();
  m_Active = false;
  return task;
}

void TManualPowerActions::CancelTask(const TExecutionTask* task) {
  if (task != nullptr) {
    m_Executor->Cancel(task, kCancelWaitMs);
  }
}

void TManualPowerActions::Run(const std::string& base, bool delayed, TExecutionTask& task) {
  const char* when = delayed ? "delayed" : "immediate";
  if (base == "shutdown") {
    m_Links.m_Logger.info(std::string("Shutting down (") + when + ") from dashboard...");
  } else if (base == "reboot") {
    m_Links.m_Logger.info(std::string("Rebooting (") + when + ") from dashboard...");
  }
  if (delayed) {
    LogActionEvent(base);
    // A cancel during this pause still stops the action.
    task.Wait(TTimeSpan::FromMilliseconds(m_Delays.m_Pause.count()));
  }
  if (base == "shutdown") {
    m_Links.m_Power.ExecutePowerAction(TPowerKind::pkPowerOff);
  } else if (base == "reboot") {
    m_Links.m_Power.ExecutePowerAction(TPowerKind::pkRestart);
  } else {
    // Any base other than shutdown or reboot ends up here.
    Sleep(when);
  }
}
// The switch conditions start afresh before and after: time spent asleep
// must not count as idle or unreachable time.
void TManualPowerActions::Sleep(const char* when) {
  m_Links.m_Engine.ResetSwitchConditions();
  const bool hibernate = m_Links.m_Settings.Get(&TSettingsValues::m_Hibernate);
  m_Links.m_Logger.info(std::string("Putting system to ") + (hibernate ? "hibernate" : "sleep") +
                        " (" + when + ") from dashboard...");
  m_Links.m_Power.ExecutePowerAction(hibernate ? TPowerKind::pkHibernate : TPowerKind::pkSleep);
  m_Links.m_Engine.ResetSwitchConditions();
}

void TManualPowerActions::Finished(const TExecutionTask& task) {
  TMutexLock lock(m_Lock);
  // Comparing with the current task keeps a replaced task that ends late from clearing a newer
  // action's state.
  if (m_Task == &task) {
    TakePendingLocked();
  }
}
