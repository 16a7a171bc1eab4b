/*
 * Exercises TExecutorService end to end: each test builds TExecutionTask objects with the fixture
 * helpers, drives them through TTestSignal handshakes, cancels them or destroys the executor, then
 * checks callback order, counts, timings and the exact lines written to the "exec" logger.
 * TLogCapture collects those lines through one handler that stays attached for the whole process
 * and is cleared in SetUp before each test. TEvents and TFreedProbe report from task threads what
 * ran and when a task's data object was destroyed. The last tests count the process's threads
 * under /proc to show that waiting tasks hold none.
 */
#include "foundation/concurrent/ExecutorService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <iterator>
#include <thread>

#include "foundation/concurrent/ConcurrentTestSupport.h"
#include "foundation/logging/LogHandler.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/NoDestructor.h"
#include "tests/support/Eventually.h"

using ::testing::ContainsRegex;
using namespace std::chrono_literals;

namespace {

// Keeps every line of the "exec" logger.
class TLogCapture : public TLogHandler {
 public:
  // One captured record: the level as text (such as "TRACE"), the name of the thread that logged
  // it, and the message. Tests match on these as plain strings.
  struct TLine {
    std::string m_Level;
    std::string m_Thread;
    std::string m_Msg;
  };

  void close() override {}
  void flush() override {}
  // Called on whichever thread logs, so the append is done under m_Lock. The level is stored by
  // Name() so tests compare strings rather than level objects.
  void publish(const TLogRecord& record) override {
    TMutexLock lock(m_Lock);
    m_Lines.push_back({record.m_Level->Name(), record.m_ThreadName, record.m_Msg});
  }

  // Returns a copy taken under the lock, so callers can scan it while task threads keep logging
  // without racing on the vector.
  std::vector<TLine> Lines() const {
    TMutexLock lock(m_Lock);
    return m_Lines;
  }
  void Clear() {
    TMutexLock lock(m_Lock);
    m_Lines.clear();
  }
  // Needs an exact match on both level and whole message.
  bool Has(const std::string& level, const std::string& msg) const {
    return IndexOf(level, msg) >= 0;
  }
  // rfind(prefix, 0) == 0 is a starts-with test because it only matches at position 0. It is used
  // where a message ends in a varying value, such as a total execution time.
  bool HasPrefix(const std::string& level, const std::string& prefix) const {
    for (const TLine& line : Lines()) {
      if (line.m_Level == level && line.m_Msg.rfind(prefix, 0) == 0) {
        return true;
      }
    }
    return false;
  }
  // Gives the position of the first exact match within one snapshot, or -1. Tests compare
  // positions to check logging order; for example, 'sleeper-2' must be cancelled before
  // 'sleeper-0'.
  int IndexOf(const std::string& level, const std::string& msg) const {
    const auto lines = Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].m_Level == level && lines[i].m_Msg == msg) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  // Matches on the message alone, whatever the level, and returns the first such line's thread.
  // The placeholder cannot equal any thread name the tests expect, so a missing line fails the
  // comparison.
  std::string ThreadOf(const std::string& msg) const {
    for (const TLine& line : Lines()) {
      if (line.m_Msg == msg) {
        return line.m_Thread;
      }
    }
    return "(no line)";
  }

 private:
  mutable TMutex m_Lock;
  // Written by publish on logging threads and read through Lines on the test thread, hence the
  // guard.
  std::vector<TLine> m_Lines NODRIX_GUARDED_BY(m_Lock);
};

// Attached once and never destroyed: a line may still be on its way from a
// thread that a test has just seen finish.
TLogCapture& Capture() {
  // The lambda runs once, under the thread-safe initialisation of function-local statics, so the
  // handler is added to the "exec" logger only once however many tests call Capture.
  static TLogCapture& capture = []() -> TLogCapture& {
    static TNoDestructor<TLogCapture> instance;
    TLogger::GetLogger("exec", true)->addHandler(instance.Get());
    return *instance;
  }();
  return capture;
}

// Records what happened, in order, from any thread.
class TEvents {
 public:
  // Safe to call from task callbacks and the test thread at once.
  void Add(const std::string& event) {
    TMutexLock lock(m_Lock);
    m_Events.push_back(event);
  }
  // A copy, so the test can compare it after task threads have finished with the object.
  std::vector<std::string> Snapshot() const {
    TMutexLock lock(m_Lock);
    return m_Events;
  }

 private:
  mutable TMutex m_Lock;
  std::vector<std::string> m_Events NODRIX_GUARDED_BY(m_Lock);
};

// A task's data object that reports when the task frees it.
class TFreedProbe : public TEntityObject {
 public:
  // Keeps only a reference, so the signal must outlive the probe; every test declares it before
  // the executor that frees the task.
  explicit TFreedProbe(TTestSignal& freed) : m_Freed(freed) {}
  // Notifies from the destructor, so the signal fires exactly when the task's owner destroys the
  // data object.
  ~TFreedProbe() override { m_Freed.Notify(); }

 private:
  TTestSignal& m_Freed;
};

class ExecutorServiceTest : public ::testing::Test {
 protected:
  // Calling Capture here also attaches the handler on the first test. Clearing it keeps Has and
  // IndexOf from matching lines logged by earlier tests.
  void SetUp() override { Capture().Clear(); }

  // Sets only OnExecute. Recurrence, delays and iterations keep the task's defaults, which the
  // first test shows give a single run.
  static std::unique_ptr<TExecutionTask> MakeTask(const std::string& name,
                                                  TExecutionTaskEvent onExecute) {
    auto task = std::make_unique<TExecutionTask>(name);
    task->SetOnExecute(std::move(onExecute));
    return task;
  }
  // A task that runs once, then sleeps for a minute before its next run.
  static std::unique_ptr<TExecutionTask> MakeSleeper(const std::string& name, TTestSignal& ran,
                                                     TTestSignal& completed) {
    // Both signals are captured by reference and must outlive the task.
    auto task = MakeTask(name, [&ran](TExecutionTask&) { ran.Notify(); });
    task->SetRecurrent(true);
    task->SetDelay(TTimeSpan::FromMinutes(1));
    task->SetOnCompleted([&completed](TExecutionTask&) { completed.Notify(); });
    return task;
  }
  // The pointer is taken before ownership moves into the executor. Tests keep it only to name the
  // task in Cancel calls.
  static TExecutionTask* Submit(TExecutorService& executor, std::unique_ptr<TExecutionTask> task) {
    TExecutionTask* raw = task.get();
    executor.Submit(std::move(task));
    return raw;
  }
};

// The executor lives in an inner scope so its destructor has run before the checks. The callback
// sees an execution count of 0 and OnCompleted sees 1, so the count is raised after each run.
TEST_F(ExecutorServiceTest, DefaultTaskRunsOnceThenCompletesThenIsFreed) {
  TEvents events;
  TTestSignal freed;
  {
    TExecutorService executor("default-task");
    auto task = MakeTask("once", [&events](TExecutionTask& t) {
      events.Add("execute " + std::to_string(t.GetExecutionCount()));
    });
    task->SetOnCompleted([&events](TExecutionTask& t) {
      events.Add("completed after " + std::to_string(t.GetExecutionCount()));
    });
    task->SetDataObject(std::make_unique<TFreedProbe>(freed));
    executor.Submit(std::move(task));
    // The probe is destroyed with the task, after OnCompleted. Once freed fires, both events are
    // recorded.
    ASSERT_TRUE(freed.WaitFor());
  }
  EXPECT_EQ(events.Snapshot(), (std::vector<std::string>{"execute 0", "completed after 1"}));
  EXPECT_TRUE(Capture().Has("TRACE", "Launching task 'once'"));
  // The task's thread logs its own end at DEBUG.
  EXPECT_TRUE(Capture().Has("DEBUG", "Thread terminated"));
}

// With three iterations and a 0 ms delay, OnExecute runs three times back to back. OnCompleted
// then reads an execution count of 3.
TEST_F(ExecutorServiceTest, IterationsRunThatManyTimes) {
  TTestSignal completed;
  std::atomic<int> runs{0};
  std::atomic<int64_t> countAtCompletion{-1};
  TExecutorService executor("iterations");
  auto task = MakeTask("thrice", [&runs](TExecutionTask&) { ++runs; });
  task->SetIterations(3);
  task->SetDelay(TTimeSpan::FromMilliseconds(0));
  task->SetOnCompleted([&](TExecutionTask& t) {
    countAtCompletion = t.GetExecutionCount();
    completed.Notify();
  });
  executor.Submit(std::move(task));
  ASSERT_TRUE(completed.WaitFor());
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(countAtCompletion, 3);
  EXPECT_TRUE(Capture().Has("TRACE", "Launching task 'thrice'"));
}

TEST_F(ExecutorServiceTest, CancelDuringTheSleepEndsAtOnceAndStillCompletes) {
  TTestSignal ran, completed;
  TExecutorService executor("cancel-sleep");
  TExecutionTask* task = Submit(executor, MakeSleeper("sleeper", ran, completed));
  ASSERT_TRUE(ran.WaitFor());
  // Let the thread reach its minute of sleep; if it has not, the cancel only
  // comes earlier and the checks below still hold.
  while (task->GetExecutionCount() == 0) {
    std::this_thread::yield();
  }
  std::this_thread::sleep_for(50ms);
  const auto start = std::chrono::steady_clock::now();
  // A wait of 0 means no limit, as the "(unlimited wait)" trace line shows.
  executor.Cancel(task, 0);
  EXPECT_LT(MillisecondsSince(start), 30'000);  // not the minute of the sleep
  // completed is checked without waiting, so Cancel with no limit has to return only after
  // OnCompleted ran.
  EXPECT_TRUE(completed.IsSet());
  EXPECT_TRUE(Capture().Has("DEBUG", "Cancelling task 'sleeper'"));
  EXPECT_TRUE(Capture().Has("TRACE", "Interrupting Thread-sleeper (unlimited wait)"));
  EXPECT_TRUE(Capture().Has("TRACE", "Thread interrupted-sleeper (unlimited wait)"));
  EXPECT_TRUE(Capture().HasPrefix(
      "TRACE", "Task 'sleeper' completed. Executed 1 times. Total execution time: "));
}

// Cancel follows Submit at once, so the task is still in its 60-second initial delay. The log
// reports that delay as 60000 ms and OnExecute never runs.
TEST_F(ExecutorServiceTest, CancelDuringTheInitialDelaySkipsEveryRun) {
  std::atomic<int> runs{0};
  TTestSignal completed;
  TExecutorService executor("cancel-initial");
  auto task = MakeTask("late", [&runs](TExecutionTask&) { ++runs; });
  task->SetInitialDelay(TTimeSpan::FromSeconds(60));
  task->SetOnCompleted([&completed](TExecutionTask&) { completed.Notify(); });
  TExecutionTask* raw = Submit(executor, std::move(task));
  executor.Cancel(raw, 0);
  EXPECT_TRUE(completed.IsSet());
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(Capture().Has(
      "DEBUG", "Interrupted task on initial delay 'late' : Sleep interrupted (60000 ms)"));
}

// With a 200 ms limit, Cancel returns while the callback is still blocked on gate. OnCompleted
// runs only after the gate opens and the callback returns.
TEST_F(ExecutorServiceTest, CancelWithABoundedWaitReturnsWhileTheCallbackIsBusy) {
  TTestSignal started, gate, completed;
  TExecutorService executor("cancel-bounded");
  auto task = MakeTask("busy", [&](TExecutionTask&) {
    started.Notify();
    gate.WaitFor();  // ignores interrupts
  });
  task->SetOnCompleted([&completed](TExecutionTask&) { completed.Notify(); });
  TExecutionTask* raw = Submit(executor, std::move(task));
  ASSERT_TRUE(started.WaitFor());
  executor.Cancel(raw, 200);
  EXPECT_FALSE(completed.IsSet());
  EXPECT_TRUE(Capture().Has("TRACE", "Interrupting Thread-busy (max wait 200 ms)"));
  EXPECT_TRUE(Capture().Has("TRACE", "Thread interrupted-busy (max wait 200 ms)"));
  gate.Notify();
  EXPECT_TRUE(completed.WaitFor());
}

// Cancel runs on its own thread because it blocks. After 200 ms it must not have returned, since
// the callback is still held by gate.
TEST_F(ExecutorServiceTest, CancelWithoutLimitWaitsUntilTheThreadHasFinished) {
  TTestSignal started, gate, completed;
  TExecutorService executor("cancel-unlimited");
  auto task = MakeTask("busy", [&](TExecutionTask&) {
    started.Notify();
    gate.WaitFor();
  });
  task->SetOnCompleted([&completed](TExecutionTask&) { completed.Notify(); });
  TExecutionTask* raw = Submit(executor, std::move(task));
  ASSERT_TRUE(started.WaitFor());

  std::atomic<bool> returned{false};
  std::atomic<bool> completedBeforeReturn{false};
  std::thread canceller([&] {
    executor.Cancel(raw, 0);
    completedBeforeReturn = completed.IsSet();
    returned = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(returned);
  gate.Notify();
  canceller.join();
  // Recorded on the canceller's thread right after Cancel returned, so it shows that OnCompleted
  // ran before the unlimited Cancel returned.
  EXPECT_TRUE(completedBeforeReturn);
}

// Two cancellers of one task both see its end, however they interleave with it.
TEST_F(ExecutorServiceTest, EveryCancellerWithoutLimitReturns) {
  TTestSignal started, gate, completed;
  TExecutorService executor("cancel-twice");
  auto task = MakeTask("busy", [&](TExecutionTask&) {
    started.Notify();
    gate.WaitFor();
  });
  task->SetOnCompleted([&completed](TExecutionTask&) { completed.Notify(); });
  TExecutionTask* raw = Submit(executor, std::move(task));
  ASSERT_TRUE(started.WaitFor());
  std::thread first([&] { executor.Cancel(raw, 0); });
  std::thread second([&] { executor.Cancel(raw, 0); });
  // The pause lets both cancellers start waiting before the callback ends. Each must return
  // whichever of them got there first.
  std::this_thread::sleep_for(50ms);
  gate.Notify();
  first.join();
  second.join();
  EXPECT_TRUE(completed.IsSet());
}

// The loop has no exit of its own, so the callback can end only through AllowInterrupt once a
// cancel has been requested. The log names that as "Interrupt due to task terminated".
TEST_F(ExecutorServiceTest, AllowInterruptEndsALongCallback) {
  TTestSignal started, completed;
  // Starts as true so the test fails if the callback never records the flag. Before any cancel,
  // TerminateRequested must read false.
  std::atomic<bool> terminateSeenAtStart{true};
  TExecutorService executor("allow-interrupt");
  auto task = MakeTask("long", [&](TExecutionTask& t) {
    terminateSeenAtStart = t.TerminateRequested();
    started.Notify();
    for (;;) {
      t.AllowInterrupt();
      std::this_thread::sleep_for(1ms);
    }
  });
  task->SetOnCompleted([&completed](TExecutionTask&) { completed.Notify(); });
  TExecutionTask* raw = Submit(executor, std::move(task));
  ASSERT_TRUE(started.WaitFor());
  executor.Cancel(raw, 0);
  EXPECT_TRUE(completed.IsSet());
  EXPECT_FALSE(terminateSeenAtStart);
  EXPECT_TRUE(Capture().Has("DEBUG", "Interrupted task 'long' : Interrupt due to task terminated"));
}

// Wait inside OnExecute is interrupted by Cancel just like the executor's own delays. It is logged
// as "Sleep interrupted" with the requested 60000 ms.
TEST_F(ExecutorServiceTest, WaitInsideTheCallbackIsInterruptible) {
  TTestSignal started, completed;
  TExecutorService executor("wait-inside");
  auto task = MakeTask("waiter", [&](TExecutionTask& t) {
    started.Notify();
    t.Wait(TTimeSpan::FromMinutes(1));
  });
  task->SetOnCompleted([&completed](TExecutionTask&) { completed.Notify(); });
  TExecutionTask* raw = Submit(executor, std::move(task));
  ASSERT_TRUE(started.WaitFor());
  executor.Cancel(raw, 0);
  EXPECT_TRUE(completed.IsSet());
  EXPECT_TRUE(Capture().Has("DEBUG", "Interrupted task 'waiter' : Sleep interrupted (60000 ms)"));
}

// The first run throws and the exception is logged at ERROR with its class and message. The
// recurrent task keeps its schedule, so the second run starts at least the 100 ms delay after the
// first.
TEST_F(ExecutorServiceTest, AFailingCallbackDoesNotStopARecurrentTask) {
  TTestSignal secondRun;
  std::atomic<int> runs{0};
  std::chrono::steady_clock::time_point firstAt, secondAt;  // written before secondRun
  TExecutorService executor("flaky");
  auto task = MakeTask("flaky", [&](TExecutionTask&) {
    const int run = ++runs;
    if (run == 1) {
      firstAt = std::chrono::steady_clock::now();
      throw std::runtime_error("boom");
    }
    if (run == 2) {
      secondAt = std::chrono::steady_clock::now();
      secondRun.Notify();
    }
  });
  task->SetRecurrent(true);
  task->SetDelay(TTimeSpan::FromMilliseconds(100));
  TExecutionTask* raw = Submit(executor, std::move(task));
  ASSERT_TRUE(secondRun.WaitFor());
  executor.Cancel(raw, 0);
  EXPECT_GE(secondAt - firstAt, 100ms);
  EXPECT_TRUE(Capture().Has("ERROR", "Exception in task 'flaky' - runtime_error: boom"));
}

// An exception from OnCompleted is logged with "completed task" in the message. The task is still
// freed afterwards, as the probe's signal shows.
TEST_F(ExecutorServiceTest, AFailingOnCompletedIsLoggedAndTheTaskIsStillFreed) {
  TTestSignal freed;
  TExecutorService executor("failing-completion");
  auto task = MakeTask("ends-badly", [](TExecutionTask&) {});
  task->SetOnCompleted([](TExecutionTask&) { throw EInvalidOperation("late"); });
  task->SetDataObject(std::make_unique<TFreedProbe>(freed));
  executor.Submit(std::move(task));
  ASSERT_TRUE(freed.WaitFor());
  EXPECT_TRUE(
      Capture().Has("ERROR", "Exception in completed task 'ends-badly' - EInvalidOperation: late"));
}

// An unlimited Cancel called from the task's own callback has to return instead of waiting for the
// callback that made it. OnCompleted then runs and the one-minute delay is skipped.
TEST_F(ExecutorServiceTest, ATaskMayCancelItself) {
  TTestSignal cancelled, completed;
  TExecutorService executor("self-cancel");
  auto task = MakeTask("quitter", [&](TExecutionTask& t) {
    executor.Cancel(&t, 0);  // must not wait for its own end
    cancelled.Notify();
  });
  task->SetRecurrent(true);
  task->SetDelay(TTimeSpan::FromMinutes(1));
  task->SetOnCompleted([&completed](TExecutionTask&) { completed.Notify(); });
  executor.Submit(std::move(task));
  EXPECT_TRUE(cancelled.WaitFor());
  EXPECT_TRUE(completed.WaitFor());
}

// OnCompleted runs while a Cancel waits for its task; it may use the
// executor meanwhile.
TEST_F(ExecutorServiceTest, OnCompletedMayCancelAnotherTaskWhileBeingCancelled) {
  TTestSignal firstRan, firstDone, secondRan, secondDone;
  TExecutorService executor("chain");
  // "second" is submitted first and sleeps for a minute after its first run, so only the nested
  // Cancel can end it.
  TExecutionTask* second = Submit(executor, MakeSleeper("second", secondRan, secondDone));
  auto first = MakeSleeper("first", firstRan, firstDone);
  first->SetOnCompleted([&](TExecutionTask&) {
    executor.Cancel(second, 0);
    firstDone.Notify();
  });
  TExecutionTask* firstRaw = Submit(executor, std::move(first));
  ASSERT_TRUE(firstRan.WaitFor());
  ASSERT_TRUE(secondRan.WaitFor());
  // Cancelling "first" runs its OnCompleted, which cancels "second" on the same executor before
  // this Cancel returns. Both done signals must be set by then.
  executor.Cancel(firstRaw, 0);
  EXPECT_TRUE(firstDone.IsSet());
  EXPECT_TRUE(secondDone.IsSet());
}

TEST_F(ExecutorServiceTest, SubmitAfterShutdownBeganIsIgnored) {
  TTestSignal ran, followUpFreed;
  std::atomic<bool> followUpRan{false};
  // Held by unique_ptr so the test can destroy the executor mid-test. OnCompleted reaches it
  // through the raw pointer while that destruction is in progress.
  auto executor = std::make_unique<TExecutorService>("closing");
  TExecutorService* closing = executor.get();
  auto task = MakeTask("first", [&ran](TExecutionTask&) { ran.Notify(); });
  task->SetRecurrent(true);
  task->SetDelay(TTimeSpan::FromMinutes(1));
  // Runs during the shutdown, which interrupts the task's sleep.
  task->SetOnCompleted([&](TExecutionTask&) {
    auto followUp = MakeTask("follow-up", [&followUpRan](TExecutionTask&) { followUpRan = true; });
    followUp->SetDataObject(std::make_unique<TFreedProbe>(followUpFreed));
    closing->Submit(std::move(followUp));
  });
  executor->Submit(std::move(task));
  ASSERT_TRUE(ran.WaitFor());
  // Destroying the executor interrupts the sleeping task. Its OnCompleted then submits
  // "follow-up", which must be refused with a WARN line, freed at once and never run.
  executor.reset();
  EXPECT_TRUE(
      Capture().Has("WARN", "Executor Service shutting down, ignoring task submited: follow-up"));
  EXPECT_TRUE(followUpFreed.IsSet());
  EXPECT_FALSE(followUpRan);
}

// Each sleeper is submitted only after the previous one has run, which fixes their order.
// CancelAll with no limit must cancel the newest first and have completed all three on return.
TEST_F(ExecutorServiceTest, CancelAllStopsEveryTask) {
  TTestSignal ran[3], done[3];
  TExecutorService executor("cancel-all");
  for (int i = 0; i < 3; ++i) {
    executor.Submit(MakeSleeper("sleeper-" + std::to_string(i), ran[i], done[i]));
    ASSERT_TRUE(ran[i].WaitFor());
  }
  executor.CancelAll(0);
  for (TTestSignal& signal : done) {
    EXPECT_TRUE(signal.IsSet());
  }
  const int first = Capture().IndexOf("DEBUG", "Cancelling task 'sleeper-2'");
  const int last = Capture().IndexOf("DEBUG", "Cancelling task 'sleeper-0'");
  EXPECT_TRUE(first >= 0 && first < last) << "the newest task goes first";
  EXPECT_TRUE(Capture().Has("DEBUG", "Cancelling all running tasks [cancel-all] ..."));
  EXPECT_TRUE(Capture().Has("DEBUG", "All running tasks have been cancelled [cancel-all]"));
  // A second CancelAll with no tasks left only logs that none are running.
  executor.CancelAll(0);
  EXPECT_TRUE(Capture().Has("DEBUG", "CancelAll, not tasks running: [cancel-all]"));
}

// CancelAll asks every task before it waits for any: here each task ends only
// once all of them have been asked, which a cancel-and-wait per task would
// never see (it would wait for the first one for ever).
TEST_F(ExecutorServiceTest, CancelAllAsksEveryTaskBeforeWaiting) {
  constexpr int kTasks = 3;
  TExecutorService executor("cancel-all-at-once");
  TTestSignal started[kTasks];
  std::atomic<int> asked{0};
  std::atomic<int> ended{0};
  for (int i = 0; i < kTasks; ++i) {
    // Each task spins until its own terminate flag is set, then counts itself as asked and spins
    // until all three are. This ends only if CancelAll sets every flag before waiting for any
    // task.
    executor.Submit(MakeTask("waits-for-all-" + std::to_string(i), [&, i](TExecutionTask& self) {
      started[i].Notify();
      while (!self.TerminateRequested()) {
        std::this_thread::yield();
      }
      ++asked;
      while (asked < kTasks) {
        std::this_thread::yield();
      }
      ++ended;
    }));
  }
  for (TTestSignal& signal : started) {
    ASSERT_TRUE(signal.WaitFor());
  }
  executor.CancelAll(0);
  EXPECT_EQ(ended, kTasks);
}

// A task that was never submitted is only logged at DEBUG, by its address as ObjectAddress renders
// it. A null task is logged at ERROR, and neither call throws.
TEST_F(ExecutorServiceTest, CancelOfATaskThatIsNotRunningIsOnlyLogged) {
  TExecutorService executor("cancel-unknown");
  TExecutionTask notSubmitted("idle");
  executor.Cancel(&notSubmitted, 0);
  EXPECT_TRUE(Capture().Has("DEBUG", "Could not cancel task. Task 'TExecutionTask@" +
                                         ObjectAddress(&notSubmitted) + "' not found"));
  executor.Cancel(nullptr, 0);
  EXPECT_TRUE(Capture().Has("ERROR", "Unable to cancel undefined task"));
}

// Destroying an executor with two sleepers sets both completion signals. The log must show the
// interrupt being sent, then the cancelling, then the termination, in that order.
TEST_F(ExecutorServiceTest, ShutdownInterruptsSleepingTasks) {
  TTestSignal ran[2], done[2];
  {
    TExecutorService executor("shutdown");
    for (int i = 0; i < 2; ++i) {
      executor.Submit(MakeSleeper("sleeper-" + std::to_string(i), ran[i], done[i]));
      ASSERT_TRUE(ran[i].WaitFor());
    }
  }
  for (TTestSignal& signal : done) {
    EXPECT_TRUE(signal.IsSet());
  }
  const int sending = Capture().IndexOf(
      "DEBUG", "Terminating Executor Service [shutdown] Sending all threads interrupt signal...");
  const int cancelling = Capture().IndexOf(
      "DEBUG", "Terminating Executor Service [shutdown] Cancelling running tasks...");
  const int terminated = Capture().IndexOf("DEBUG", "Executor Service terminated: [shutdown]");
  EXPECT_GE(sending, 0);
  EXPECT_LT(sending, cancelling);
  EXPECT_LT(cancelling, terminated);

  { TExecutorService idle("idle-shutdown"); }
  EXPECT_TRUE(Capture().Has("DEBUG", "Executor Service terminated: [idle-shutdown]"));
}

// A callback that ignores interrupts holds the shutdown only up to its limit;
// when it finally returns, it still finds everything it uses alive.
TEST_F(ExecutorServiceTest, ShutdownWithAStuckTaskGivesUpAfterItsLimit) {
  TTestSignal started, gate, completed, freed;
  auto executor = std::make_unique<TExecutorService>("stuck");
  // Shortens the time the executor's destruction waits for a stuck task to 500 ms.
  executor->SetShutdownTimeoutForTesting(500ms);
  auto task = MakeTask("stuck", [&](TExecutionTask&) {
    started.Notify();
    // Bounded at 60 s so a failure cannot hang the test run.
    gate.WaitFor(60s);
  });
  task->SetOnCompleted([&completed](TExecutionTask& t) {
    t.GetLogger().info("late completion of " + t.GetName());
    completed.Notify();
  });
  task->SetDataObject(std::make_unique<TFreedProbe>(freed));
  executor->Submit(std::move(task));
  ASSERT_TRUE(started.WaitFor());

  const auto start = std::chrono::steady_clock::now();
  executor.reset();
  const int64_t shutdownTook = MillisecondsSince(start);
  // Destruction has to wait at least the 500 ms limit and then give up well before the callback
  // would end.
  EXPECT_GE(shutdownTook, 500);
  EXPECT_LT(shutdownTook, 30'000);
  EXPECT_TRUE(Capture().Has("DEBUG", "Waiting for terminated tasks to complete... [stuck]"));
  EXPECT_FALSE(completed.IsSet());

  // The name is free again while the old task still runs.
  EXPECT_FALSE(TExecutorService::Exists("stuck"));
  { TExecutorService successor("stuck"); }

  // Once released, the old callback returns. Its OnCompleted can still log through the task's
  // logger, and the task is freed.
  gate.Notify();
  ASSERT_TRUE(completed.WaitFor());
  ASSERT_TRUE(freed.WaitFor());
  EXPECT_TRUE(Capture().Has("INFO", "late completion of stuck"));
}

// A task whose callbacks run its owner's code: the executor gives up on it at
// its (shortened) limit, and the owner's end then waits for the callback in
// progress; afterwards no callback of it runs (not OnCompleted either), so
// nothing ever touches the freed owner (ASan would see it).
TEST_F(ExecutorServiceTest, AnOwnedTaskNeverRunsAgainstItsFreedOwner) {
  // m_Lifetime is declared after m_Text, so it is destroyed first and its revocation waits while
  // m_Text is still alive.
  struct TOwner {
    explicit TOwner(std::function<void()> beforeWaiting) : m_Lifetime(std::move(beforeWaiting)) {}
    std::string m_Text = "alive";
    TLifetime m_Lifetime;  // last: revoked first
  };
  TTestSignal started, gate, ownerWaits;
  // beforeWaiting runs only when revocation finds a use in progress, so ownerWaits shows the stuck
  // body is inside a use of the owner.
  auto owner = std::make_unique<TOwner>([&ownerWaits] { ownerWaits.Notify(); });
  std::string seen;
  std::atomic<bool> completedRan{false};
  auto executor = std::make_unique<TExecutorService>("owned");
  // A 1 ms limit makes the executor's destruction give up on the stuck task almost at once.
  executor->SetShutdownTimeoutForTesting(1ms);
  auto task = MakeTask("owned", [&, raw = owner.get()](TExecutionTask&) {
    started.Notify();
    gate.WaitFor();  // stuck past every limit, say in a probe
    seen = raw->m_Text;
  });
  task->SetOnCompleted([&, raw = owner.get()](TExecutionTask&) {
    completedRan = true;
    seen += raw->m_Text;
  });
  // The task gets only a handle, which does not keep the owner alive.
  task->SetOwner(owner->m_Lifetime.Handle());
  executor->Submit(std::move(task));
  ASSERT_TRUE(started.WaitFor());
  executor.reset();  // gives up on the stuck task

  std::atomic<bool> ownerGone{false};
  // Destroying the owner blocks until the stuck body's use ends, so it runs on a separate thread.
  std::thread destroyer([&] {
    owner.reset();
    ownerGone = true;
  });
  ASSERT_TRUE(ownerWaits.WaitFor());
  // The owner is still alive while the body is blocked, because its lifetime waits for the use.
  EXPECT_FALSE(ownerGone);
  gate.Notify();
  destroyer.join();
  // Only the body's read happened; OnCompleted would have appended a second "alive".
  EXPECT_EQ(seen, "alive");
  // The task's thread notes the missing owner after its body let go of it.
  EXPECT_TRUE(
      Eventually([&] { return Capture().Has("DEBUG", "The owner of task 'owned' is gone"); }));
  EXPECT_FALSE(completedRan);
}

// Names are matched without regard to case ("email" finds "Email"). A second executor with a live
// name throws and leaves the first registered, and the name can be used again once its executor is
// destroyed.
TEST_F(ExecutorServiceTest, ExecutorsAreRegisteredByNameWhileTheyLive) {
  {
    TExecutorService email("Email");
    EXPECT_TRUE(TExecutorService::Exists("Email"));
    EXPECT_EQ(&TExecutorService::Instance("email"), &email);
    EXPECT_TRUE(Capture().Has("DEBUG", "Executor Service 'Email' started"));
    try {
      TExecutorService duplicate("Email");
      FAIL() << "a second executor named Email was created";
    } catch (const EInvalidOperation& e) {
      EXPECT_STREQ(e.what(), "Executor service \"Email\" already defined.");
    }
    EXPECT_EQ(&TExecutorService::Instance("Email"), &email);  // the refused one left it alone
  }
  EXPECT_FALSE(TExecutorService::Exists("Email"));
  try {
    TExecutorService::Instance("Email");
    FAIL() << "Instance found a destroyed executor";
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Undefined executor service \"Email\".");
  }
  TExecutorService again("Email");
  EXPECT_EQ(&TExecutorService::Instance("Email"), &again);
}

// Submitting a task without OnExecute throws an exception whose class is the base Exception
// itself, with the task name in brackets.
TEST_F(ExecutorServiceTest, ATaskWithoutOnExecuteIsRefused) {
  TExecutorService executor("refusing");
  try {
    executor.Submit(std::make_unique<TExecutionTask>("empty"));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(ExceptionClassName(e), "Exception");
    EXPECT_STREQ(e.what(), "Undefined OnExecute for task [empty]");
  }
}

// GetLogger throws before the task is submitted. Inside the task it logs from a thread named
// "Thread-" plus the task name, while the executor's start line comes from "Exec-Srv".
TEST_F(ExecutorServiceTest, TheLoggerIsTheExecutorsOnceSubmitted) {
  TTestSignal completed;
  TExecutionTask unsubmitted("early");
  try {
    unsubmitted.GetLogger();
    FAIL() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Undefined logger");
  }

  TExecutorService executor("named-threads");
  auto task = MakeTask("named", [](TExecutionTask& t) { t.GetLogger().info("inside the task"); });
  task->SetOnCompleted([&completed](TExecutionTask&) { completed.Notify(); });
  executor.Submit(std::move(task));
  ASSERT_TRUE(completed.WaitFor());
  EXPECT_EQ(Capture().ThreadOf("inside the task"), "Thread-named");
  EXPECT_EQ(Capture().ThreadOf("Executor Service 'named-threads' started"), "Exec-Srv");
}

// Fifty tasks of two iterations with a 1 ms delay run 100 times in all. The first "Running tasks:
// " line lists exactly one task, in braces, by address in upper-case hex.
TEST_F(ExecutorServiceTest, ManyShortTasksAllRun) {
  constexpr int kTasks = 50;
  std::atomic<int> runs{0};
  std::atomic<int> completions{0};
  TTestSignal allDone;
  {
    TExecutorService executor("many");
    for (int i = 0; i < kTasks; ++i) {
      auto task = MakeTask("short-" + std::to_string(i), [&runs](TExecutionTask&) { ++runs; });
      task->SetIterations(2);
      task->SetDelay(TTimeSpan::FromMilliseconds(1));
      task->SetOnCompleted([&](TExecutionTask&) {
        if (++completions == kTasks) {
          allDone.Notify();
        }
      });
      executor.Submit(std::move(task));
    }
    ASSERT_TRUE(allDone.WaitFor());
  }
  EXPECT_EQ(runs, 2 * kTasks);
  const auto lines = Capture().Lines();
  const auto firstRunning = std::find_if(
      lines.begin(), lines.end(),
      [](const TLogCapture::TLine& line) { return line.m_Msg.rfind("Running tasks: ", 0) == 0; });
  ASSERT_NE(firstRunning, lines.end());
  EXPECT_THAT(firstRunning->m_Msg,
              ContainsRegex("^Running tasks: \\{TExecutionTask@[0-9A-F]+\\}$"));
}

// The switch engine keeps one sleeping task per switch; a thousand of them
// start on small stacks and all end on shutdown.
TEST_F(ExecutorServiceTest, AThousandSleepingTasksEndOnShutdown) {
  constexpr int kTasks = 1000;
  std::atomic<int> started{0};
  std::atomic<int> completions{0};
  TTestSignal allStarted;
  {
    TExecutorService executor("thousand");
    for (int i = 0; i < kTasks; ++i) {
      auto task = MakeTask("switch-" + std::to_string(i), [&](TExecutionTask&) {
        if (++started == kTasks) {
          allStarted.Notify();
        }
      });
      task->SetRecurrent(true);
      task->SetDelay(TTimeSpan::FromMinutes(1));
      task->SetOnCompleted([&completions](TExecutionTask&) { ++completions; });
      executor.Submit(std::move(task));
    }
    ASSERT_TRUE(allStarted.WaitFor());
    // With a thousand tasks the log gives a count instead of listing each task.
    EXPECT_TRUE(Capture().Has("DEBUG", "Running tasks: 1000"));
  }
  // Checked after the executor's destruction, which must have interrupted every one-minute delay
  // and run each OnCompleted.
  EXPECT_EQ(completions, kTasks);
}

// Each entry in /proc/self/task is one thread of this process, so this is Linux-only.
size_t ThreadsOfThisProcess() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// A task that waits for its next run holds no thread: a thousand idle
// switches cost the threads of the scheduler, not one each.
TEST_F(ExecutorServiceTest, WaitingTasksHoldNoThread) {
  TExecutorService executor("waiting");
  TTestSignal warmedUp;
  // Counting starts only after one task has run, so the baseline already includes any threads that
  // first submission brought up.
  executor.Submit(MakeTask("warm-up", [&warmedUp](TExecutionTask&) { warmedUp.Notify(); }));
  ASSERT_TRUE(warmedUp.WaitFor());
  const size_t threadsBefore = ThreadsOfThisProcess();
  for (int i = 0; i < 1000; ++i) {
    auto task = MakeTask("idle-" + std::to_string(i), [](TExecutionTask&) {});
    task->SetRecurrent(true);
    // A one-minute initial delay keeps all thousand tasks waiting throughout the test.
    task->SetInitialDelay(TTimeSpan::FromMinutes(1));
    executor.Submit(std::move(task));
  }
  // An unchanged thread count means none of the waiting tasks holds a thread of its own.
  EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);
}

}  // namespace
