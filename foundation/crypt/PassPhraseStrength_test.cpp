/*
 * Tests JudgePassPhrase on the length limit, counted in UTF-8 characters, and on matches against
 * the built-in list that ignore case and blanks, plus near misses that must stay strong.
 */
#include "foundation/crypt/PassPhraseStrength.h"

#include <gtest/gtest.h>

namespace {

TEST(PassPhraseStrengthTest, LongAndUncommonPhrasesAreStrong) {
  using enum TPassPhraseStrength;
  // Length is checked before blanks are removed, so "twelve chars" reaches 12 with its blank,
  // while "elevenchars" stops at 11.
  const struct {
    const char* phrase;
    TPassPhraseStrength expected;
  } cases[] = {
      {"", psTooShort},
      {"hunter2", psTooShort},
      {"elevenchars", psTooShort},
      {"twelve chars", psStrong},
      // Eleven characters in 22 bytes: counted as characters.
      {"\u00f1\u00f1\u00f1\u00f1\u00f1\u00f1\u00f1\u00f1\u00f1\u00f1\u00f1", psTooShort},
      {"\u00f1\u00f1\u00f1\u00f1\u00f1\u00f1\u00f1\u00f1\u00f1\u00f1\u00f1\u00f1", psStrong},
      {"password1234", psCommon},
      {"PassWord1234", psCommon},
      {"correct horse battery staple", psCommon},
      {"Correct Horse Battery Staple", psCommon},
      {"correct horse battery stapler", psStrong},
      {"123456789012", psCommon},
      {"wq7h-rrk2-9mzd-a4te", psStrong},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JudgePassPhrase(c.phrase), c.expected) << "'" << c.phrase << "'";
  }
}

}  // namespace
