/*
 * Unit tests of the miscellaneous helpers, each driven by a table of inputs and expected outputs:
 * ISO date-time formatting and parsing, the UTF-16 ELF hash of UTF-8 text, token generation from a
 * cipher key, the IPv4 and e-mail checks, and numbered placeholder replacement. HashText is
 * compared against ElfHash, a separate rewrite of the hash over UTF-16 units, so long texts need
 * no hand-worked values. Every loop streams the input text on failure so that the failing row
 * shows.
 */
#include "foundation/misc/MiscUtils.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/crypt/Crypt.h"

namespace {

// ---- ISO date-times ----

TEST(ISODateTimeTest, FormatsDateAndTime) {
  // One row gives both expected texts for the same value. The 999 ms row shows that milliseconds
  // are dropped, not rounded up to 08:05:10. In the -1.25 row, day -1 is 1899-12-29, and its 0.25
  // of a day, 6 hours, counts from that day's midnight.
  struct {
    TDateTime Value;
    const char* DateTime;
    const char* Date;
  } const cases[] = {
      {EncodeDateTime(2014, 5, 6, 8, 5, 9), "2014-05-06T08:05:09", "2014-05-06"},
      {EncodeDateTime(2014, 5, 6, 8, 5, 9, 999), "2014-05-06T08:05:09", "2014-05-06"},
      {0.0, "1899-12-30T00:00:00", "1899-12-30"},
      {-1.25, "1899-12-29T06:00:00", "1899-12-29"},
      {EncodeDateTime(2000, 2, 29, 23, 59, 59), "2000-02-29T23:59:59", "2000-02-29"},
      {EncodeDateTime(9999, 12, 31, 12, 0, 0), "9999-12-31T12:00:00", "9999-12-31"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatISODateTime(c.Value), c.DateTime);
    EXPECT_EQ(FormatISODate(c.Value), c.Date);
  }
}

// Only whole-second values are used, because formatting loses milliseconds and the equality would
// then fail.
TEST(ISODateTimeTest, ParseReadsWhatFormatWrites) {
  for (TDateTime value :
       {EncodeDateTime(2014, 5, 6, 8, 5, 9), EncodeDateTime(1970, 1, 1, 0, 0, 0),
        EncodeDateTime(1899, 12, 29, 6, 0, 0), EncodeDateTime(2038, 1, 19, 3, 14, 8)}) {
    EXPECT_EQ(ParseISODateTime(FormatISODateTime(value)), value) << FormatISODateTime(value);
  }
}

// The expected values keep whatever part survives. An unreadable time leaves the date at midnight,
// and an unreadable date leaves day 0 plus the time, which is why at080509 lies on 1899-12-30.
TEST(ISODateTimeTest, ParseCountsUnreadablePartsAsZero) {
  const TDateTime may6 = EncodeDate(2014, 5, 6);
  const TDateTime at080509 = EncodeDateTime(1899, 12, 30, 8, 5, 9);
  struct {
    const char* Text;
    TDateTime Expected;
  } const cases[] = {
      {"", 0.0},
      {"2014-05-06", may6},
      {"2014-05-06T", may6},
      {"2014-05-06T08:05", EncodeDateTime(2014, 5, 6, 8, 5, 0)},
      {"2014-5-6T8:5:9", EncodeDateTime(2014, 5, 6, 8, 5, 9)},
      // unreadable or impossible times give midnight
      {"2014-05-06Tnoon", may6},
      {"2014-05-06T08", may6},
      {"2014-05-06T24:00:00", may6},
      {"2014-05-06T08:60:00", may6},
      {"2014-05-06T08:05:09.500", may6},
      {"2014-05-06T08:05:09Z", may6},
      {"2014-05-06T08:05:09:01", may6},
      {"2014-05-06T-8:05:09", may6},
      // unreadable or impossible dates give day 0
      {"T08:05:09", at080509},
      {"2014-02-30T08:05:09", at080509},
      {"2014-13-01T08:05:09", at080509},
      {"2014-05T08:05:09", at080509},
      {"2014-05-06-07T08:05:09", at080509},
      {" 2014-05-06T08:05:09", at080509},
      {"99999999999-05-06T08:05:09", at080509},
      {"0000-01-01T08:05:09", at080509},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseISODateTime(c.Text), c.Expected) << "\"" << c.Text << "\"";
  }
}

// Dates from a date input: the date alone, or nothing.
TEST(MiscUtils, ParseISODateReadsADateAloneOrNothing) {
  // Unlike ParseISODateTime, a rejected text gives nullopt instead of a default, and no time part
  // is accepted. The leap-day rows check both a leap year (2024) and a common year (2023).
  const struct {
    const char* Text;
    std::optional<TDateTime> Expected;
  } cases[] = {
      {"2027-03-07", EncodeDate(2027, 3, 7)},
      {"2024-02-29", EncodeDate(2024, 2, 29)},
      {"1000-01-01", EncodeDate(1000, 1, 1)},
      {"2027-02-30", std::nullopt},
      {"2023-02-29", std::nullopt},
      {"2027-03-07T10:00", std::nullopt},
      {"T10:00", std::nullopt},
      {"27-03-07", std::nullopt},
      {"0999-12-31", std::nullopt},
      {"2027-03", std::nullopt},
      {"03/07/2027", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseISODate(c.Text), c.Expected) << "\"" << c.Text << "\"";
  }
}

// ---- HashText ----

// The hash over UTF-16 units, written out independently of the UTF-8 decoder.
uint32_t ElfHash(std::u16string_view units) {
  // For each unit the hash shifts left four bits and adds the unit. Anything that reached the top
  // nibble is folded down into bits 4 to 7 by XOR and then cleared, so the top four bits always
  // end as 0.
  uint32_t h = 0;
  for (char16_t c : units) {
    h = (h << 4) + c;
    const uint32_t g = h & 0xF0000000u;
    h = (h ^ (g >> 24)) & ~g;
  }
  return h;
}

// Short cases worked by hand. A character beyond U+FFFF is hashed as its two surrogate units, not
// as its code point.
TEST(HashTextTest, HashesUtf16CodeUnits) {
  struct {
    const char* Utf8;
    uint32_t Hash;
  } const handWorked[] = {
      {"", 0},
      {"A", 0x41},
      {"AB", 0x452},                  // 0x41 << 4 + 0x42
      {"\xc3\xa9", 0xE9},             // U+00E9 is one unit
      {"\xf0\x9f\x98\x80", 0xE61D0},  // U+1F600 is D83D DE00: 0xD83D0 + 0xDE00
  };
  for (const auto& c : handWorked) {
    EXPECT_EQ(HashText(c.Utf8), c.Hash) << c.Utf8;
  }
}

TEST(HashTextTest, MatchesTheUtf16HashOfLongTexts) {
  EXPECT_EQ(HashText("C:/Program Files/Nodrix/web/index.html"),
            ElfHash(u"C:/Program Files/Nodrix/web/index.html"));
  EXPECT_EQ(HashText("/srv/web/ca\xc3\xb1\xc3\xb3n/\xe2\x82\xac/\xf0\x9f\x98\x80.html"),
            ElfHash(u"/srv/web/ca\u00f1\u00f3n/\u20ac/\U0001F600.html"));
  // Texts of every length from 0 to 199 are built only from the printable ASCII characters '!' to
  // 'z'. Their UTF-8 bytes therefore equal their UTF-16 units, and the longer texts exercise the
  // top-nibble folding.
  for (int length = 0; length < 200; ++length) {
    std::string text;
    std::u16string units;
    for (int i = 0; i < length; ++i) {
      text += static_cast<char>('!' + (i * 13) % 90);
      units += static_cast<char16_t>('!' + (i * 13) % 90);
    }
    const uint32_t hash = HashText(text);
    ASSERT_EQ(hash, ElfHash(units)) << length;
    ASSERT_EQ(hash & 0xF0000000u, 0u);
  }
}

TEST(HashTextTest, InvalidUtf8CountsAsReplacementCharacters) {
  // Lone continuation byte, truncated sequence, overlong "/", encoded surrogate.
  for (const char* text : {"\x80", "\xe2\x82", "\xc0\xaf", "\xed\xa0\x80"}) {
    // The expected string has one replacement character for each byte, so every invalid byte
    // counts on its own: the truncated two-byte run gives two U+FFFD, not one.
    const std::u16string expected(std::char_traits<char>::length(text), u'\uFFFD');
    EXPECT_EQ(HashText(text), ElfHash(expected));
  }
  // The valid bytes around an invalid one still decode as themselves.
  EXPECT_EQ(HashText("a\xff"
                     "b"),
            ElfHash(u"a\uFFFDb"));
}

// ---- GenerateToken ----

TEST(GenerateTokenTest, ReplacesEachSpecialCharacterByOneLetterOrDigit) {
  // For each source the token must be 44 letters and digits. A position that holds a letter or
  // digit in the Base64 text must stay unchanged, and the characters chosen for each special
  // character are collected under that character.
  for (const char* source : {"", "a", "session", "token source 1", "token source 2"}) {
    const TCipherKeySha256 key(source);
    const std::string base64 = key.SaveToBase64();
    const std::string token = GenerateToken(key);
    ASSERT_EQ(token.size(), 44u);
    std::map<char, std::set<char>> replacements;
    for (size_t i = 0; i < token.size(); ++i) {
      ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(token[i]))) << token;
      if (std::isalnum(static_cast<unsigned char>(base64[i]))) {
        EXPECT_EQ(token[i], base64[i]);
      } else {
        replacements[base64[i]].insert(token[i]);
      }
    }
    for (const auto& [special, chosen] : replacements) {
      // There is one draw per special character, so every occurrence of the same special character
      // must have become the same letter or digit.
      EXPECT_EQ(chosen.size(), 1u) << "every '" << special << "' gets the same character";
    }
  }
}

// ---- Address checks ----

TEST(AddressCheckTest, IsIPv4Address) {
  // Dropping empty pieces makes "1..2.3.4" and ".1.2.3.4" valid but leaves "1..2.3" with only
  // three pieces. The limit is on the value, not the digit count, so "0004" passes and "1000"
  // fails. Signs and blanks are not digits.
  struct {
    const char* Text;
    bool Valid;
  } const cases[] = {
      {"192.168.0.1", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      {"1..2.3.4", true},
      {"1.2.3.4.", true},
      {".1.2.3.4", true},
      {"001.02.3.0004", true},
      {"256.1.1.1", false},
      {"1.2.3", false},
      {"1.2.3.4.5", false},
      {"a.b.c.d", false},
      {"1.-2.3.4", false},
      {"1.+2.3.4", false},
      {"1..2.3", false},
      {"", false},
      {"...", false},
      {"1.2.3.4 ", false},
      {" 1.2.3.4", false},
      {"1.2.3.99999999999999999999", false},
      {"1.2.3.1000", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsIPv4Address(c.Text), c.Valid) << "\"" << c.Text << "\"";
  }
}

TEST(AddressCheckTest, IsEmailAddress) {
  struct {
    const char* Text;
    bool Valid;
  } const cases[] = {
      {"john.doe@example.com", true},
      {"a_b-c~d@mail.example.org", true},
      {"x@example.com.", true},  // only the first "." of the domain counts
      {"x@a.b", true},
      {"x@example", false},
      {"@example.com", false},
      {"x@y@example.com", false},
      {"john doe@example.com", false},
      {" john@example.com", false},
      {"john@example.com ", false},
      {"x@.example.com", false},
      {"x@example.", false},
      {"x+tag@example.com", false},
      {"jos\xc3\xa9@example.com", false},
      {"x@", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsEmailAddress(c.Text), c.Valid) << "\"" << c.Text << "\"";
  }
}

// ---- FormatPlaceholders ----

TEST(FormatPlaceholdersTest, ReplacesNumberedPlaceholders) {
  // A boolean prints as -1 or 0, and a 64-bit value beyond the 32-bit range keeps all its digits.
  EXPECT_EQ(FormatPlaceholders("{1} of {2}, again {1}", 3, "ten"), "3 of ten, again 3");
  EXPECT_EQ(
      FormatPlaceholders("{1}|{2}|{3}|{4}|{5}", true, false, 'x', -42, int64_t{9'000'000'000}),
      "-1|0|x|-42|9000000000");
  EXPECT_EQ(FormatPlaceholders("{1} and {2}", std::string("s"), std::string_view("v")), "s and v");
}

// Each value's replacement runs over the whole result so far. Text brought in by value 1 can
// therefore hold a placeholder for value 2, but value 2's text is never searched again for "{1}".
TEST(FormatPlaceholdersTest, ReplacementsRunInValueOrder) {
  // The first value brings in "{2}", which the second value then fills.
  EXPECT_EQ(FormatPlaceholders("{1}!", "<{2}>", "two"), "<two>!");
  // A later value's text is not searched for earlier placeholders.
  EXPECT_EQ(FormatPlaceholders("{2}", "one", "{1}"), "{1}");
}

TEST(FormatPlaceholdersTest, PlaceholdersWithoutValueStay) {
  EXPECT_EQ(FormatPlaceholders("{1} {2} {3}", "a"), "a {2} {3}");
  // "{10}" survives because the search is for the full "{1}" with its closing brace, which "{10}"
  // does not contain.
  EXPECT_EQ(FormatPlaceholders("{10} {1}", "x"), "{10} x");
  EXPECT_EQ(FormatPlaceholders("{1}"), "{1}");
  EXPECT_EQ(FormatPlaceholders("", 1), "");
}

TEST(FormatPlaceholdersTest, TakesAListOfValues) {
  // With the vector overload, the number in a placeholder picks the value by its place in the
  // list, so "{3}{2}{1}" prints the values in reverse order.
  const std::vector<TPlaceholderValue> values = {1, std::string("b"), 'c'};
  EXPECT_EQ(FormatPlaceholders("{3}{2}{1}", values), "cb1");
}

}  // namespace
