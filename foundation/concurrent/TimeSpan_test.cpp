/*
 * Checks the duration type's factories, its truncating totals, the unit it picks after arithmetic,
 * its text form and its comparisons, then the stopwatch's start, stop and reset behavior using
 * real sleeps. Most tests are case tables run through one loop, with each case's total or text
 * streamed into the failure message.
 */
#include "foundation/concurrent/TimeSpan.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(TimeSpanTest, FactoriesKeepUnitAndValue) {
  struct TCase {
    TTimeSpan m_Span;
    TTimeSpanType m_Unit;
    int64_t m_Value;
    int64_t m_Milliseconds;
  };
  const TCase cases[] = {
      {TTimeSpan::FromMilliseconds(1500), TTimeSpanType::tuMilliseconds, 1500, 1500},
      {TTimeSpan::FromSeconds(90), TTimeSpanType::tuSeconds, 90, 90'000},
      {TTimeSpan::FromMinutes(2), TTimeSpanType::tuMinutes, 2, 120'000},
      {TTimeSpan::FromHours(-3), TTimeSpanType::tuHours, -3, -10'800'000},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.m_Span.GetUnit(), c.m_Unit) << c.m_Milliseconds;
    EXPECT_EQ(c.m_Span.GetValue(), c.m_Value) << c.m_Milliseconds;
    EXPECT_EQ(c.m_Span.TotalMilliseconds(), c.m_Milliseconds);
  }
}

TEST(TimeSpanTest, TotalsTruncateTowardZero) {
  // This is one millisecond short of 2 h, so every total rounds down: 7199 s, 119 min, 1 h.
  const TTimeSpan span = TTimeSpan::FromMilliseconds(7'199'999);
  EXPECT_EQ(span.TotalSeconds(), 7199);
  EXPECT_EQ(span.TotalMinutes(), 119);
  EXPECT_EQ(span.TotalHours(), 1);
  const TTimeSpan negative = TTimeSpan::FromMilliseconds(-1500);
  EXPECT_EQ(negative.TotalSeconds(), -1);
  // -1500 / 60,000 truncates to 0, not -1.
  EXPECT_EQ(negative.TotalMinutes(), 0);
}

// Results take the largest unit that divides the total exactly.
TEST(TimeSpanTest, ArithmeticPicksTheLargestExactUnit) {
  struct TCase {
    const char* m_Text;
    TTimeSpan m_Result;
    TTimeSpanType m_Unit;
    int64_t m_Value;
  };
  // Traced through FromTotal: 180,000 is a whole number of minutes, giving 3 min; 270,000 is 4.5
  // min, so it stays at 270 s; 7,200,000 gives 2 h; 2000 gives 2 s; 1001 fits no larger unit;
  // -60,000 gives -1 min.
  const TCase cases[] = {
      {"90 s x 2", TTimeSpan::FromSeconds(90).Multiply(2), TTimeSpanType::tuMinutes, 3},
      {"90 s x 3", TTimeSpan::FromSeconds(90).Multiply(3), TTimeSpanType::tuSeconds, 270},
      {"30 min x 4", TTimeSpan::FromMinutes(30).Multiply(4), TTimeSpanType::tuHours, 2},
      {"1500 ms + 500 ms", TTimeSpan::FromMilliseconds(1500).Add(TTimeSpan::FromMilliseconds(500)),
       TTimeSpanType::tuSeconds, 2},
      {"1 s + 1 ms", TTimeSpan::FromSeconds(1).Add(TTimeSpan::FromMilliseconds(1)),
       TTimeSpanType::tuMilliseconds, 1001},
      {"1 min - 2 min", TTimeSpan::FromMinutes(1).Substract(TTimeSpan::FromMinutes(2)),
       TTimeSpanType::tuMinutes, -1},
      {"zero", TTimeSpan::FromSeconds(5).Multiply(0), TTimeSpanType::tuHours, 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.m_Result.GetUnit(), c.m_Unit) << c.m_Text;
    EXPECT_EQ(c.m_Result.GetValue(), c.m_Value) << c.m_Text;
  }
}

TEST(TimeSpanTest, ToStringListsTheNonZeroParts) {
  struct TCase {
    int64_t m_Milliseconds;
    const char* m_Text;
  };
  const TCase cases[] = {
      {3'723'004, "1 h, 2 min, 3 s, 4 ms"},
      {0, "0 ms"},
      {120'000, "2 min"},
      {3'600'004, "1 h, 4 ms"},
      {90'061'000, "25 h, 1 min, 1 s"},
      {-1500, "-1 s, -500 ms"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TTimeSpan::FromMilliseconds(c.m_Milliseconds).ToString(), c.m_Text);
  }
}

TEST(TimeSpanTest, ComparisonsUseTheTotals) {
  const TTimeSpan minute = TTimeSpan::FromMinutes(1);
  const TTimeSpan sixtySeconds = TTimeSpan::FromSeconds(60);
  const TTimeSpan second = TTimeSpan::FromSeconds(1);
  // Spans made in different units compare equal when their totals match.
  EXPECT_TRUE(minute.Equal(sixtySeconds));
  EXPECT_FALSE(minute.NotEqual(sixtySeconds));
  EXPECT_TRUE(minute.GreaterThan(second));
  EXPECT_TRUE(second.LessThan(minute));
  EXPECT_TRUE(minute.GreaterOrEqual(sixtySeconds));
  EXPECT_TRUE(minute.LessOrEqual(sixtySeconds));
  EXPECT_FALSE(minute.LessThan(sixtySeconds));
}

TEST(TimeSpanTest, CloneKeepsUnitAndValue) {
  const TTimeSpan span = TTimeSpan::FromMinutes(5);
  std::unique_ptr<TTimeSpan> copy = CloneAs(span);
  EXPECT_EQ(copy->GetUnit(), TTimeSpanType::tuMinutes);
  EXPECT_EQ(copy->GetValue(), 5);
}

TEST(StopWatchTest, AccumulatesOnlyWhileRunning) {
  TStopWatch watch;
  EXPECT_FALSE(watch.IsRunning());
  EXPECT_EQ(watch.ElapsedMilliseconds(), 0);
  EXPECT_EQ(watch.ToString(), "0 ms");

  watch.Start();
  EXPECT_TRUE(watch.IsRunning());
  // The sleep lasts at least 30 ms, so the first round cannot be shorter.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const int32_t firstRound = watch.Stop().ElapsedMilliseconds();
  EXPECT_GE(firstRound, 30);
  EXPECT_FALSE(watch.IsRunning());

  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // A stopped watch reports the same sum on each call, and a second Stop adds nothing.
  EXPECT_EQ(watch.ElapsedMilliseconds(), firstRound);  // stopped: nothing added
  watch.Stop();
  EXPECT_EQ(watch.ElapsedMilliseconds(), firstRound);

  watch.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // The second Start leaves the tick of the first Start in place, so the round still counts from
  // the first sleep.
  watch.Start();  // already running: the round goes on from the first Start
  EXPECT_GE(watch.ElapsedMilliseconds(), firstRound + 30);

  // Reset also stops the watch, so nothing accumulates after it.
  watch.Reset();
  EXPECT_FALSE(watch.IsRunning());
  EXPECT_EQ(watch.ElapsedMilliseconds(), 0);
}

}  // namespace
