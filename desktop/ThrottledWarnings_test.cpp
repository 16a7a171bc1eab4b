/*
 * Drives one instance with a fake clock through a full window, the next window and a clock set
 * back, checking the captured log messages.
 */
#include "desktop/ThrottledWarnings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/logging/Logger.h"
#include "tests/support/CapturingLogHandler.h"

using ::testing::ElementsAre;

namespace {

TEST(ThrottledWarnings, LogAFewAMinuteAndSayHowManyWereLeftOut) {
  TLogger& logger = *TLogger::GetLogger("throttled.test", true);
  TScopedCapture log(logger);
  TFakeClock clock(EncodeDateTime(2024, 3, 5, 12, 0, 0));
  TThrottledWarnings warnings(logger, clock);

  // 15 warnings 100 ms apart: ten are logged, five are only counted, and the clock ends 1500 ms
  // after the window start.
  for (int i = 1; i <= TThrottledWarnings::kPerMinute + 5; ++i) {
    warnings.Warn("refused " + std::to_string(i));
    clock.AdvanceMilliseconds(100);
  }
  const std::vector<std::string> first = log.Handler().Messages();
  ASSERT_EQ(first.size(), static_cast<size_t>(TThrottledWarnings::kPerMinute));
  EXPECT_EQ(first.front(), "refused 1");
  EXPECT_EQ(first.back(), "refused " + std::to_string(TThrottledWarnings::kPerMinute));

  // A minute after the first, warnings are logged again.
  clock.AdvanceMilliseconds(60'000 - 1500);
  // The clock is now exactly 60000 ms past the window start, so the >= test opens a new window and
  // the five dropped warnings are reported first.
  warnings.Warn("refused later");
  const std::vector<std::string> all = log.Handler().Messages();
  ASSERT_EQ(all.size(), first.size() + 2);
  EXPECT_THAT(std::vector<std::string>(all.end() - 2, all.end()),
              ElementsAre("5 similar warnings left out", "refused later"));

  // A clock set back does not silence them for an hour.
  for (int i = 1; i <= TThrottledWarnings::kPerMinute; ++i) {
    // With "refused later" already logged, these fill the window to ten, so only "again 10" is
    // dropped.
    warnings.Warn("again " + std::to_string(i));
  }
  clock.AdvanceSeconds(-3600);
  warnings.Warn("after the clock went back");
  const std::vector<std::string> last = log.Handler().Messages();
  EXPECT_THAT(std::vector<std::string>(last.end() - 2, last.end()),
              ElementsAre("1 similar warnings left out", "after the clock went back"));
}

}  // namespace
