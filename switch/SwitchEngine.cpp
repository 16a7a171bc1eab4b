#include "switch/SwitchEngine.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "config/Configuration.h"
#include "foundation/concurrent/ExecutorService.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Mutex.h"
#include "switch/CheckSchedule.h"
#include "switch/ConditionEvaluators.h"
#include "switch/SwitchSettings.h"

namespace {

constexpr uint32_t kCancelTaskWaitMs = 2000;
constexpr std::chrono::milliseconds kRemoveAllWait{120'000};

std::string TaskName(int64_t switchId) {
  return "SwitchTask-" + std::to_string(switchId);
}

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
      m_Executor(std::make_unique<TExecutorService>("Switch-Executor")),
      m_Lifetime([this] {
        m_Logger->warn(
            "Waiting for a switch task that is still running (a probe or a power action)");
      }) {
  m_Logger->SetDefaultThreadName("SWITCH");
}

TSwitchEngine::~TSwitchEngine() {
  if (!m_Stopped) {
    Stop();
  }
}

void TSwitchEngine::SetStopLimitForTesting(std::chrono::milliseconds limit) {
  m_StopLimit = limit;
  m_Executor->SetShutdownTimeoutForTesting(limit);
}

void TSwitchEngine::SetEventLog(TEventLog* eventLog) {
  TEventLog* none = nullptr;
  if (!m_EventLog.compare_exchange_strong(none, eventLog)) {
    throw Exception("Eventlog already initialized");
  }
}

void TSwitchEngine::Start() {
  if (m_Started) {
    m_Logger->warn("Switch Engine already started.");
    return;
  }
  m_Logger->info("Initializing Switch Engine...");
  if (m_EventLog == nullptr) {
    throw Exception("Eventlog has not been set");
  }
  EnsureLoaded();
  if (m_Started.exchange(true)) {
    return;  // a start on another thread came first
  }
  // Switches saved from now on launch their own tasks; one saved meanwhile
  // may be launched twice, which LaunchTask ignores.
  std::unique_ptr<TProgrammedSwitchList> switches = CloneAs(m_Switches);
  m_Logger->info("Starting switch tasks...");
  for (int i = 0; i < switches->GetCount(); ++i) {
    LaunchTask(*switches->GetItem(i));
  }
  m_Logger->info(std::to_string(switches->GetCount()) + " tasks started.");
  m_Logger->info("Switch Engine initialized.");
}

// The web server is up before the engine starts: a change that comes first
// must not work on (and store) an empty list.
void TSwitchEngine::EnsureLoaded() {
  std::call_once(m_Loaded, [this] { LoadSwitches(); });
}

void TSwitchEngine::LoadSwitches() {
  TJSONObjectPtr data;
  try {
    data = m_Config.GetValueJSON(kSwitchDataKey);
    if (data) {
      m_Switches.LoadFromJSON(*data, m_Clock);
      data.reset();  // read: nothing to keep aside
      m_Logger->info("Switch list loaded. " + std::to_string(m_Switches.GetCount()) +
                     " switches found.");
      ResetSwitchConditions();
    } else {
      m_Logger->info("Switch list is empty.");
    }
    SetLastSwitchActivation(m_Config.GetValueDateTime(kLastActiveKey, 0));
  } catch (const std::exception& e) {
    m_Logger->fatal("Unable to load configuration file [" + m_ConfigPath +
                    "] :" + DescribeException(e, " - "));
    if (data) {
      KeepUnreadableSwitchData(*data);
    }
  }
  int64_t largestId = 0;
  {
    TProgrammedSwitchList::TGuard guard(m_Switches);
    for (int i = 0; i < m_Switches.GetCount(); ++i) {
      largestId = std::max(largestId, m_Switches.GetItem(i)->GetId());
    }
  }
  m_IdGenerator = largestId;
}

// The engine goes on without a list it cannot read, and its next save
// replaces "switch-data"; so the value is first kept under a key of its own
// (the first free of "switch-data.unreadable", "...-2", ..., or the one that
// holds it already), where an administrator can repair it.
void TSwitchEngine::KeepUnreadableSwitchData(const TJSONObject& data) {
  // A structure is kept as it is, any other value as its JSON text.
  TJSONObjectPtr kept =
      data.IsArray() || data.IsObject() ? data.Clone() : TJSONObject::Create(data.Serialize());
  const std::string base = std::string(kSwitchDataKey) + ".unreadable";
  std::string key = base;
  for (int n = 2;; ++n) {
    TJSONObjectPtr existing = m_Config.GetValueJSON(key);
    if (!existing) {
      if (kept->IsString()) {
        m_Config.SetValueString(key, kept->AsString());
      } else {
        m_Config.SetValueJSON(key, std::move(kept));
      }
      break;
    }
    if (existing->Serialize() == kept->Serialize()) {
      break;
    }
    key = base + "-" + std::to_string(n);
  }
  m_Logger->warn("The unreadable switch list was kept as \"" + key + "\" in " + m_ConfigPath);
}

void TSwitchEngine::Stop() {
  m_Logger->info("Stopping Switch Engine...");
  m_Logger->debug("Cancelling all switch tasks...");
  {
    TMutexLock lock(m_TaskTableLock);
    m_Stopped = true;
    m_TaskTable.clear();
  }
  {
    // A running countdown ends as a cancellation; a waiting switch waits no more.
    TMutexLock lock(m_CancelLock);
    m_CountdownEnd = TCountdownEnd::ceCancelled;
    m_Pending.reset();
  }
  m_CancelCondition.notify_all();
  m_Executor->CancelAll(static_cast<uint32_t>(std::max<int64_t>(1, m_StopLimit.count())));
  m_Logger->debug("All switch tasks cancelled.");
  m_Logger->info("Switch Engine stopped.");
}

void TSwitchEngine::SaveConfiguration(const std::function<void()>& change) {
  try {
    change();
    m_Config.SaveToFile(m_ConfigPath);
  } catch (const std::exception& e) {
    m_Logger->error("Unable to save configuration file [" + m_ConfigPath +
                    "] :" + DescribeException(e, " - "));
  }
}

// Each save takes a numbered copy of the list under the list's lock; copies
// are stored in number order, and one older than the copy stored already is
// dropped. So the list stored last is always the newest one, and the disk
// write holds up only other saves, never the list's lock (nor the tasks).
void TSwitchEngine::SaveSwitchList() {
  TJSONObjectPtr copy;
  uint64_t version = 0;
  {
    TProgrammedSwitchList::TGuard guard(m_Switches);
    copy = m_Switches.SaveToJSON();
    version = ++m_ListVersion;
  }
  TMutexLock save(m_SaveListLock);
  if (version <= m_SavedListVersion) {
    return;
  }
  m_SavedListVersion = version;
  SaveConfiguration([&] { m_Config.SetValueJSON(kSwitchDataKey, std::move(copy)); });
}

void TSwitchEngine::SaveSwitch(TProgrammedSwitchPtr programmedSwitch) {
  EnsureLoaded();
  programmedSwitch->SetModified(m_Clock.Now());
  TProgrammedSwitchPtr taskCopy;
  {
    TProgrammedSwitchList::TGuard guard(m_Switches);
    const int64_t id = programmedSwitch->GetId();
    // Checked before anything changes, so a refused edit keeps the stored switch.
    const TProgrammedSwitch* sameName = m_Switches.GetByName(programmedSwitch->GetName());
    if (sameName != nullptr && sameName->GetId() != id) {
      throw Exception("Duplicated switch name");
    }
    if (id == -1) {
      programmedSwitch->SetId(++m_IdGenerator);
      taskCopy = CloneAs(*programmedSwitch);
      m_Switches.Add(std::move(programmedSwitch));
    } else if (const TProgrammedSwitch* stored = m_Switches.GetById(id)) {
      programmedSwitch->SetVersion(stored->GetVersion() + 1);
      // In its old place: an edit does not move the switch in the list.
      m_Switches.Replace(stored, std::move(programmedSwitch));
    } else {
      // Edited on one page and deleted on another: stored, it would come
      // back without a task and with an id the generator may hand out again.
      throw EInvalidOperation("Unknown switch id: " + std::to_string(id));
    }
  }
  SaveSwitchList();
  // An edited switch keeps its task, which reads the new data on its next run.
  if (taskCopy) {
    LaunchTask(*taskCopy);
  }
}

// A switch and its task's entry leave together under the list's lock, so a
// switch added again with the same id meanwhile gets a task of its own.
void TSwitchEngine::RemoveSwitch(int64_t id) {
  EnsureLoaded();
  TExecutionTask* task = nullptr;
  {
    TProgrammedSwitchList::TGuard guard(m_Switches);
    m_Switches.Remove(id);
    task = TakeTask(id);
  }
  SaveSwitchList();
  CancelTask(id, task, kCancelTaskWaitMs);
}

void TSwitchEngine::RemoveAllSwitches() {
  EnsureLoaded();
  std::vector<std::pair<int64_t, TExecutionTask*>> removed;
  {
    TProgrammedSwitchList::TGuard guard(m_Switches);
    for (int i = 0; i < m_Switches.GetCount(); ++i) {
      const int64_t id = m_Switches.GetItem(i)->GetId();
      removed.emplace_back(id, TakeTask(id));
    }
    m_Switches.Clear();
  }
  SaveSwitchList();
  // Only the tasks of the switches removed here: one saved meanwhile keeps its own.
  const auto deadline = std::chrono::steady_clock::now() + kRemoveAllWait;
  for (const auto& [id, task] : removed) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    CancelTask(id, task, static_cast<uint32_t>(std::max<int64_t>(1, left.count())));
  }
}

void TSwitchEngine::SetSwitches(const TProgrammedSwitchList& switches) {
  EnsureLoaded();
  std::set<int64_t> oldIds;
  std::map<int64_t, TExecutionTask*> deleted;  // id -> its task
  std::unique_ptr<TProgrammedSwitchList> incoming = CloneAs(switches);
  {
    TProgrammedSwitchList::TGuard guard(m_Switches);
    for (int i = 0; i < m_Switches.GetCount(); ++i) {
      oldIds.insert(m_Switches.GetItem(i)->GetId());
    }
    m_Switches.Clear();
    int64_t largestId = 0;
    for (int i = 0; i < incoming->GetCount(); ++i) {
      const TProgrammedSwitch& item = *incoming->GetItem(i);
      largestId = std::max(largestId, item.GetId());
      m_Switches.Add(CloneAs(item));
    }
    m_IdGenerator = largestId;
    for (int64_t id : oldIds) {
      if (m_Switches.GetById(id) == nullptr) {
        deleted[id] = TakeTask(id);
      }
    }
  }
  SaveSwitchList();
  m_Logger->info("Updating switch tasks...");
  for (const auto& [id, task] : deleted) {
    m_Logger->info("Cancelling deleted switch: " + std::to_string(id));
    CancelTask(id, task, kCancelTaskWaitMs);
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
                 std::to_string(deleted.size()) + " tasks cancelled.");
}

// Reads see the stored list before Start too, as the changes do.
std::unique_ptr<TProgrammedSwitchList> TSwitchEngine::GetSwitches() {
  EnsureLoaded();
  return CloneAs(m_Switches);
}

int TSwitchEngine::GetSwitchCount() {
  EnsureLoaded();
  return m_Switches.GetCount();
}

TProgrammedSwitchPtr TSwitchEngine::GetSwitchById(int64_t id) {
  EnsureLoaded();
  TProgrammedSwitchList::TGuard guard(m_Switches);
  const TProgrammedSwitch* stored = m_Switches.GetById(id);
  return stored ? CloneAs(*stored) : nullptr;
}

TProgrammedSwitchPtr TSwitchEngine::GetSwitchByName(const std::string& name) {
  EnsureLoaded();
  TProgrammedSwitchList::TGuard guard(m_Switches);
  const TProgrammedSwitch* stored = m_Switches.GetByName(name);
  return stored ? CloneAs(*stored) : nullptr;
}

std::map<int64_t, TNextDue> TSwitchEngine::NextDueTimes() {
  EnsureLoaded();
  TDateTime pausedUntil = 0;
  IsGracePeriodActive(pausedUntil);
  const TDateTime now = m_Clock.Now();
  std::map<int64_t, TNextDue> times;
  TProgrammedSwitchList::TGuard guard(m_Switches);
  for (int i = 0; i < m_Switches.GetCount(); ++i) {
    const TProgrammedSwitch& item = *m_Switches.GetItem(i);
    times[item.GetId()] =
        NextDue(item, now, pausedUntil, m_Links.m_IdleMinutes, m_Links.m_LoadMinutes);
  }
  return times;
}

bool TSwitchEngine::WouldActNow(const TProgrammedSwitch& candidate) {
  if (candidate.IsPaused() || candidate.GetAction() == TSwitchActionType::actionNone) {
    return false;
  }
  // A copy: an evaluation may change the condition's state.
  TProgrammedSwitchPtr firstRun = CloneAs(candidate);
  return MayHoldAtOnce(firstRun->GetCondition()) &&
         firstRun->SwitchIsOn(m_Clock.Now(), m_Links.m_Evaluate);
}

void TSwitchEngine::ResetSwitchConditions() {
  m_Logger->info("Resetting conditions...");
  {
    TProgrammedSwitchList::TGuard guard(m_Switches);
    for (int i = 0; i < m_Switches.GetCount(); ++i) {
      m_Switches.GetItem(i)->GetCondition().ResetState();
    }
  }
  m_Logger->info("Switch conditions have been reset.");
}

// The task evaluates its own copy of the switch (freed with the task) and
// looks the stored switch up on every run.
void TSwitchEngine::LaunchTask(const TProgrammedSwitch& programmedSwitch) {
  const int64_t id = programmedSwitch.GetId();
  auto task = std::make_unique<TExecutionTask>(TaskName(id));
  task->SetRecurrent(true);
  const auto first = m_ScheduleForTesting
                         ? m_ScheduleForTesting->m_InitialDelay
                         : FirstCheckDelay(programmedSwitch.GetCondition().GetType());
  task->SetInitialDelay(TTimeSpan::FromMilliseconds(first.count()));
  task->SetDataObject(CloneAs(programmedSwitch));
  task->SetOwner(m_Lifetime.Handle());
  task->SetOnExecute([this](TExecutionTask& self) {
    const auto next = Evaluate(static_cast<const TProgrammedSwitch&>(*self.GetDataObject()), &self);
    self.SetDelay(TTimeSpan::FromMilliseconds(
        m_ScheduleForTesting ? m_ScheduleForTesting->m_Period.count() : next.count()));
  });
  {
    TMutexLock lock(m_TaskTableLock);
    // Start launches the switches saved before it; nothing runs after Stop;
    // and a switch keeps the task it has.
    if (!m_Started || m_Stopped || m_TaskTable.count(id) != 0) {
      return;
    }
    TExecutionTask* submitted = task.get();
    m_Executor->Submit(std::move(task));
    m_TaskTable[id] = submitted;
  }
  m_Logger->debug("Switch task " + TaskName(id) + " submitted for switch [" +
                  programmedSwitch.GetName() + "]");
}

TExecutionTask* TSwitchEngine::TakeTask(int64_t switchId) {
  TMutexLock lock(m_TaskTableLock);
  auto it = m_TaskTable.find(switchId);
  if (it == m_TaskTable.end()) {
    return nullptr;
  }
  TExecutionTask* task = it->second;
  m_TaskTable.erase(it);
  return task;
}

// Waits for the task without holding any lock: the task may need them to
// finish its run.
void TSwitchEngine::CancelTask(int64_t switchId, TExecutionTask* task, uint32_t wait) {
  const std::string name = TaskName(switchId);
  m_Logger->debug("Cancelling switch task " + name);
  if (task == nullptr) {
    return;
  }
  try {
    m_Executor->Cancel(task, wait);
    m_Logger->debug("Switch task " + name + " cancelled.");
  } catch (const std::exception& e) {
    m_Logger->error("Exception cancelling switch task :" + DescribeException(e, " - "));
  }
}

// A task whose switch is gone ends itself, unless the switch is back by now,
// or someone has taken the task's entry: that one cancels it, and the task
// must not end (and be freed) before.
void TSwitchEngine::EndZombieTask(int64_t switchId, TExecutionTask* task) {
  if (task == nullptr) {
    return;
  }
  {
    TProgrammedSwitchList::TGuard guard(m_Switches);
    if (m_Switches.GetById(switchId) != nullptr) {
      return;
    }
    TMutexLock lock(m_TaskTableLock);
    auto it = m_TaskTable.find(switchId);
    if (it == m_TaskTable.end() || it->second != task) {
      return;
    }
    m_TaskTable.erase(it);
  }
  m_Executor->Cancel(task, 0);  // its own thread: returns at once
}

std::chrono::milliseconds TSwitchEngine::EvaluateSwitchForTesting(int64_t id) {
  TProgrammedSwitchPtr copy = GetSwitchById(id);
  if (!copy) {
    copy = std::make_unique<TProgrammedSwitch>();
    copy->SetId(id);
  }
  return Evaluate(*copy, nullptr);
}

// The stored switch says when to look again: an edit may have changed its
// condition.
std::chrono::milliseconds TSwitchEngine::Evaluate(const TProgrammedSwitch& taskCopy,
                                                  TExecutionTask* task) {
  EvaluateOnce(taskCopy, task);
  const TDateTime now = m_Clock.Now();
  std::chrono::milliseconds wait;
  {
    TProgrammedSwitchList::TGuard guard(m_Switches);
    const TProgrammedSwitch* stored = m_Switches.GetById(taskCopy.GetId());
    wait = NextCheckDelay(stored ? stored->GetCondition() : taskCopy.GetCondition(), now);
  }
  // A switch that waits to act looks again when its wait ends (a second
  // later at the soonest: the switch acting now may still hold the lock).
  TMutexLock lock(m_CancelLock);
  if (m_Pending && m_Pending->m_SwitchId == taskCopy.GetId()) {
    const std::chrono::milliseconds untilDue(MillisecondsBetween(now, m_Pending->m_Due));
    wait = std::min(wait, std::max(untilDue, std::chrono::milliseconds(1000)));
  }
  return wait;
}

void TSwitchEngine::EvaluateOnce(const TProgrammedSwitch& taskCopy, TExecutionTask* task) {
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
    EndZombieTask(taskCopy.GetId(), task);
    return;
  }
  if (evaluated->IsPaused()) {
    m_Logger->debug("Skipping paused switch: " + evaluated->ToString());
    ClearPending(evaluated->GetId());
    return;
  }
  const TDateTime now = m_Clock.Now();
  // A switch that fired and waits (snoozed, or for a block lock) goes on
  // when its wait ends, whatever its condition says by then; no other switch
  // acts meanwhile.
  const std::optional<TSwitchCountdown> pending = PendingActivation();
  if (pending && pending->m_SwitchId == evaluated->GetId()) {
    if (MillisecondsBetween(pending->m_Due, now) >= 0) {
      CheckActivationLock();
      if (TrySetActivationLock()) {
        evaluated->SetLastActivation(now);
        Activate(*evaluated, pending->m_Snoozes);
      }
    }
    return;
  }
  allowInterrupt();
  m_Logger->debug("Evaluating switch: " + evaluated->ToString());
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
  } else if (pending) {
    m_Logger->info("Skipping active switch, switch " + pending->m_Name + " waits to act.");
  } else if (!IsGracePeriod() && TrySetActivationLock()) {
    Activate(*evaluated, 0);
  } else {
    m_Logger->info("Skipping active switch, system disabled.");
  }
  m_Logger->info("Switch evaluation completed.");
}

// Only the run-time state of the condition goes back, and only while the
// stored switch is the one that was evaluated: an edit in between wins.
void TSwitchEngine::UpdateConditionState(const TProgrammedSwitch& evaluated) {
  {
    TProgrammedSwitchList::TGuard guard(m_Switches);
    TProgrammedSwitch* stored = m_Switches.GetById(evaluated.GetId());
    if (stored == nullptr || stored->GetVersion() != evaluated.GetVersion() ||
        stored->GetCondition().GetType() != evaluated.GetCondition().GetType()) {
      return;
    }
    const std::string before = stored->GetCondition().ToString();
    if (!evaluated.GetCondition().UpdateState(stored->GetCondition())) {
      return;
    }
    m_Logger->debug("Updated state of condition: " + before +
                    " ;  New state: " + stored->GetCondition().ToString());
  }
  SaveSwitchList();
}
