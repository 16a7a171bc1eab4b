/*
 * Checks the text helpers the JSON code relies on: the general float form that AppendGeneralFloat
 * writes, strict decimal parsing by TextToInt64 and TextToFloat, and FirstCharacters, which counts
 * characters rather than bytes. Every rejected input must raise EConvertError with a message that
 * quotes the input unchanged.
 */
#include "foundation/json/JSONText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "foundation/runtime/Exceptions.h"

namespace {

// Appends to an empty string, so the result is exactly what AppendGeneralFloat writes for value.
std::string General(double value) {
  std::string out;
  AppendGeneralFloat(out, value);
  return out;
}

// The general form of the run-time library's FloatToStr: 15 significant
// digits, fixed notation for decimal exponents -4 .. 14, "E" exponent without
// "+" or leading zeros otherwise.
TEST(GeneralFloatTest, MatchesTheRunTimeLibraryForm) {
  // Rounding to 15 significant digits comes before the notation is chosen: 999999999999999.9
  // rounds to 1000000000000000, whose exponent 15 is past 14, so it is written as 1E15.
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {0.5, "0.5"},
      {-2.5, "-2.5"},
      {100.0, "100"},
      {36526.5, "36526.5"},
      {1.5e-5, "1.5E-5"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1E-5"},
      {-1e-10, "-1E-10"},
      {123456789012345.0, "123456789012345"},
      {1e14, "100000000000000"},
      {1e15, "1E15"},
      {1234567890123456.0, "1.23456789012346E15"},
      {999999999999999.9, "1E15"},          // rounding carries into the exponent
      {0.000099999999999999999, "0.0001"},  // and back into fixed notation
      {1e100, "1E100"},
      {1e300, "1E300"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {0.1 + 0.2, "0.3"},
      // Rounded down: 1.79769313486232E308 is beyond the double range.
      {DBL_MAX, "1.79769313486231E308"},
      {-DBL_MAX, "-1.79769313486231E308"},
      {1.797693134862315e308, "1.79769313486231E308"},
      {1.79769313486231e308, "1.79769313486231E308"},
      {DBL_MIN, "2.2250738585072E-308"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(General(c.value), c.expected) << "value " << c.value;
  }
}

// Leading zeros and a minus before zero are accepted, and both int64 limits must read back
// exactly.
TEST(TextToInt64Test, ReadsPlainDecimalIntegers) {
  const struct {
    const char* text;
    int64_t expected;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"007", 7},
      {"-42", -42},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextToInt64(c.text), c.expected) << c.text;
  }
}

// Each text is one step past an accepted form: a lone sign, a sign inside or after digits, a plus
// sign, one past either int64 limit, or a trailing letter.
TEST(TextToInt64Test, RejectsAnythingElseWithTheConversionError) {
  for (const char* text :
       {"", "-", "1-2", "+5", "1+", "9223372036854775808", "-9223372036854775809", "12a"}) {
    try {
      TextToInt64(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.what(), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

// A bare leading or trailing dot and a signed exponent are accepted. Results too small for a
// double, including those whose exponent is too large to hold, become zero rather than an error.
TEST(TextToFloatTest, ReadsDecimalFormsWhateverTheLocale) {
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"1.5", 1.5},
      {"1.", 1.0},
      {"-.5", -0.5},
      {"1e5", 1e5},
      {"1E+5", 1e5},
      {"1.5E-5", 1.5e-5},
      {"36526.5", 36526.5},
      {"0e999999", 0.0},
      {"1e-999", 0.0},  // too small for a double: zero
      {"0.0001e-320", 0.0},
      {"1e-99999999999999999999", 0.0},  // the exponent itself overflows
      {"4.94065645841247E-324", std::numeric_limits<double>::denorm_min()},
      {"1.79769313486231E308", 1.79769313486231E308},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextToFloat(c.text), c.expected) << c.text;
  }
  // Underflow keeps the sign, so a negative text gives negative zero.
  EXPECT_TRUE(std::signbit(TextToFloat("-1e-999")));
}

// Overflow is an error where underflow is not: 1000e306 is 1e309, and 1.79769313486232E308 is also
// past the double range, which is why DBL_MAX is written rounded down. Blanks, a plus sign, a
// comma, hex, inf and nan are refused.
TEST(TextToFloatTest, RejectsAnythingElseWithTheConversionError) {
  for (const char* text :
       {"", "-", "1-2", "1.5.5", "1e", "e5", "1e999", "-1e999", "1000e306", "1.79769313486232E308",
        "1e99999999999999999999", "inf", "nan", "0x10", "1,5", " 1", "+1"}) {
    try {
      TextToFloat(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.what(), "'" + std::string(text) + "' is not a valid floating point value");
    }
  }
}

// The third character here is a two-byte sequence, so the result keeps five bytes; a count at or
// past the end returns the whole text.
TEST(JSONTextTest, CutsAtCharacters) {
  EXPECT_EQ(FirstCharacters("ab\xC3\xA9"
                            "cd",
                            3),
            "ab\xC3\xA9");
  EXPECT_EQ(FirstCharacters("abc", 3), "abc");
  EXPECT_EQ(FirstCharacters("abc", 5), "abc");
}

}  // namespace
