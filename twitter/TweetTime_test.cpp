/*
 * Checks ParseTweetTime against a table of texts under a fixed time zone. Good texts must come out
 * as the expected local ISO time, and bad ones as 0.
 */
#include "twitter/TweetTime.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/misc/MiscUtils.h"
#include "tests/support/ScopedTimeZone.h"

namespace {

// Runs the test in a zone two hours east of UTC without daylight saving.
class TweetTimeTest : public ::testing::Test {
 private:
  TScopedTimeZone m_Zone{"UTC-2"};
};

TEST_F(TweetTimeTest, ReadsTheTimeAsUtcAndGivesLocalTime) {
  const struct {
    const char* m_Text;
    const char* m_Local;  // ISO text, or "" for 0
  } cases[] = {
      {"Wed Aug 27 13:08:45 +0000 2008", "2008-08-27T15:08:45"},
      {"wed AUG 27 13:08:45 +0000 2008", "2008-08-27T15:08:45"},
      {"Wed Aug 27 13:08:45 -0500 2008", "2008-08-27T15:08:45"},  // the offset is not read
      {"Thu Dec 31 23:30:00 +0000 2015", "2016-01-01T01:30:00"},
      {"Wed Aug 27 13:08:45 2008", ""},
      {"Wed Aug 27 13:08:45 +0000 2008 extra", ""},
      {"Wed Agu 27 13:08:45 +0000 2008", ""},
      {"Wed Aug 27 13:08 +0000 2008", ""},
      {"Wed Aug 27 25:08:45 +0000 2008", ""},
      {"Wed Feb 30 13:08:45 +0000 2008", ""},
      {"Wed Aug x7 13:08:45 +0000 2008", ""},
      {"", ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.m_Text);
    const TDateTime parsed = ParseTweetTime(test.m_Text);
    // An empty expectation marks a text that must be rejected.
    if (*test.m_Local == '\0') {
      EXPECT_EQ(parsed, 0);
    } else {
      // Only the first 19 characters, the date and the time to the second, are compared, so
      // whatever FormatISODateTime appends after them does not matter.
      EXPECT_EQ(FormatISODateTime(parsed).substr(0, 19), test.m_Local);
    }
  }
}

}  // namespace
