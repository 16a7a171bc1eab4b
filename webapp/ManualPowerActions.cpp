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

const std::array<TManualAction, 6> kManualActions = {{
    {"shutdown", "shutdown", false, "Dashboard action: Shut down"},
    {"reboot", "reboot", false, "Dashboard action: Reboot"},
    {"sleep", "sleep", false, "Dashboard action: Sleep"},
    {"shutdown10min", "shutdown", true, "Dashboard action: Shut down in 10 minutes"},
    {"reboot10min", "reboot", true, "Dashboard action: Reboot in 10 minutes"},
    {"sleep10min", "sleep", true, "Dashboard action: Sleep in 10 minutes"},
}};

const TManualAction* FindManualAction(std::string_view name) {
  const auto found =
      std::find_if(kManualActions.begin(), kManualActions.end(),
                   [&](const TManualAction& action) { return action.m_Name == name; });
  return found == kManualActions.end() ? nullptr : &*found;
}

namespace {

// How long a start or cancel waits for a replaced task to end.
constexpr uint32_t kCancelWaitMs = 5'000;
constexpr double kSecondsPerDay = 86'400;

void LogEvent(TEventLog& eventLog, const std::string& id) {
  eventLog.Log(eventLog.New(id, TLogCategory::lcApp, TLogSeverityLevel::slNormal));
}

}  // namespace

TManualPowerActions::TManualPowerActions(TManualPowerLinks links, const std::string& executorName,
                                         TManualPowerDelays delays)
    : m_Links(links),
      m_Delays(delays),
      m_Executor(std::make_unique<TExecutorService>(executorName)),
      m_Lifetime([this] {
        m_Links.m_Logger.info("Waiting for a dashboard power action that is still running...");
      }) {}

TManualPowerActions::~TManualPowerActions() {
  Stop();
}

std::unique_ptr<TExecutionTask> TManualPowerActions::NewTask(const TManualAction& action) {
  auto task =
      std::make_unique<TExecutionTask>(action.m_Delayed ? "DelayedAction" : "ImmediateAction");
  task->SetOwner(m_Lifetime.Handle());
  task->SetInitialDelay(TTimeSpan::FromMilliseconds(
      (action.m_Delayed ? m_Delays.m_Delayed : m_Delays.m_Immediate).count()));
  task->SetOnExecute([this, &action](TExecutionTask& self) { Run(action, self); });
  if (action.m_Delayed) {
    task->SetOnCompleted([this](TExecutionTask& self) { Finished(self); });
  }
  return task;
}

void TManualPowerActions::StartImmediate(const std::string& name) {
  const TManualAction* action = FindManualAction(name);
  if (action == nullptr || action->m_Delayed) {
    m_Links.m_Logger.warn("Unexpected immediate action: " + name);
    return;
  }
  const TExecutionTask* replaced;
  {
    TMutexLock lock(m_Lock);
    m_Executor->Submit(NewTask(*action));
    replaced = TakePendingLocked();
  }
  CancelTask(replaced);
}

TDateTime TManualPowerActions::StartDelayed(const std::string& name) {
  const TManualAction* action = FindManualAction(name);
  if (action == nullptr || !action->m_Delayed) {
    m_Links.m_Logger.warn("Unexpected delayed action: " + name);
    return 0;
  }
  const TExecutionTask* replaced;
  TDateTime due;
  {
    TMutexLock lock(m_Lock);
    replaced = TakePendingLocked();
    std::unique_ptr<TExecutionTask> task = NewTask(*action);
    m_Task = task.get();
    m_TargetAction = action->m_Base;
    m_TargetTime = m_Links.m_Clock.Now() + m_Delays.m_Delayed.count() / 1000.0 / kSecondsPerDay;
    due = m_TargetTime;
    m_Active = true;
    m_Executor->Submit(std::move(task));
  }
  CancelTask(replaced);
  return due;
}

void TManualPowerActions::CancelDelayed() {
  const TExecutionTask* cancelled;
  {
    TMutexLock lock(m_Lock);
    if (m_Task == nullptr) {
      m_Links.m_Logger.debug("Switch action already cancelled.");
      return;
    }
    LogEvent(m_Links.m_EventLog, "log-event.cancel." + m_TargetAction);
    cancelled = TakePendingLocked();
  }
  CancelTask(cancelled);
}

void TManualPowerActions::Stop() {
  const TExecutionTask* pending;
  {
    TMutexLock lock(m_Lock);
    pending = TakePendingLocked();
  }
  CancelTask(pending);
  m_Executor->CancelAll(kCancelWaitMs);
}

void TManualPowerActions::AddActivity(TJSONObject& json) const {
  TMutexLock lock(m_Lock);
  json.SetValueBoolean("switchActive", m_Active.load());
  if (m_Active) {
    const double seconds = (m_TargetTime - m_Links.m_Clock.Now()) * kSecondsPerDay;
    json.SetValueNumber("remaining", std::max<int64_t>(0, std::llround(seconds)));
    json.SetValueString("actionActive", m_TargetAction);
  }
}

void TManualPowerActions::LogActionEvent(const TManualAction& action) {
  LogEvent(m_Links.m_EventLog,
           PowerEventId(std::string("log-event.action.") + action.m_Base, m_Links.m_Power));
}

// Clears the pending state and hands its task to the caller, who cancels it
// after releasing the lock.
const TExecutionTask* TManualPowerActions::TakePendingLocked() {
  const TExecutionTask* task = m_Task;
  m_Task = nullptr;
  m_TargetTime = 0;
  m_TargetAction.clear();
  m_Active = false;
  return task;
}

void TManualPowerActions::CancelTask(const TExecutionTask* task) {
  if (task != nullptr) {
    m_Executor->Cancel(task, kCancelWaitMs);
  }
}

void TManualPowerActions::Run(const TManualAction& action, TExecutionTask& task) {
  const std::string base = action.m_Base;
  const char* when = action.m_Delayed ? "delayed" : "immediate";
  if (base == "shutdown") {
    m_Links.m_Logger.info(std::string("Shutting down (") + when + ") from dashboard...");
  } else if (base == "reboot") {
    m_Links.m_Logger.info(std::string("Rebooting (") + when + ") from dashboard...");
  }
  if (action.m_Delayed) {
    LogActionEvent(action);
    // A cancel during this pause still stops the action.
    task.Wait(TTimeSpan::FromMilliseconds(m_Delays.m_Pause.count()));
  }
  if (base == "shutdown") {
    m_Links.m_Power.ExecutePowerAction(TPowerKind::pkPowerOff);
  } else if (base == "reboot") {
    m_Links.m_Power.ExecutePowerAction(TPowerKind::pkRestart);
  } else {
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
  if (m_Task == &task) {
    TakePendingLocked();
  }
}
