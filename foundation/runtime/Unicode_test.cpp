/*
 * Tests UTF-8 decoding against well-formed and ill-formed samples and checks that each decoded
 * value encodes back to the same bytes. Further tests cover UTF-16 length counting and both
 * conversion directions with their U+FFFD replacement.
 */
#include "foundation/runtime/Unicode.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Test, DecodesOnlyWellFormedSequences) {
  const struct {
    const char* bytes;
    std::size_t length;
    char32_t codePoint;
  } cases[] = {
      {"A", 1, U'A'},
      {"\xC3\xA9", 2, U'\u00E9'},
      {"\xE2\x82\xAC", 3, U'\u20AC'},
      {"\xEF\xBF\xBF", 3, U'\uFFFF'},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
      {"\x80", 0, 0},              // a continuation byte alone
      {"\xC0\x80", 0, 0},          // overlong NUL
      {"\xC1\xBF", 0, 0},          // overlong
      {"\xE0\x80\xAF", 0, 0},      // overlong slash
      {"\xED\xA0\x80", 0, 0},      // an encoded surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xE2\x82", 0, 0},  // cut short
      {"\xE2\x82"
       "A",
       0, 0},
      {"\xFF", 0, 0},
  };
  for (const auto& c : cases) {
    char32_t codePoint = 0;
    EXPECT_EQ(DecodeUtf8(c.bytes, 0, codePoint), c.length) << testing::PrintToString(c.bytes);
    if (c.length != 0) {
      EXPECT_EQ(codePoint, c.codePoint);
      std::string encoded;
      // Re-encoding must give back the exact input bytes, which ties AppendUtf8 to DecodeUtf8.
      AppendUtf8(encoded, codePoint);
      EXPECT_EQ(encoded, c.bytes);
    }
  }
}

TEST(Utf8Test, WellFormedTextHasNoStrayByte) {
  EXPECT_TRUE(IsWellFormedUtf8(""));
  // The literal is split where a hex escape is followed by a letter that is also a hex digit, so
  // the escape ends where intended.
  EXPECT_TRUE(
      IsWellFormedUtf8("Gr\xC3\xBC\xC3\x9F"
                       "e \xE2\x82\xAC"));
  EXPECT_FALSE(IsWellFormedUtf8("ok \xC3"));      // cut short
  EXPECT_FALSE(IsWellFormedUtf8("\xC0\xAF ok"));  // overlong
  EXPECT_FALSE(
      IsWellFormedUtf8("a\x9F"
                       "b"));  // a continuation alone
}

TEST(Utf8Test, CountsUtf16Units) {
  EXPECT_EQ(Utf16Length("a\xE2\x82\xAC\xF0\x9F\x98\x80\xFF"), 5u);  // a, euro, emoji (2), bad byte
}

TEST(Utf8Test, ConvertsToAndFromUtf16) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::u16string units = Utf8ToUtf16(text);
  // The emoji becomes the surrogate pair D83D DE00.
  EXPECT_EQ(units, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(units), text);
  // Ill-formed input on either side turns into U+FFFD, never into garbage.
  EXPECT_EQ(Utf8ToUtf16("x\xFFy"), (std::u16string{u'x', 0xFFFD, u'y'}));
  // The unpaired high surrogate becomes U+FFFD, and the z after it still comes through.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD800, u'z'}), "\xEF\xBF\xBDz");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDC00}), "\xEF\xBF\xBD");
}

}  // namespace
