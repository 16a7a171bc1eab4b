/*
 * Checks MaskSecret against a table of secrets, prefix lengths and expected texts, covering empty
 * input, both length thresholds and a cut that would fall inside a multi-byte character.
 */
#include "switch/SecretText.h"

#include <gtest/gtest.h>

namespace {

TEST(SecretTextTest, NeverShowsASecretInClear) {
  const struct {
    const char* Secret;
    std::size_t VisiblePrefix;
    const char* Shown;
  } cases[] = {
      {"", 4, ""},
      {"", 0, ""},
      {"short", 4, "***"},
      {"elevenchars", 4, "***"},
      {"twelve-chars", 4, "twel***"},
      {"1234567890-abcdefghijklmnop", 4, "1234***"},
      {"1234567890-abcdefghijklmnop", 0, "***"},
      {"twelve-chars", 5, "***"},  // would show more than a third
      {"ab\xC3\xB1"
       "cdefghijklmno",
       3, "ab***"},  // never half a character
  };
  for (const auto& c : cases) {
    // Names the failing case in the output.
    SCOPED_TRACE(c.Secret);
    EXPECT_EQ(MaskSecret(c.Secret, c.VisiblePrefix), c.Shown);
  }
}

}  // namespace
