#include "service/StopDeadline.h"

#include <gtest/gtest.h>

#include <atomic>

#include "foundation/concurrent/ConcurrentTestSupport.h"

namespace {

TEST(StopDeadlineTest, AStopThatOutlastsTheBudgetEndsTheProcess) {
  TTestSignal expired;
  TStopDeadline deadline(std::chrono::milliseconds(1), [&expired] { expired.Notify(); });
  deadline.Arm();
  EXPECT_TRUE(expired.WaitFor());
}

TEST(StopDeadlineTest, AStopWithinTheBudgetEndsNothing) {
  std::atomic<bool> expired{false};
  {
    TStopDeadline unarmed(std::chrono::milliseconds(1), [&expired] { expired = true; });
    TStopDeadline armed(std::chrono::hours(1), [&expired] { expired = true; });
    armed.Arm();
  }
  // Both are gone, and with them their watchers: nothing can run any more.
  EXPECT_FALSE(expired);
}

}  // namespace
