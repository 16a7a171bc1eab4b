#include "webapp/ManualPowerActions.h"

#include <cmath>

#include "foundation/concurrent/ExecutorService.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/logging/Logger.h"
#include "platform/PlatformPower.h"
#include "switch/SwitchEngine.h"
#include "switch/SwitchSettings.h"

namespace {

// How long a start or cancel waits for a replaced task to end.
constexpr uint32_t kCancelWaitMs = 5'000;
constexpr double kSecondsPerDay = 86'400;

const char* BaseAction(const std::string& delayed) {
  if (delayed == "shutdown10min")
    return "shutdown";
  if (delayed == "reboot10min")
    return "reboot";
  if (delayed == "sleep10min")
    return "sleep";
  return nullptr;
}

bool IsImmediate(const std::string& action) {
  return action == "shutdown" || action == "reboot" || action == "sleep";
}

void LogEvent(TEventLog& eventLog, const std::string& id) {
  eventLog.Log(eventLog.New(id, TLogCategory::lcApp, TLogSeverityLevel::slNormal));
}

}  // namespace

TManualPowerActions::TManualPowerActions(TManualPowerLinks links, const std::string& executorName,
                                         TManualPowerDelays delays)
    : m_Links(links),
      m_Delays(delays),
      m_Executor(std::make_unique<TExecutorService>(executorName)) {}

TManualPowerActions::~TManualPowerActions() {
  const TExecutionTask* pending;
  {
    std::lock_guard lock(m_Lock);
    pending = TakePendingLocked();
  }
  CancelTask(pending);
  m_Lifetime.Revoke([this] {
    m_Links.m_Logger.info("Waiting for a dashboard power action that is still running...");
  });
  m_Executor.reset();
}

std::unique_ptr<TExecutionTask> TManualPowerActions::NewTask(const char* name,
                                                             const std::string& action,
                                                             std::chrono::milliseconds delay,
                                                             bool delayed) {
  auto task = std::make_unique<TExecutionTask>(name);
  task->SetOwner(m_Lifetime.Handle());
  task->SetInitialDelay(TTimeSpan::FromMilliseconds(delay.count()));
  task->SetOnExecute([this, action, delayed](TExecutionTask& self) {
    if (delayed) {
      RunDelayed(self, action);
    } else {
      RunImmediate(action);
    }
  });
  if (delayed) {
    task->SetOnCompleted([this](TExecutionTask& self) { Finished(self); });
  }
  return task;
}

void TManualPowerActions::StartImmediate(const std::string& action) {
  if (!IsImmediate(action)) {
    m_Links.m_Logger.warn("Unexpected immediate action: " + action);
    return;
  }
  const TExecutionTask* replaced;
  {
    std::lock_guard lock(m_Lock);
    m_Executor->Submit(NewTask("ImmediateAction", action, m_Delays.m_Immediate, false));
    replaced = TakePendingLocked();
  }
  CancelTask(replaced);
}

void TManualPowerActions::StartDelayed(const std::string& action) {
  const char* base = BaseAction(action);
  if (base == nullptr) {
    m_Links.m_Logger.warn("Unexpected delayed action: " + action);
    return;
  }
  const TExecutionTask* replaced;
  {
    std::lock_guard lock(m_Lock);
    replaced = TakePendingLocked();
    std::unique_ptr<TExecutionTask> task =
        NewTask("DelayedAction", action, m_Delays.m_Delayed, true);
    m_Task = task.get();
    m_TargetAction = base;
    m_TargetTime = m_Links.m_Clock.Now() + m_Delays.m_Delayed.count() / 1000.0 / kSecondsPerDay;
    m_Active = true;
    m_Executor->Submit(std::move(task));
  }
  CancelTask(replaced);
}

void TManualPowerActions::CancelDelayed() {
  const TExecutionTask* cancelled;
  {
    std::lock_guard lock(m_Lock);
    if (m_Task == nullptr) {
      m_Links.m_Logger.debug("Switch action already cancelled.");
      return;
    }
    LogEvent(m_Links.m_EventLog, "log-event.cancel." + m_TargetAction);
    cancelled = TakePendingLocked();
  }
  CancelTask(cancelled);
}

void TManualPowerActions::AddActivity(TJSONObject& json) const {
  std::lock_guard lock(m_Lock);
  json.SetValueBoolean("switchActive", m_Active.load());
  if (m_Active) {
    const double seconds = (m_TargetTime - m_Links.m_Clock.Now()) * kSecondsPerDay;
    json.SetValueNumber("remaining", std::max<int64_t>(0, std::llround(seconds)));
    json.SetValueString("actionActive", m_TargetAction);
  }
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

void TManualPowerActions::RunImmediate(const std::string& action) {
  if (action == "shutdown") {
    m_Links.m_Logger.info("Shutting down (immediate) from dashboard...");
    m_Links.m_Power.ExecutePowerAction(TPowerKind::pkPowerOff);
  } else if (action == "reboot") {
    m_Links.m_Logger.info("Rebooting (immediate) from dashboard...");
    m_Links.m_Power.ExecutePowerAction(TPowerKind::pkRestart);
  } else {
    Sleep("immediate");
  }
}

void TManualPowerActions::RunDelayed(TExecutionTask& task, const std::string& action) {
  const std::string base = BaseAction(action);
  if (base == "shutdown") {
    m_Links.m_Logger.info("Shutting down (delayed) from dashboard...");
  } else if (base == "reboot") {
    m_Links.m_Logger.info("Rebooting (delayed) from dashboard...");
  }
  LogEvent(m_Links.m_EventLog, "log-event.action." + base);
  // A cancel during this pause still stops the action.
  task.Wait(TTimeSpan::FromMilliseconds(m_Delays.m_Pause.count()));
  if (base == "shutdown") {
    m_Links.m_Power.ExecutePowerAction(TPowerKind::pkPowerOff);
  } else if (base == "reboot") {
    m_Links.m_Power.ExecutePowerAction(TPowerKind::pkRestart);
  } else {
    Sleep("delayed");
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
  std::lock_guard lock(m_Lock);
  if (m_Task == &task) {
    TakePendingLocked();
  }
}
