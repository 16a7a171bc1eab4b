#include "foundation/tempus/TimePattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TimePatternTest, Tokens) {
  struct Case {
    std::string pattern;
    std::vector<std::string_view> tokens;
  } cases[] = {
      {"", {}},
      {"dd/MM/yyyy HH:mm", {"dd", "/", "MM", "/", "yyyy", " HH:", "mm"}},
      {"h:mm AMPM", {"h", ":", "mm", " ", "AMPM"}},
      {"hhmmss", {"hh", "mm", "ss"}},
      {"ddddd MMMMM", {"ddddd", " ", "MMMMM"}},
      // "AM" not followed by "PM" is an "A" and a month.
      {"AM/PM", {"A", "M", "/P", "M"}},
      {"AMPMAMP", {"AMPM", "A", "M", "P"}},
      {"'at' hh", {"'at'", " ", "hh"}},
      {"'d''m'", {"'d'", "'m'"}},
      {"'open", {"'open"}},
      {"''", {"''"}},
      // A quote ends a literal run and starts a quoted token.
      {"x 'on' d", {"x ", "'on'", " ", "d"}},
      {"d 'de' MMMM", {"d", " ", "'de'", " ", "MMMM"}},
      {"h 'o clock", {"h", " ", "'o clock"}},
      {"Mié d", {"M", "ié ", "d"}},
      {"T", {"T"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TokenizeTimePattern(c.pattern), c.tokens) << '"' << c.pattern << '"';
  }
}

}  // namespace
