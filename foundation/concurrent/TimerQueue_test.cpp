/*
 * Tests the timer queue by giving each entry a callback that appends a name to m_Ran, so the order
 * in which entries run can be read off as a string. Every deadline is an offset from the fixed
 * m_Start. The fixture pulls due entries with TakeDue and runs them itself. The tests cover
 * ordering by deadline, ties kept in the order added, taking only what is due, and a cancel that
 * hands the callback back once.
 */
#include "foundation/concurrent/TimerQueue.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono_literals;

namespace {

class TimerQueueTest : public ::testing::Test {
 protected:
  TTimerQueue::THandle Add(std::chrono::seconds at, const std::string& name) {
    // The lambda captures name by value and this by pointer, so each run appends its own name to
    // the fixture's m_Ran.
    return m_Queue.Add(m_Start + at, [this, name] { m_Ran += name; });
  }
  // Runs what is due at the given second, in the queue's order.
  void RunDue(std::chrono::seconds at) {
    for (auto& run : m_Queue.TakeDue(m_Start + at)) {
      run.m_Callback();
    }
  }

  // One hour after the clock's epoch, set by hand so that every deadline and every TakeDue time is
  // an explicit, repeatable point.
  const TTimerQueue::TTimePoint m_Start{std::chrono::hours(1)};
  TTimerQueue m_Queue;
  std::string m_Ran;
};

TEST_F(TimerQueueTest, EarliestDeadlineFirstAndEqualDeadlinesInTheOrderAdded) {
  Add(5s, "c");
  Add(3s, "a");
  Add(5s, "d");
  Add(3s, "b");
  Add(9s, "e");
  EXPECT_EQ(m_Queue.NextDeadline(), m_Start + 3s);
  // At 5s the entries at 3s and 5s are due: a and b (3s, in the order added), then c and d (5s),
  // giving "abcd"; e at 9s stays queued and becomes the next deadline.
  RunDue(5s);
  EXPECT_EQ(m_Ran, "abcd");
  EXPECT_EQ(m_Queue.NextDeadline(), m_Start + 9s);
}

TEST_F(TimerQueueTest, TakesOnlyWhatIsDue) {
  Add(2s, "a");
  RunDue(1s);
  EXPECT_EQ(m_Ran, "");
  EXPECT_FALSE(m_Queue.IsEmpty());
  RunDue(2s);
  EXPECT_EQ(m_Ran, "a");
  EXPECT_TRUE(m_Queue.IsEmpty());
  // With nothing queued, NextDeadline has no value rather than some default time.
  EXPECT_FALSE(m_Queue.NextDeadline().has_value());
}

TEST_F(TimerQueueTest, CancelRemovesOnlyThatRunAndOnlyOnce) {
  Add(1s, "a");
  const auto second = Add(1s, "b");
  const auto third = Add(2s, "c");
  // Cancel returns the removed callback, so running it here appends "b" and proves it was that
  // entry.
  const auto cancelled = m_Queue.Cancel(second);
  ASSERT_TRUE(cancelled.has_value());
  (*cancelled)();  // handed back: the caller frees it
  EXPECT_EQ(m_Ran, "b");
  m_Ran.clear();
  // The same handle a second time finds nothing.
  EXPECT_FALSE(m_Queue.Cancel(second).has_value());
  RunDue(2s);
  // a (1s) and c (2s) are both due by 2s; b no longer runs because it was cancelled.
  EXPECT_EQ(m_Ran, "ac");
  // Taken out to run: no longer pending.
  EXPECT_FALSE(m_Queue.Cancel(third).has_value());
}

}  // namespace
