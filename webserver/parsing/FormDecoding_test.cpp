/*
 * Tests the percent decoders in lenient and checked form, path encoding with a decode round trip,
 * form body parsing in both forms, lookup without case and the Boolean reading of form values,
 * each driven by a table of cases.
 */
#include "webserver/parsing/FormDecoding.h"

#include <gtest/gtest.h>

namespace {

// Lenient is what URLDecode must give; Checked is nullopt where URLDecodeChecked must refuse the
// text.
struct TDecodeCase {
  const char* Text;
  std::string Lenient;
  std::optional<std::string> Checked;
};

TEST(URLDecodeTest, DecodesOrReportsInvalidEscapes) {
  // A plus stays a plus outside forms, hex digits work in either case, "%00" gives one NUL byte,
  // and decoding is a single pass, so "%2525" is "%25". A "%" at the end, with one digit or with
  // non-hex digits, is kept by the lenient decoder but refused by the checked one.
  const TDecodeCase cases[] = {TDecodeCase{"", "", ""},
                               TDecodeCase{"plain", "plain", "plain"},
                               TDecodeCase{"a%20b", "a b", "a b"},
                               TDecodeCase{"x+y", "x+y", "x+y"},
                               TDecodeCase{"%e2%82%AC", "\xE2\x82\xAC", "\xE2\x82\xAC"},
                               TDecodeCase{"%00", std::string(1, '\0'), std::string(1, '\0')},
                               TDecodeCase{"%2525", "%25", "%25"},
                               TDecodeCase{"100%", "100%", std::nullopt},
                               TDecodeCase{"%4", "%4", std::nullopt},
                               TDecodeCase{"%zz1", "%zz1", std::nullopt},
                               TDecodeCase{"%%41", "%A", std::nullopt},
                               TDecodeCase{"a%4g", "a%4g", std::nullopt}};
  for (const TDecodeCase& c : cases) {
    EXPECT_EQ(URLDecode(c.Text), c.Lenient) << c.Text;
    EXPECT_EQ(URLDecodeChecked(c.Text), c.Checked) << c.Text;
  }
}

struct TFormCase {
  const char* Description;
  const char* Body;
  TFormParameters Expected;
};

TEST(URLEncodePathTest, KeepsPathCharactersAndEscapesTheRest) {
  struct {
    const char* m_Path;
    const char* m_Encoded;
  } cases[] = {{"/a/b.html", "/a/b.html"},
               {"/my folder/", "/my%20folder/"},
               {"/x?y#z/", "/x%3Fy%23z/"},
               {"/100%/", "/100%25/"},
               {"/a\r\nSet-Cookie: x/", "/a%0D%0ASet-Cookie:%20x/"},
               {"/caf\xC3\xA9/", "/caf%C3%A9/"},
               {"/-._~!$&'()*+,;=:@", "/-._~!$&'()*+,;=:@"}};
  for (const auto& c : cases) {
    EXPECT_EQ(URLEncodePath(c.m_Path), c.m_Encoded) << c.m_Path;
    // Round trip: every escape URLEncodePath writes decodes back to the original path, CR LF and
    // UTF-8 bytes included.
    EXPECT_EQ(URLDecode(URLEncodePath(c.m_Path)), c.m_Path) << "decodes back";
  }
}

TEST(FormUrlEncodedTest, SplitsThenDecodes) {
  // The body is split at "&" and "=" before decoding, so "%26" and "%3D" stay inside a value or
  // name. Only the first "=" splits, and names repeated in another case are kept apart and in body
  // order.
  const TFormCase cases[] = {
      TFormCase{"plus then percent", "a=1&b=x+y%21", {{"a", "1"}, {"b", "x y!"}}},
      TFormCase{"encoded plus stays a plus", "sum=1%2B1", {{"sum", "1+1"}}},
      TFormCase{"empty body", "", {}},
      TFormCase{"empty pieces are skipped", "&a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
      TFormCase{"name without value", "flag&x=", {{"flag", ""}, {"x", ""}}},
      TFormCase{"value holds equals signs", "t=a=b%3Dc", {{"t", "a=b=c"}}},
      TFormCase{"encoded equals sign in a name", "a%3Db=c", {{"a=b", "c"}}},
      TFormCase{"encoded ampersand", "q=fish%26chips", {{"q", "fish&chips"}}},
      TFormCase{"repeated names keep their order", "n=1&N=2", {{"n", "1"}, {"N", "2"}}},
      TFormCase{"UTF-8 value", "city=M%C3%A1laga", {{"city", "M\xC3\xA1laga"}}}};
  for (const TFormCase& c : cases) {
    EXPECT_EQ(ParseFormUrlEncoded(c.Body), c.Expected) << c.Description;
    // For valid bodies the checked form must agree exactly with the lenient one.
    EXPECT_EQ(ParseFormUrlEncodedChecked(c.Body), c.Expected) << c.Description;
  }
}

TEST(FormUrlEncodedTest, InvalidEscapeIsKeptOrReported) {
  EXPECT_EQ(ParseFormUrlEncoded("a=100%&b=%zz"), (TFormParameters{{"a", "100%"}, {"b", "%zz"}}));
  // One bad escape refuses the whole body, even though b=2 is valid; the last case shows that
  // names are checked too.
  EXPECT_EQ(ParseFormUrlEncodedChecked("a=100%&b=2"), std::nullopt);
  EXPECT_EQ(ParseFormUrlEncodedChecked("%G1=2"), std::nullopt);
}

TEST(FormUrlEncodedTest, FindsNamesWithoutCase) {
  const TFormParameters parameters = ParseFormUrlEncoded("User=ana&user=bob");
  ASSERT_NE(FindFormParameter(parameters, "USER"), nullptr);
  // With two names that differ only in case, the first in body order is returned.
  EXPECT_EQ(FindFormParameter(parameters, "USER")->Value, "ana");
  EXPECT_EQ(FindFormParameter(parameters, "missing"), nullptr);
}

struct TBooleanCase {
  std::optional<std::string_view> Value;
  bool Expected;
};

TEST(FormBooleanTest, FalseOnlyWhenAbsentOrFalse) {
  // Only "false", after trimming and lower-casing, reads as false. "0", "" and "falsey" are true,
  // and an absent value is false.
  const TBooleanCase cases[] = {TBooleanCase{std::nullopt, false},
                                TBooleanCase{"  FALSE  ", false},
                                TBooleanCase{"false", false},
                                TBooleanCase{"0", true},
                                TBooleanCase{"", true},
                                TBooleanCase{"true", true},
                                TBooleanCase{"falsey", true}};
  for (const TBooleanCase& c : cases) {
    EXPECT_EQ(FormBoolean(c.Value), c.Expected) << (c.Value ? std::string(*c.Value) : "(absent)");
  }
}

}  // namespace
