#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/concurrent/Atomic.h"
#include "foundation/concurrent/Lifetime.h"
#include "foundation/concurrent/TimeSpan.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Runtime.h"

class TLogger;
class TExecutorTaskRuns;
class TExecutorState;

// Raised inside a task when it has been asked to stop.
class EInterruptedException : public Exception {
 public:
  using Exception::Exception;
};

class TExecutionTask;
using TExecutionTaskEvent = std::function<void(TExecutionTask&)>;

// A named piece of background work: OnExecute runs after InitialDelay, then
// again after every Delay, Iterations times or, when Recurrent, until the task
// is cancelled; OnCompleted runs once after the last run.
//
// Threading: a task is configured by one thread and then handed to
// TExecutorService::Submit. The atomic properties (Recurrent, Iterations,
// InitialDelay, Delay, ResultOK, the counters) may be read and changed from
// any thread at any time. DataString, DataTag, DataObject, the two
// callbacks and the owner are set before Submit; afterwards only the task's
// callbacks use the data. Wait and AllowInterrupt are meant for the task's own callbacks.
class TExecutionTask : public TEntityObject {
 public:
  explicit TExecutionTask(std::string name);

  const std::string& GetName() const { return m_Name; }
  // The executor's logger; raises EInvalidOperation "Undefined logger" before Submit.
  TLogger& GetLogger() const;

  const std::string& GetDataString() const { return m_DataString; }
  void SetDataString(std::string data) { m_DataString = std::move(data); }
  int32_t GetDataTag() const { return m_DataTag; }
  void SetDataTag(int32_t tag) { m_DataTag = tag; }
  // The task owns its data object and frees it when the task is freed.
  TEntityObject* GetDataObject() const { return m_DataObject.get(); }
  void SetDataObject(std::unique_ptr<TEntityObject> data) { m_DataObject = std::move(data); }

  bool GetResultOK() const { return m_ResultOK.GetValue(); }
  void SetResultOK(bool ok) { m_ResultOK.SetValue(ok); }
  bool IsRecurrent() const { return m_Recurrent.GetValue(); }
  void SetRecurrent(bool recurrent) { m_Recurrent.SetValue(recurrent); }
  TTimeSpan GetInitialDelay() const { return m_InitialDelay.GetValue(); }
  void SetInitialDelay(const TTimeSpan& delay) { m_InitialDelay.SetValue(delay); }
  TTimeSpan GetDelay() const { return m_Delay.GetValue(); }
  void SetDelay(const TTimeSpan& delay) { m_Delay.SetValue(delay); }
  int64_t GetIterations() const { return m_Iterations.GetValue(); }
  void SetIterations(int64_t iterations) { m_Iterations.SetValue(iterations); }
  int64_t GetExecutionCount() const { return m_ExecutionCount.GetValue(); }
  // Time spent inside OnExecute.
  const TStopWatch& GetRunningTime() const { return m_RunningTime; }

  void SetOnExecute(TExecutionTaskEvent onExecute) { m_ExecuteEvent = std::move(onExecute); }
  void SetOnCompleted(TExecutionTaskEvent onCompleted) { m_OnCompleted = std::move(onCompleted); }
  // The object whose code the callbacks run. Each callback then runs inside
  // a use of the owner's lifetime, and none runs once the owner has revoked
  // it: the task ends instead. So a task that outlives its executor's
  // shutdown limit never runs against a destroyed owner.
  void SetOwner(TLifetime::THandle owner) { m_Owner = std::move(owner); }

  // True once the task has been asked to stop (or has finished).
  bool TerminateRequested() const;
  // Sleeps on the worker running the task; a stop request ends the sleep at once with
  // EInterruptedException "Sleep interrupted (<ms> ms)".
  void Wait(const TTimeSpan& delay);
  // Raises EInterruptedException "Interrupt due to task terminated" when a
  // stop was requested; long callbacks call it at safe points.
  void AllowInterrupt();

 private:
  friend class TExecutorTaskRuns;
  friend class TExecutorService;

  const std::string m_Name;
  std::atomic<TLogger*> m_Logger{nullptr};  // set by Submit
  // Set before Submit, then used by the callbacks only.
  std::string m_DataString;
  int32_t m_DataTag = 0;
  std::unique_ptr<TEntityObject> m_DataObject;
  TExecutionTaskEvent m_ExecuteEvent;
  TExecutionTaskEvent m_OnCompleted;
  std::optional<TLifetime::THandle> m_Owner;
  // Each guards itself.
  TAtomicBoolean m_ResultOK{false};
  TAtomicBoolean m_Recurrent{false};
  TAtomicValue<TTimeSpan> m_InitialDelay{TTimeSpan::FromMilliseconds(0)};
  TAtomicValue<TTimeSpan> m_Delay{TTimeSpan::FromSeconds(1)};
  TAtomicInt64 m_Iterations{1};
  TAtomicInt64 m_ExecutionCount{0};
  TStopWatch m_RunningTime;
  // Set by Submit; the runs object owns this task and outlives it.
  std::atomic<TExecutorTaskRuns*> m_Runs{nullptr};
};

// A named executor. The runs of every executor's tasks are queued on one
// scheduler per process (a timer thread and a pool of workers): a task that
// waits for its next run holds no thread, one that runs or blocks holds a
// worker. Executors register under their name while they live (Instance,
// Exists); names compare without case.
//
// Threading: Submit, Cancel and CancelAll may be called from any thread,
// including from the callbacks of the executor's own tasks (a task may cancel
// itself). Cancel waits for the task to finish without holding any lock of the
// executor. Destruction shuts down: no new tasks, every task is interrupted,
// and the executor waits up to the shutdown timeout (5 s in all) for them; a
// task that is still running then keeps what it needs alive until its run
// ends (what its callbacks use: see SetOwner). Instance hands out another
// component's executor: that component keeps it alive while others use it.
class TExecutorService {
 public:
  // Raises EInvalidOperation "Undefined executor service "<name>"." for a
  // name that is not registered.
  static TExecutorService& Instance(const std::string& name);
  static bool Exists(const std::string& name);

  // Raises EInvalidOperation "Executor service "<name>" already defined."
  // when an executor of that name exists.
  explicit TExecutorService(const std::string& name);
  ~TExecutorService();
  TExecutorService(const TExecutorService&) = delete;
  TExecutorService& operator=(const TExecutorService&) = delete;

  const std::string& GetName() const;

  // Queues the task's first run after its initial delay; the executor owns
  // it from now on and frees it once it has completed. Ignored (with a warning) once the
  // executor is shutting down. A task without OnExecute raises Exception.
  void Submit(std::unique_ptr<TExecutionTask> task);
  // Asks the task to stop and waits up to wait milliseconds (0: without
  // limit) for it to finish. A task that is not running is ignored.
  void Cancel(const TExecutionTask* task, uint32_t wait);
  // Asks every running task to stop, the newest first, then waits up to
  // wait milliseconds in all (0: without limit) for them to finish.
  void CancelAll(uint32_t wait);

  // How long destruction waits for the tasks in all.
  static constexpr std::chrono::milliseconds kShutdownTimeout{5'000};
  void SetShutdownTimeoutForTesting(std::chrono::milliseconds timeout) {
    m_ShutdownTimeout = timeout;
  }

 private:
  void Shutdown();
  void WaitForTasksToComplete();

  std::shared_ptr<TExecutorState> m_State;  // shared with the queued and running runs
  std::chrono::milliseconds m_ShutdownTimeout{kShutdownTimeout};
};
