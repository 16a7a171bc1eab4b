#include "switch/SwitchEngine.h"

#include <set>

#include "config/Configuration.h"
#include "foundation/concurrent/ExecutorService.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Exceptions.h"
#include "switch/SwitchSettings.h"

namespace {

struct TSchedule {
  int64_t m_InitialDelaySeconds;
  int64_t m_PeriodSeconds;
};

// How often each kind of condition is looked at.
TSchedule ScheduleOf(TSwitchConditionType type) {
  switch (type) {
    case TSwitchConditionType::condNone:
    case TSwitchConditionType::condTime:
    case TSwitchConditionType::condIdle:
      return {3, 5};
    case TSwitchConditionType::condProcess:
      return {10, 20};
    case TSwitchConditionType::condPing:
    case TSwitchConditionType::condTweet:
      return {10, 30};
    case TSwitchConditionType::condBattery:
      return {10, 60};
  }
  return {10, 20};
}

std::string TaskName(int64_t switchId) { return "SwitchTask-" + std::to_string(switchId); }

std::string Describe(const std::exception& e) { return ExceptionClassName(e) + " - " + e.what(); }

}  // namespace

TSwitchEngine::TSwitchEngine(TConfiguration& config, std::string configPath, TSettings& settings,
                             IPowerBackend& power, TSwitchEngineLinks links, const TClock& clock)
    : m_Config(config),
      m_ConfigPath(std::move(configPath)),
      m_Settings(settings),
      m_Power(power),
      m_Links(std::move(links)),
      m_Clock(clock),
      m_Logger(TLogger::GetLogger("switch", true)),
      m_Executor(std::make_unique<TExecutorService>("Switch-Executor")) {
  m_Logger->SetDefaultThreadName("SWITCH");
}

TSwitchEngine::~TSwitchEngine() {
  if (!m_Stopped) {
    Stop();
  }
}

void TSwitchEngine::SetEventLog(TEventLog* eventLog) {
  TEventLog* none = nullptr;
  if (!m_EventLog.compare_exchange_strong(none, eventLog)) {
    throw Exception("Eventlog already initialized");
  }
}

void TSwitchEngine::Start() {
  m_Logger->info("Initializing Switch Engine...");
  if (m_EventLog == nullptr) {
    throw Exception("Eventlog has not been set");
  }
  LoadSwitches();
  std::unique_ptr<TProgrammedSwitchList> switches = CloneAs(m_Switches);
  int64_t largestId = 0;
  for (int i = 0; i < switches->GetCount(); ++i) {
    largestId = std::max(largestId, switches->GetItem(i)->GetId());
  }
  m_IdGenerator = largestId;
  m_Logger->info("Starting switch tasks...");
  for (int i = 0; i < switches->GetCount(); ++i) {
    LaunchTask(*switches->GetItem(i));
  }
  m_Logger->info(std::to_string(switches->GetCount()) + " tasks started.");
  m_Logger->info("Switch Engine initialized.");
}

void TSwitchEngine::LoadSwitches() {
  try {
    if (TJSONObjectPtr data = m_Config.GetValueJSON(kSwitchDataKey)) {
      m_Switches.LoadFromJSON(*data, m_Clock);
      m_Logger->info("Switch list loaded. " + std::to_string(m_Switches.GetCount()) +
                     " switches found.");
      ResetSwitchConditions();
    } else {
      m_Logger->info("Switch list is empty.");
    }
    SetLastSwitchActivation(m_Config.GetValueDateTime(kLastActiveKey, 0));
  } catch (const std::exception& e) {
    m_Logger->fatal("Unable to load configuration file [" + m_ConfigPath + "] :" + Describe(e));
  }
}

void TSwitchEngine::Stop() {
  m_Logger->info("Stopping Switch Engine...");
  m_Stopped = true;
  {
    // A running countdown ends as a cancellation.
    std::lock_guard lock(m_CancelLock);
    m_CancelSwitchFlag = true;
  }
  m_CancelCondition.notify_all();
  m_Logger->debug("Cancelling all switch tasks...");
  {
    std::lock_guard lock(m_TaskTableLock);
    m_TaskTable.clear();
  }
  m_Executor->CancelAll(300'000);
  m_Logger->debug("All switch tasks cancelled.");
  m_Logger->info("Switch Engine stopped.");
}

void TSwitchEngine::SaveSwitchList() {
  try {
    m_Config.SetValueJSON(kSwitchDataKey, CloneAs(m_Switches)->SaveToJSON());
    m_Config.SaveToFile(m_ConfigPath);
  } catch (const std::exception& e) {
    m_Logger->error("Unable to save configuration file [" + m_ConfigPath + "] :" + Describe(e));
  }
}

void TSwitchEngine::SaveSwitch(TProgrammedSwitchPtr programmedSwitch) {
  programmedSwitch->SetModified(m_Clock.Now());
  TProgrammedSwitchPtr taskCopy;
  {
    auto guard = m_Switches.Guard();
    // Checked before anything changes, so a refused edit keeps the stored switch.
    const TProgrammedSwitch* sameName = m_Switches.GetByName(programmedSwitch->GetName());
    if (sameName != nullptr && sameName->GetId() != programmedSwitch->GetId()) {
      throw Exception("Duplicated switch name");
    }
    if (programmedSwitch->GetId() == -1) {
      programmedSwitch->SetId(++m_IdGenerator);
      taskCopy = CloneAs(*programmedSwitch);
    } else if (const TProgrammedSwitch* stored = m_Switches.GetById(programmedSwitch->GetId())) {
      programmedSwitch->SetVersion(stored->GetVersion() + 1);
      m_Switches.Remove(stored);
    }
    m_Switches.Add(std::move(programmedSwitch));
  }
  SaveSwitchList();
  // An edited switch keeps its task, which reads the new data on its next run.
  if (taskCopy) {
    LaunchTask(*taskCopy);
  }
}

void TSwitchEngine::RemoveSwitch(int64_t id) {
  m_Switches.Remove(id);
  SaveSwitchList();
  CancelTask(id);
}

void TSwitchEngine::RemoveAllSwitches() {
  m_Switches.Clear();
  SaveSwitchList();
  {
    std::lock_guard lock(m_TaskTableLock);
    m_TaskTable.clear();
  }
  m_Executor->CancelAll(120'000);
}

void TSwitchEngine::SetSwitches(const TProgrammedSwitchList& switches) {
  std::set<int64_t> oldIds;
  std::set<int64_t> newIds;
  std::unique_ptr<TProgrammedSwitchList> incoming = CloneAs(switches);
  {
    auto guard = m_Switches.Guard();
    for (int i = 0; i < m_Switches.GetCount(); ++i) {
      oldIds.insert(m_Switches.GetItem(i)->GetId());
    }
    m_Switches.Clear();
    int64_t largestId = 0;
    for (int i = 0; i < incoming->GetCount(); ++i) {
      const TProgrammedSwitch& item = *incoming->GetItem(i);
      newIds.insert(item.GetId());
      largestId = std::max(largestId, item.GetId());
      m_Switches.Add(CloneAs(item));
    }
    m_IdGenerator = largestId;
  }
  SaveSwitchList();
  m_Logger->info("Updating switch tasks...");
  int cancelled = 0;
  for (int64_t id : oldIds) {
    if (!newIds.count(id)) {
      m_Logger->info("Cancelling deleted switch: " + std::to_string(id));
      CancelTask(id);
      ++cancelled;
    }
  }
  int launched = 0;
  for (int i = 0; i < incoming->GetCount(); ++i) {
    const TProgrammedSwitch& item = *incoming->GetItem(i);
    if (!oldIds.count(item.GetId())) {
      m_Logger->info("Launching switch: " + item.ToString());
      LaunchTask(item);
      ++launched;
    }
  }
  m_Logger->info("Switch tasks updated: " + std::to_string(launched) + " tasks launched; " +
                 std::to_string(cancelled) + " tasks cancelled.");
}

std::unique_ptr<TProgrammedSwitchList> TSwitchEngine::GetSwitches() const {
  return CloneAs(m_Switches);
}

int TSwitchEngine::GetSwitchCount() const { return m_Switches.GetCount(); }

TProgrammedSwitchPtr TSwitchEngine::GetSwitchById(int64_t id) const {
  auto guard = m_Switches.Guard();
  const TProgrammedSwitch* stored = m_Switches.GetById(id);
  return stored ? CloneAs(*stored) : nullptr;
}

TProgrammedSwitchPtr TSwitchEngine::GetSwitchByName(const std::string& name) const {
  auto guard = m_Switches.Guard();
  const TProgrammedSwitch* stored = m_Switches.GetByName(name);
  return stored ? CloneAs(*stored) : nullptr;
}

void TSwitchEngine::ResetSwitchConditions() {
  m_Logger->info("Resetting conditions...");
  {
    auto guard = m_Switches.Guard();
    for (int i = 0; i < m_Switches.GetCount(); ++i) {
      m_Switches.GetItem(i)->GetCondition().ResetState();
    }
  }
  m_Logger->info("Switch conditions have been reset.");
}

// The task evaluates its own copy of the switch (freed with the task) and
// looks the stored switch up on every run.
void TSwitchEngine::LaunchTask(const TProgrammedSwitch& programmedSwitch) {
  if (m_Stopped) {
    return;
  }
  const int64_t id = programmedSwitch.GetId();
  const TSchedule schedule = ScheduleOf(programmedSwitch.GetCondition().GetType());
  auto task = std::make_unique<TExecutionTask>(TaskName(id));
  task->SetRecurrent(true);
  task->SetInitialDelay(TTimeSpan::FromSeconds(schedule.m_InitialDelaySeconds));
  task->SetDelay(TTimeSpan::FromSeconds(schedule.m_PeriodSeconds));
  task->SetDataObject(CloneAs(programmedSwitch));
  task->SetOnExecute([this](TExecutionTask& self) {
    Evaluate(static_cast<const TProgrammedSwitch&>(*self.GetDataObject()), &self);
  });
  {
    std::lock_guard lock(m_TaskTableLock);
    m_TaskTable[id] = task.get();
    m_Executor->Submit(std::move(task));
  }
  m_Logger->debug("Switch task " + TaskName(id) + " submitted for switch [" +
                  programmedSwitch.GetName() + "]");
}

// Entries leave the table only here and in Stop/RemoveAllSwitches, so a task
// found in the table is alive while the table's lock is held.
void TSwitchEngine::CancelTask(int64_t switchId) {
  const std::string name = TaskName(switchId);
  m_Logger->debug("Cancelling switch task " + name);
  try {
    std::lock_guard lock(m_TaskTableLock);
    auto it = m_TaskTable.find(switchId);
    if (it != m_TaskTable.end()) {
      TExecutionTask* task = it->second;
      m_TaskTable.erase(it);
      m_Executor->Cancel(task, 2000);
      m_Logger->debug("Switch task " + name + " cancelled.");
    }
  } catch (const std::exception& e) {
    m_Logger->error("Exception cancelling switch task :" + Describe(e));
  }
}

void TSwitchEngine::EvaluateSwitchForTesting(int64_t id) {
  TProgrammedSwitchPtr copy = GetSwitchById(id);
  if (!copy) {
    copy = std::make_unique<TProgrammedSwitch>();
    copy->SetId(id);
  }
  Evaluate(*copy, nullptr);
}

void TSwitchEngine::Evaluate(const TProgrammedSwitch& taskCopy, TExecutionTask* task) {
  auto allowInterrupt = [task] {
    if (task != nullptr) {
      task->AllowInterrupt();
    }
  };
  if (IsGracePeriod()) {
    const int64_t minutesLeft = 10 - SecondsSinceLastActivation(m_Clock.Now()) / 60;
    m_Logger->info("Currently in grace period. " + std::to_string(minutesLeft) + " minutes left.");
    return;
  }
  TProgrammedSwitchPtr evaluated = GetSwitchById(taskCopy.GetId());
  if (!evaluated) {
    m_Logger->warn("Zombie switch, skipping check: " + taskCopy.ToString());
    CancelTask(taskCopy.GetId());
    return;
  }
  if (evaluated->IsPaused()) {
    m_Logger->debug("Skipping paused switch: " + evaluated->ToString());
    return;
  }
  allowInterrupt();
  m_Logger->debug("Evaluating switch: " + evaluated->ToString());
  const TDateTime now = m_Clock.Now();
  bool fired = false;
  if (evaluated->SwitchIsOn(now, m_Links.m_Evaluate)) {
    evaluated->GetCondition().ResetState();
    evaluated->SetLastActivation(now);
    m_Logger->info("Switch is activated: " + evaluated->GetName() +
                   "; Action: " + SwitchActionName(evaluated->GetAction()));
    fired = true;
  }
  allowInterrupt();
  UpdateConditionState(*evaluated);
  allowInterrupt();
  CheckActivationLock();
  if (!fired) {
    m_Logger->info("No active switches detected.");
  } else if (!IsGracePeriod() && TrySetActivationLock()) {
    Activate(*evaluated);
  } else {
    m_Logger->info("Skipping active switch, system disabled.");
  }
  m_Logger->info("Switch evaluation completed.");
}

// Only the run-time state of the condition goes back, and only while the
// stored switch is the one that was evaluated: an edit in between wins.
void TSwitchEngine::UpdateConditionState(const TProgrammedSwitch& evaluated) {
  auto guard = m_Switches.Guard();
  TProgrammedSwitch* stored = m_Switches.GetById(evaluated.GetId());
  if (stored == nullptr || stored->GetVersion() != evaluated.GetVersion() ||
      stored->GetCondition().GetType() != evaluated.GetCondition().GetType()) {
    return;
  }
  const std::string before = stored->GetCondition().ToString();
  if (evaluated.GetCondition().UpdateState(stored->GetCondition())) {
    m_Logger->debug("Updated state of condition: " + before +
                    " ;  New state: " + stored->GetCondition().ToString());
    SaveSwitchList();
  }
}
