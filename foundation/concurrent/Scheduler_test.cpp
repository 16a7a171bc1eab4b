#include "foundation/concurrent/Scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/concurrent/ConcurrentTestSupport.h"
#include "tests/support/Eventually.h"

using namespace std::chrono_literals;

namespace {

TScheduler::TTimePoint Now() {
  return std::chrono::steady_clock::now();
}

// Starts count runs, one after the other, that each hold a worker until
// Release; true once all have started.
class TBlockedRuns {
 public:
  TBlockedRuns(TScheduler& scheduler, size_t count) : m_Started(count) {
    for (size_t i = 0; i < count; ++i) {
      scheduler.Schedule(Now(), [this, i] {
        m_Started[i].Notify();
        m_Release.WaitFor();
      });
      if (!m_Started[i].WaitFor()) {
        return;
      }
      ++m_Running;
    }
  }
  bool AllStarted() const { return m_Running == m_Started.size(); }
  void Release() { m_Release.Notify(); }

 private:
  std::vector<TTestSignal> m_Started;
  TTestSignal m_Release;
  size_t m_Running = 0;
};

TEST(SchedulerTest, RunsWhatIsDue) {
  TScheduler scheduler;
  TTestSignal ran;
  scheduler.Schedule(Now(), [&ran] { ran.Notify(); });
  EXPECT_TRUE(ran.WaitFor());
}

TEST(SchedulerTest, CancelBeforeTheRunMeansItNeverRuns) {
  std::atomic<bool> ran{false};
  {
    TScheduler scheduler;
    const auto handle = scheduler.Schedule(Now() + 1h, [&ran] { ran = true; });
    EXPECT_TRUE(scheduler.Cancel(handle));
    EXPECT_FALSE(scheduler.Cancel(handle));
  }
  EXPECT_FALSE(ran);
}

// A started run is its caller's to follow: Cancel neither stops nor waits for it.
TEST(SchedulerTest, CancelDuringTheRunLeavesItRunning) {
  TScheduler scheduler;
  TTestSignal started;
  TTestSignal release;
  TTestSignal finished;
  const auto handle = scheduler.Schedule(Now(), [&] {
    started.Notify();
    release.WaitFor();
    finished.Notify();
  });
  ASSERT_TRUE(started.WaitFor());
  EXPECT_FALSE(scheduler.Cancel(handle));
  EXPECT_FALSE(finished.IsSet());
  release.Notify();
  EXPECT_TRUE(finished.WaitFor());
}

TEST(SchedulerTest, ARunMayCancelItself) {
  TScheduler scheduler;
  TTestSignal handleKnown;
  TTestSignal done;
  TScheduler::THandle handle;
  bool cancelled = true;
  handle = scheduler.Schedule(Now(), [&] {
    handleKnown.WaitFor();
    cancelled = scheduler.Cancel(handle);
    done.Notify();
  });
  handleKnown.Notify();
  ASSERT_TRUE(done.WaitFor());
  EXPECT_FALSE(cancelled);
}

// Runs stuck in a probe hold their workers; the next due run gets another.
TEST(SchedulerTest, BlockedRunsDoNotHoldUpTheOthers) {
  TScheduler scheduler;
  const size_t blockedRuns = TScheduler::kStartWorkers + 1;
  TBlockedRuns blocked(scheduler, blockedRuns);
  ASSERT_TRUE(blocked.AllStarted());
  TTestSignal otherRan;
  scheduler.Schedule(Now(), [&otherRan] { otherRan.Notify(); });
  EXPECT_TRUE(otherRan.WaitFor());
  blocked.Release();
  EXPECT_EQ(scheduler.WorkerCount(), blockedRuns + 1);
}

// Many runs due together share the workers instead of one each.
TEST(SchedulerTest, RunsDueTogetherShareFewWorkers) {
  TScheduler scheduler;
  const int runs = 200;
  std::atomic<int> ran{0};
  TTestSignal allRan;
  const auto deadline = Now();
  for (int i = 0; i < runs; ++i) {
    scheduler.Schedule(deadline, [&] {
      if (++ran == runs) {
        allRan.Notify();
      }
    });
  }
  ASSERT_TRUE(allRan.WaitFor());
  EXPECT_LT(scheduler.WorkerCount(), static_cast<size_t>(runs / 4));
}

// The pool grows for a burst of blocked runs and shrinks back once they are
// done: workers beyond the start ones leave after the idle limit.
TEST(SchedulerTest, WorkersBeyondTheStartOnesLeaveWhenIdle) {
  TScheduler scheduler(10ms);
  const size_t blockedRuns = TScheduler::kStartWorkers + 3;
  TBlockedRuns blocked(scheduler, blockedRuns);
  ASSERT_TRUE(blocked.AllStarted());
  EXPECT_EQ(scheduler.WorkerCount(), blockedRuns);
  blocked.Release();
  EXPECT_TRUE(Eventually([&] { return scheduler.WorkerCount() == TScheduler::kStartWorkers; }));
  // The pool still serves.
  TTestSignal ran;
  scheduler.Schedule(Now(), [&ran] { ran.Notify(); });
  EXPECT_TRUE(ran.WaitFor());
  EXPECT_EQ(scheduler.WorkerCount(), TScheduler::kStartWorkers);
}

// At its maximum the pool grows no more: a due run waits for a worker to
// come free.
TEST(SchedulerTest, ThePoolStopsGrowingAtItsMaximum) {
  const size_t maxWorkers = TScheduler::kStartWorkers + 1;
  TScheduler scheduler(TScheduler::kIdleLimit, maxWorkers);
  TBlockedRuns blocked(scheduler, maxWorkers);
  ASSERT_TRUE(blocked.AllStarted());
  TTestSignal otherRan;
  scheduler.Schedule(Now(), [&otherRan] { otherRan.Notify(); });
  EXPECT_FALSE(otherRan.WaitFor(10 * TScheduler::kStallLimit));
  EXPECT_EQ(scheduler.WorkerCount(), maxWorkers);
  blocked.Release();
  EXPECT_TRUE(otherRan.WaitFor());
  EXPECT_EQ(scheduler.WorkerCount(), maxWorkers);
}

TEST(SchedulerTest, WaitingRunsCostNoThread) {
  TScheduler scheduler;
  for (int i = 0; i < 1000; ++i) {
    scheduler.Schedule(Now() + 1h, [] {});
  }
  EXPECT_EQ(scheduler.WorkerCount(), 0u);
}

TEST(SchedulerTest, StopWaitsForARunningRunAndDropsThePendingOnes) {
  TScheduler scheduler;
  TTestSignal started;
  TTestSignal release;
  std::atomic<bool> finished{false};
  std::atomic<bool> pendingRan{false};
  scheduler.Schedule(Now(), [&] {
    started.Notify();
    release.WaitFor();
    finished = true;
  });
  scheduler.Schedule(Now() + 1h, [&pendingRan] { pendingRan = true; });
  ASSERT_TRUE(started.WaitFor());
  std::atomic<bool> finishedWhenStopReturned{false};
  std::thread stopper([&] {
    scheduler.Stop();
    finishedWhenStopReturned = finished.load();
  });
  release.Notify();
  stopper.join();
  EXPECT_TRUE(finishedWhenStopReturned);
  EXPECT_FALSE(pendingRan);
  // Runs scheduled after the stop never start.
  scheduler.Schedule(Now(), [&pendingRan] { pendingRan = true; });
  EXPECT_FALSE(pendingRan);
}

}  // namespace
