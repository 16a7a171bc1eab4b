/*
 * Runs FoldCase on letters of each alphabet it folds, on characters it must leave alone, on empty
 * text, and on ill-formed UTF-8.
 */
#include "switch/FoldCase.h"

#include <gtest/gtest.h>

namespace {

TEST(FoldCaseTest, FoldsTheLettersOfTheSupportedAlphabets) {
  const struct {
    const char* Text;
    const char* Folded;
  } cases[] = {
      {"Backup", "backup"},
      {"ÑANDÚ Ü", "ñandú ü"},
      {"ÀÖØÞ", "àöøþ"},
      {"× stays", "× stays"},  // the multiplication sign is no letter
      {"ĀĂĹŽ", "āăĺž"},
      {"Ÿ", "ÿ"},
      {"ΣΊΣΥΦΟΣ", "σίσυφοσ"},
      {"ПРИВЕТ Ёж", "привет ёж"},
      {"already lower 123", "already lower 123"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(FoldCase(c.Text), c.Folded);
  }
}

TEST(FoldCaseTest, KeepsIllFormedBytes) {
  // Splitting the literal keeps the escape from swallowing the hex digit 'B'; \xFF is never valid
  // UTF-8, and the trailing \xC3 lacks its continuation byte.
  const std::string text =
      "A\xFF"
      "B\xC3";
  EXPECT_EQ(FoldCase(text),
            "a\xFF"
            "b\xC3");
}

}  // namespace
