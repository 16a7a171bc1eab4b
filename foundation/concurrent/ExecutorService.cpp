#include "foundation/concurrent/ExecutorService.h"

#include <algorithm>
#include <condition_variable>
#include <optional>
#include <thread>
#include <vector>

#include "foundation/concurrent/ConcurrentMapStringObject.h"
#include "foundation/concurrent/Scheduler.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/NoDestructor.h"

namespace {

// "Class: message" of the exception being handled.
std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return DescribeException(e);
  } catch (...) {
    return "unknown exception";
  }
}

// Once set it stays set: every later wait returns at once.
class TLatch {
 public:
  void Set() {
    {
      TMutexLock lock(m_Lock);
      m_Set = true;
    }
    m_Changed.notify_all();
  }
  void Wait() {
    TUniqueLock lock(m_Lock);
    lock.Wait(m_Changed, [this]() NODRIX_REQUIRES(m_Lock) { return m_Set; });
  }
  // True when set within the time.
  bool WaitFor(int64_t milliseconds) {
    TUniqueLock lock(m_Lock);
    return lock.WaitFor(m_Changed, std::chrono::milliseconds(milliseconds),
                        [this]() NODRIX_REQUIRES(m_Lock) { return m_Set; });
  }

 private:
  TMutex m_Lock;
  std::condition_variable m_Changed;
  bool m_Set NODRIX_GUARDED_BY(m_Lock) = false;
};

using TExecutorRegistry = TConcurrentMapStringObject<TExecutorService*>;

TExecutorRegistry& Registry() {
  static TNoDestructor<TExecutorRegistry> registry(true);
  return *registry;
}

// The scheduler of every executor's runs. It lives until the process ends,
// like the process-wide services whose tasks it runs (the actors keep
// theirs running when a program leaves without shutting them down): joining
// its threads at exit would wait for those forever. Every scheduler that is
// stopped joins its threads.
TScheduler& SharedScheduler() {
  static TNoDestructor<TScheduler> scheduler;
  return *scheduler;
}

}  // namespace

// What an executor shares with the runs of its tasks. It outlives the
// executor object while any of them still runs.
class TExecutorState {
 public:
  TExecutorState(std::string name, TLogger& logger) : m_Name(std::move(name)), m_Logger(logger) {}

  // Called by a task's last run: the task leaves the list.
  void TaskCompleted(const TExecutorTaskRuns& runs);
  std::vector<std::shared_ptr<TExecutorTaskRuns>> RunningTasks() const {
    TMutexLock lock(m_TaskListCS);
    return m_TaskRunsList;
  }

  const std::string m_Name;
  TLogger& m_Logger;

  mutable TMutex m_TaskListCS;
  std::condition_variable m_TaskListChanged;  // a task left the list
  std::vector<std::shared_ptr<TExecutorTaskRuns>> m_TaskRunsList
      NODRIX_GUARDED_BY(m_TaskListCS);  // in submission order
  bool m_ShuttingDown NODRIX_GUARDED_BY(m_TaskListCS) = false;
};

// The runs of one task on the shared scheduler. Owns the task; kept alive by
// its next run and by whoever cancels it, so nothing it uses goes away before
// it ends. Each run executes the task once and then queues the next one
// after the delay, or completes the task.
class TExecutorTaskRuns : public std::enable_shared_from_this<TExecutorTaskRuns> {
 public:
  TExecutorTaskRuns(std::shared_ptr<TExecutorState> owner, std::shared_ptr<TExecutionTask> task)
      : m_Owner(std::move(owner)), m_Task(std::move(task)), m_Logger(m_Owner->m_Logger) {
    m_Task->m_Logger = &m_Logger;
    m_Task->m_Runs = this;
  }

  static void Start(const std::shared_ptr<TExecutorTaskRuns>& runs) {
    runs->m_Task->m_ExecutionCount.SetValue(0);
    runs->m_Logger.trace("Launching task '" + runs->m_Task->GetName() + "'");
    TMutexLock lock(runs->m_NextRunLock);
    runs->QueueNextRunLocked(runs->m_Task->GetInitialDelay(),
                             "Interrupted task on initial delay '");
  }

  const TExecutionTask& Task() const { return *m_Task; }
  bool IsTerminated() const { return m_Terminated; }

  // Asks the task to stop, wakes its sleep, and waits up to maxWait ms
  // (0: without limit) for it to finish. A task cancelling itself does not
  // wait for its own end.
  void Interrupt(uint32_t maxWait) {
    const std::string& name = m_Task->GetName();
    const std::string limit =
        maxWait != 0 ? "max wait " + std::to_string(maxWait) + " ms" : "unlimited wait";
    m_Logger.trace("Interrupting Thread-" + name + " (" + limit + ")");
    RequestStop();
    WaitUntilFinished(maxWait);
    m_Logger.trace("Thread interrupted-" + name + " (" + limit + ")");
  }

  // A task waiting for its next run completes at once, on a worker.
  void RequestStop() {
    m_Terminated = true;
    m_WaitEvent.Set();
    std::optional<TNextRun> next;
    {
      TMutexLock lock(m_NextRunLock);
      next.swap(m_NextRun);
    }
    if (next && SharedScheduler().Cancel(next->m_Handle)) {
      m_Logger.debug(next->m_InterruptedText + m_Task->GetName() + "' : Sleep interrupted (" +
                     std::to_string(next->m_DelayMs) + " ms)");
      SharedScheduler().Schedule(std::chrono::steady_clock::now(),
                                 [self = shared_from_this()] { self->Run(); });
    }
  }

  // Up to maxWait ms (0: without limit); at once from the task's own run.
  void WaitUntilFinished(uint32_t maxWait) {
    if (std::this_thread::get_id() == m_ThreadId.load()) {
      return;
    }
    if (maxWait != 0) {
      m_InterruptComplete.WaitFor(maxWait);
    } else {
      m_InterruptComplete.Wait();
    }
  }

  void InterruptibleSleep(int64_t milliseconds) {
    if (m_WaitEvent.WaitFor(milliseconds)) {
      throw EInterruptedException("Sleep interrupted (" + std::to_string(milliseconds) + " ms)");
    }
  }

  void CheckInterrupted() const {
    if (m_Terminated) {
      throw EInterruptedException("Interrupt due to task terminated");
    }
  }

 private:
  struct TNextRun {
    TScheduler::THandle m_Handle;
    int64_t m_DelayMs;
    const char* m_InterruptedText;  // the debug line when a stop takes the run out
  };

  // Runs the task once unless it was asked to stop, then queues the next run
  // or completes the task.
  void Run() {
    m_ThreadId = std::this_thread::get_id();
    bool queued = false;
    try {
      m_Logger.SetThreadName("Thread-" + m_Task->GetName());
      {
        TMutexLock lock(m_NextRunLock);
        m_NextRun.reset();  // this one
      }
      if (!m_Terminated) {
        RunOnce();
      }
      {
        TMutexLock lock(m_NextRunLock);
        queued = QueueNextRunLocked(m_Task->GetDelay(), "Interrupted task '");
      }
      if (!queued) {
        Complete();
      }
    } catch (...) {
      m_Logger.error("Unhandled exception in thread [" + m_Task->GetName() + "] " +
                     CurrentExceptionText());
    }
    m_Logger.RemoveThreadName();
    m_ThreadId = std::thread::id();
    if (!queued) {
      m_Owner->TaskCompleted(*this);
      m_InterruptComplete.Set();
    }
  }

  // False when a stop came first: nothing is queued then.
  bool QueueNextRunLocked(const TTimeSpan& delay, const char* interruptedText)
      NODRIX_REQUIRES(m_NextRunLock) {
    if (m_Terminated) {
      return false;
    }
    const int64_t delayMs = std::max<int64_t>(0, delay.TotalMilliseconds());
    const auto handle = SharedScheduler().Schedule(
        std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs),
        [self = shared_from_this()] { self->Run(); });
    m_NextRun = TNextRun{handle, delayMs, interruptedText};
    return true;
  }

  // Runs the callback inside a use of the task's owner, when it has one;
  // false, without running it, once the owner is gone.
  bool CallInOwner(const TExecutionTaskEvent& callback) {
    TExecutionTask& task = *m_Task;
    if (!task.m_Owner) {
      callback(task);
      return true;
    }
    const TLifetime::TUse use = task.m_Owner->Enter();
    if (!use) {
      m_Logger.debug("The owner of task '" + task.GetName() + "' is gone");
      return false;
    }
    callback(task);
    return true;
  }

  void RunOnce() {
    TExecutionTask& task = *m_Task;
    task.m_RunningTime.Start();
    try {
      if (!CallInOwner(task.m_ExecuteEvent)) {
        m_Terminated = true;
      }
    } catch (const EInterruptedException& e) {
      m_Logger.debug("Interrupted task '" + task.GetName() + "' : " + e.what());
      m_Terminated = true;
    } catch (...) {
      m_Logger.error("Exception in task '" + task.GetName() + "' - " + CurrentExceptionText());
    }
    task.m_RunningTime.Stop();
    if (m_Logger.IsTraceEnabled()) {
      m_Logger.trace("Total execution time: " + task.m_RunningTime.ToString());
    }
    const int64_t count = task.m_ExecutionCount.IncrementAndGet();
    if (!task.IsRecurrent() && count >= task.GetIterations()) {
      m_Terminated = true;
    }
  }

  void Complete() {
    TExecutionTask& task = *m_Task;
    if (task.m_OnCompleted) {
      try {
        CallInOwner(task.m_OnCompleted);
      } catch (...) {
        m_Logger.error("Exception in completed task '" + task.GetName() + "' - " +
                       CurrentExceptionText());
      }
    }
    if (m_Logger.IsTraceEnabled()) {
      m_Logger.trace("Task '" + task.GetName() + "' completed. Executed " +
                     std::to_string(task.GetExecutionCount()) +
                     " times. Total execution time: " + task.m_RunningTime.ToString());
    }
    m_Logger.debug("Thread terminated");
  }

  const std::shared_ptr<TExecutorState> m_Owner;
  const std::shared_ptr<TExecutionTask> m_Task;
  TLogger& m_Logger;
  std::atomic<bool> m_Terminated{false};      // the stop request
  std::atomic<std::thread::id> m_ThreadId{};  // the worker of the run in progress
  TLatch m_WaitEvent;          // set by Interrupt: wakes the sleep and refuses later ones
  TLatch m_InterruptComplete;  // set when the task has finished
  TMutex m_NextRunLock;
  std::optional<TNextRun> m_NextRun NODRIX_GUARDED_BY(m_NextRunLock);  // the queued run
};

void TExecutorState::TaskCompleted(const TExecutorTaskRuns& runs) {
  {
    TMutexLock lock(m_TaskListCS);
    auto it = std::find_if(m_TaskRunsList.begin(), m_TaskRunsList.end(),
                           [&runs](const auto& listed) { return listed.get() == &runs; });
    if (it != m_TaskRunsList.end()) {
      m_TaskRunsList.erase(it);
    }
  }
  m_TaskListChanged.notify_all();
}

namespace {

void CancelRuns(TExecutorState& state, TExecutorTaskRuns& runs, uint32_t wait) {
  state.m_Logger.debug("Cancelling task '" + runs.Task().GetName() + "'");
  runs.Interrupt(wait);
}

// The number of running tasks when there are more than 4, else their list.
std::string RunningTasksTextLocked(const std::vector<std::shared_ptr<TExecutorTaskRuns>>& allRuns) {
  if (allRuns.size() > 4) {
    return std::to_string(allRuns.size());
  }
  std::string text = "{";
  for (const auto& runs : allRuns) {
    text += (text.size() > 1 ? ", " : "") + ObjectToText(&runs->Task());
  }
  return text + "}";
}

}  // namespace

TLogger& TExecutionTask::GetLogger() const {
  TLogger* logger = m_Logger;
  if (logger == nullptr) {
    throw EInvalidOperation("Undefined logger");
  }
  return *logger;
}

TExecutionTask::TExecutionTask(std::string name) : m_Name(std::move(name)) {}

bool TExecutionTask::TerminateRequested() const {
  const TExecutorTaskRuns* runs = m_Runs;
  return runs != nullptr && runs->IsTerminated();
}

void TExecutionTask::Wait(const TTimeSpan& delay) {
  if (TExecutorTaskRuns* runs = m_Runs) {
    runs->InterruptibleSleep(delay.TotalMilliseconds());
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay.TotalMilliseconds()));
  }
}

void TExecutionTask::AllowInterrupt() {
  if (const TExecutorTaskRuns* runs = m_Runs) {
    runs->CheckInterrupted();
  }
}

TExecutorService& TExecutorService::Instance(const std::string& name) {
  TExecutorService* executor = Registry().Get(name);
  if (executor == nullptr) {
    throw EInvalidOperation("Undefined executor service \"" + name + "\".");
  }
  return *executor;
}

bool TExecutorService::Exists(const std::string& name) {
  return Registry().ContainsKey(name);
}

TExecutorService::TExecutorService(const std::string& name) {
  TLogger& logger = *TLogger::GetLogger("exec", true);
  logger.SetDefaultThreadName("Exec-Srv");
  m_State = std::make_shared<TExecutorState>(name, logger);
  logger.debug("Executor Service '" + name + "' started");
  if (Registry().PutIfAbsent(name, this) != nullptr) {
    throw EInvalidOperation("Executor service \"" + name + "\" already defined.");
  }
}

TExecutorService::~TExecutorService() {
  Shutdown();
  Registry().Remove(GetName(), this);
}

const std::string& TExecutorService::GetName() const {
  return m_State->m_Name;
}

void TExecutorService::Submit(std::unique_ptr<TExecutionTask> task) {
  TExecutorState& state = *m_State;
  const std::string name = task->GetName();
  std::string runningTasks;  // the debug text, taken under the lock
  {
    TUniqueLock lock(state.m_TaskListCS);
    // Checked under the lock, so a task can never slip past a starting shutdown.
    if (state.m_ShuttingDown) {
      lock.Unlock();
      state.m_Logger.warn("Executor Service shutting down, ignoring task submited: " + name);
      return;
    }
    if (!task->m_ExecuteEvent) {
      throw Exception("Undefined OnExecute for task [" + name + "]");
    }
    auto runs = std::make_shared<TExecutorTaskRuns>(m_State, std::move(task));
    state.m_TaskRunsList.push_back(runs);
    try {
      TExecutorTaskRuns::Start(runs);
    } catch (...) {
      state.m_TaskRunsList.pop_back();
      throw;
    }
    if (state.m_Logger.IsDebugEnabled()) {
      runningTasks = RunningTasksTextLocked(state.m_TaskRunsList);
    }
  }
  if (!runningTasks.empty()) {
    state.m_Logger.debug("Running tasks: " + runningTasks);
  }
}

void TExecutorService::Cancel(const TExecutionTask* task, uint32_t wait) {
  TExecutorState& state = *m_State;
  if (task == nullptr) {
    state.m_Logger.error("Unable to cancel undefined task");
    return;
  }
  std::shared_ptr<TExecutorTaskRuns> runs;
  {
    TMutexLock lock(state.m_TaskListCS);
    auto it = std::find_if(state.m_TaskRunsList.begin(), state.m_TaskRunsList.end(),
                           [task](const auto& listed) { return &listed->Task() == task; });
    if (it != state.m_TaskRunsList.end()) {
      runs = *it;
    }
  }
  if (runs == nullptr) {
    // A task that is not listed may already be freed: name it by its address only.
    state.m_Logger.debug("Could not cancel task. Task 'TExecutionTask@" + ObjectAddress(task) +
                         "' not found");
    return;
  }
  CancelRuns(state, *runs, wait);
}

// Every task is asked first and all are waited for against one deadline, so
// a stop takes the limit once, not once per task.
void TExecutorService::CancelAll(uint32_t wait) {
  TExecutorState& state = *m_State;
  const auto allRuns = state.RunningTasks();
  if (allRuns.empty()) {
    state.m_Logger.debug("CancelAll, not tasks running: [" + GetName() + "]");
    return;
  }
  try {
    state.m_Logger.debug("Cancelling all running tasks [" + GetName() + "] ...");
    for (auto it = allRuns.rbegin(); it != allRuns.rend(); ++it) {
      state.m_Logger.debug("Cancelling task '" + (*it)->Task().GetName() + "'");
      (*it)->RequestStop();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
    for (auto it = allRuns.rbegin(); it != allRuns.rend(); ++it) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      (*it)->WaitUntilFinished(
          wait == 0 ? 0 : static_cast<uint32_t>(std::max<int64_t>(1, left.count())));
    }
    state.m_Logger.debug("All running tasks have been cancelled [" + GetName() + "]");
  } catch (const std::exception& e) {
    state.m_Logger.error("Error cancelling tasks [" + GetName() + "] : " + e.what());
  }
}

void TExecutorService::Shutdown() {
  TExecutorState& state = *m_State;
  const std::string& name = GetName();
  {
    TMutexLock lock(state.m_TaskListCS);
    state.m_ShuttingDown = true;
  }
  if (state.RunningTasks().empty()) {
    state.m_Logger.debug("Executor Service terminated: [" + name + "]");
    return;
  }
  state.m_Logger.debug("Terminating Executor Service [" + name +
                       "] Sending all threads interrupt signal...");
  const auto allRuns = state.RunningTasks();
  for (auto it = allRuns.rbegin(); it != allRuns.rend(); ++it) {
    (*it)->RequestStop();
  }
  state.m_Logger.debug("Terminating Executor Service [" + name + "] Cancelling running tasks...");
  WaitForTasksToComplete();
  state.m_Logger.debug("Executor Service terminated: [" + name + "]");
}

// Waits in 100 ms steps, logging each, until every task has left the list or
// the shutdown timeout has passed. Tasks still running after that end on
// their own; they keep the executor's state alive until then.
void TExecutorService::WaitForTasksToComplete() {
  TExecutorState& state = *m_State;
  const auto deadline = std::chrono::steady_clock::now() + m_ShutdownTimeout;
  TUniqueLock lock(state.m_TaskListCS);
  while (!state.m_TaskRunsList.empty() && std::chrono::steady_clock::now() < deadline) {
    state.m_Logger.debug("Waiting for terminated tasks to complete... [" + GetName() + "]");
    const auto stepEnd =
        std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    lock.WaitUntil(state.m_TaskListChanged, stepEnd);
  }
}
