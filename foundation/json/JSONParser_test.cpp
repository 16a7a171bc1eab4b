/*
 * Pins down the parser's lenient dialect and its failure modes through TJSONParser and
 * TJSONObject::Parse. Accepted texts are checked by their compact serialisation, syntax errors by
 * the 1-based LastErrorIndex and the JSONException message, and malformed numbers and escapes by
 * the EConvertError text. Further cases cover the key-length limit, the MaxDepth nesting limit,
 * and every prefix of a valid document failing as a syntax error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "foundation/json/JSON.h"

using ::testing::StartsWith;

namespace {

// Only the first value is read and nothing after it is checked, so "[1][2]" and "truex" succeed;
// commas are skipped wherever they occur, so blanks alone can separate items and members.
TEST(JSONParseTest, ReadsTheDialect) {
  const struct {
    const char* description;
    std::string text;
    const char* compact;  // what the parsed value serialises to
  } cases[] = {
      {"true alone", "true", "true"},
      {"false alone", "false", "false"},
      {"null alone", "null", "null"},
      {"blanks around", " \r\n\t[ 1 ]\t\r\n ", "[1]"},
      {"integer", "-12", "-12"},
      {"float", "1.5e-5", "1.5E-5"},
      {"float with integer value", "2.0", "2"},
      {"exponent without point", "1E3", "1000"},
      {"items separated by blanks", "[1 2 3]", "[1,2,3]"},
      {"doubled and trailing commas", "[,1,,2,]", "[1,2]"},
      {"commas only", "[,,]", "[]"},
      {"lenient object commas", R"({,"a":1,,"b":2,})", R"({"a":1,"b":2})"},
      {"members separated by blanks", R"({"a":1 "b":2})", R"({"a":1,"b":2})"},
      {"blanks inside an object", "{ \"a\" \n: 1 }", R"({"a":1})"},
      {"text after the value", "{} and more", "{}"},
      {"second value ignored", "[1][2]", "[1]"},
      {"garbage after a literal", "truex", "true"},
      {"number run stops at other text", "12abc", "12"},
      {"repeated key replaces and moves", R"({"a":1,"b":2,"A":3})", R"({"b":2,"A":3})"},
      {"short escapes", R"("\"\\\/\b\f\n\r\t")", R"("\"\\\/\b\f\n\r\t")"},
      {"unknown escape drops both characters", R"("a\qb\ c")", R"("abc")"},
      {"unicode escape", R"("\u00e9\u20AC")", R"("\u00E9\u20AC")"},
      {"escaped NUL", R"("a\u0000b")", R"("a\u0000b")"},
      {"surrogate pair", R"("\uD83D\uDE00")", R"("\uD83D\uDE00")"},
      {"lone high surrogate", R"("\uD83Dx")", R"("\uFFFDx")"},
      {"high surrogate before a non-surrogate", R"("\uD83D\u0041")", R"("\uFFFDA")"},
      {"two high surrogates", R"("\uD83D\uD83D\uDE00")", R"("\uFFFD\uD83D\uDE00")"},
      {"lone low surrogate", R"("\uDE00")", R"("\uFFFD")"},
      {"raw UTF-8",
       "\"Espa\xC3\xB1"
       "a \xF0\x9F\x98\x80\"",
       R"("Espa\u00F1a \uD83D\uDE00")"},
      {"ill-formed raw bytes", "\"a\xFF\xC3\"", R"("a\uFFFD\uFFFD")"},
      {"raw control characters", "\"a\tb\nc\"", R"("a\tb\nc")"},
      {"date-time", R"("\t36526.5")", R"("\t36526.5")"},
      {"date-time from a raw tab", "\"\t1E-5\"", R"("\t1E-5")"},
      {"date-time of whole days", R"("\t36526")", R"("\t36526")"},
      {"tab later in a string", R"("a\tb")", R"("a\tb")"},
      {"a text's own leading tab", R"("\u0009Evening")", R"("\u0009Evening")"},
      {"nested", R"({"a":[{"b":null}],"c":{}})", R"({"a":[{"b":null}],"c":{}})"},
  };
  // A fresh parser per case: on success Parse sets LastErrorIndex to -1, and LastDecode holds the
  // exact input, blanks and trailing text included.
  for (const auto& c : cases) {
    TJSONParser parser;
    TJSONObjectPtr value = parser.Parse(c.text);
    ASSERT_NE(value, nullptr) << c.description;
    EXPECT_EQ(value->Serialize(), c.compact) << c.description;
    EXPECT_EQ(parser.LastErrorIndex(), -1) << c.description;
    EXPECT_EQ(parser.LastDecode(), c.text) << c.description;
  }
}

// The last item opens with the \t escape, so it reads as a date-time whose value is the rest after
// the tab, 2.5.
TEST(JSONParseTest, ValuesHaveTheirTypes) {
  auto value = TJSONObject::Parse(R"([null,true,1,1.5,"s",[],{},"\t2.5"])");
  const TJSONType expected[] = {TJSONType::jtNull,   TJSONType::jtBoolean, TJSONType::jtNumber,
                                TJSONType::jtNumber, TJSONType::jtString,  TJSONType::jtArray,
                                TJSONType::jtObject, TJSONType::jtDateTime};
  ASSERT_EQ(value->Count(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(value->GetArrayItem(i).JSONType(), expected[i]) << i;
  }
  EXPECT_EQ(value->GetArrayDateTime(7), 2.5);
  EXPECT_EQ(value->GetArrayString(4), "s");
}

// The limit counts UTF-16 units, with the byte length tried first: ascii512 passes on bytes,
// ascii513 fails both, accented has 600 bytes but 300 units and stays, and each escaped pair in
// emoji becomes one four-byte character, giving 1028 bytes and 514 units. Dropped values are still
// parsed, leaving three members.
TEST(JSONParseTest, DropsKeysLongerThan512Characters) {
  const std::string ascii512(512, 'k');
  const std::string ascii513(513, 'k');
  // 300 two-byte characters: 600 bytes but only 300 characters.
  std::string accented;
  for (int i = 0; i < 300; ++i) {
    accented += "\xC3\xA9";
  }
  // 257 characters beyond the basic plane count 514 UTF-16 units.
  std::string emoji;
  for (int i = 0; i < 257; ++i) {
    emoji += "\\uD83D\\uDE00";
  }
  auto value = TJSONObject::Parse("{\"" + ascii512 + "\":1,\"" + ascii513 + "\":[2],\"" + accented +
                                  "\":3,\"" + emoji + "\":4,\"z\":5}");
  EXPECT_EQ(value->Count(), 3);
  EXPECT_TRUE(value->HasValue(ascii512));
  EXPECT_FALSE(value->HasValue(ascii513));
  EXPECT_TRUE(value->HasValue(accented));
  EXPECT_EQ(value->GetValueNumber("z"), 5);
}

// Returns the JSONException message from TJSONObject::Parse, or a marker text when none is raised,
// so a missing exception shows up as a mismatched message.
std::string ParseExceptionMessage(const std::string& text) {
  try {
    TJSONObject::Parse(text);
  } catch (const JSONException& e) {
    return e.what();
  }
  return "(no JSONException)";
}

// The index is the reader's stop position plus one: "" stops at 0 giving 1, and "  " skips two
// blanks giving 3. In "[1e" the number run reaches the end inside an array, so ParseNumber reports
// a cut at position 3, index 4, instead of judging "1e". A form feed is not a blank, so "\f1"
// stops at once.
TEST(JSONParseTest, SyntaxErrorsRaiseTheParseException) {
  const struct {
    const char* description;
    std::string text;
    int64_t errorIndex;  // 1-based position where parsing stopped
  } cases[] = {
      {"empty text", "", 1},
      {"blanks only", "  ", 3},
      {"unterminated array", "[1,2", 5},
      {"unterminated object", R"({"a":1)", 7},
      {"unterminated string", R"(["abc)", 6},
      {"backslash at the end", R"("abc\)", 5},
      {"unquoted key", "{a:1}", 2},
      {"missing colon", R"({"a" 1})", 6},
      {"missing value", R"({"a":})", 6},
      {"capitalised literal", "True", 1},
      {"cut literal", "nul", 1},
      {"unknown character", "@", 1},
      {"form feed is not a blank", "\f1", 1},
      {"closing bracket alone", "]", 1},
      {"mismatched bracket", "[1}", 3},
      {"number cut at the end of a container", "[1e", 4},
      {"escape cut at the end", R"(["\u00)", 5},
  };
  for (const auto& c : cases) {
    TJSONParser parser;
    EXPECT_EQ(parser.Parse(c.text), nullptr) << c.description;
    EXPECT_EQ(parser.LastErrorIndex(), c.errorIndex) << c.description;
    // Plain syntax errors never set the depth flag, and each text here is short enough to be
    // quoted whole.
    EXPECT_FALSE(parser.NestingTooDeep()) << c.description;
    EXPECT_EQ(ParseExceptionMessage(c.text), "Parse exception: " + c.text) << c.description;
  }
}

// At most 20 characters are quoted, with " (...)" only when text was cut: exactly 20 gets no
// suffix, and 25 is cut to 20.
TEST(JSONParseTest, MessageQuotesTheFirst20Characters) {
  const std::string twenty = "[1,2,3,4,5,6,7,8,9,1";
  const std::string twentyFive = "[1,2,3,4,5,6,7,8,9,10,11,";
  ASSERT_EQ(twenty.size(), 20u);
  ASSERT_EQ(twentyFive.size(), 25u);
  EXPECT_EQ(ParseExceptionMessage(twenty), "Parse exception: " + twenty);
  EXPECT_EQ(ParseExceptionMessage(twentyFive), "Parse exception: " + twenty + " (...)");
  // Characters, not bytes: a two-byte character is never cut in half.
  std::string accented = "[\"";
  // Two lead-in bytes plus 19 two-byte characters make 21 characters, so the quote keeps 2 + 18 of
  // them, 38 bytes.
  for (int i = 0; i < 19; ++i) {
    accented += "\xC3\xA9";
  }
  EXPECT_EQ(ParseExceptionMessage(accented),
            "Parse exception: " + accented.substr(0, 2 + 18 * 2) + " (...)");
}

TEST(JSONParseTest, MalformedNumbersAndEscapesRaiseTheConversionError) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"1-2", "'1-2' is not a valid integer value"},
      {"[1-2]", "'1-2' is not a valid integer value"},
      {"-", "'-' is not a valid integer value"},
      {"[--1]", "'--1' is not a valid integer value"},
      {"99999999999999999999", "'99999999999999999999' is not a valid integer value"},
      {"1.5.5", "'1.5.5' is not a valid floating point value"},
      {"[1e]", "'1e' is not a valid floating point value"},
      {"1e999", "'1e999' is not a valid floating point value"},
      {R"("\u12G4")", "'\\u12G4' is not a valid unicode escape"},
      {R"(["\u12"])", "'\\u12\"]' is not a valid unicode escape"},
      {R"({"a":"\uZZZZ"})", "'\\uZZZZ' is not a valid unicode escape"},
      {R"("\t")", "'' is not a valid floating point value"},
      {R"("\tnoon")", "'noon' is not a valid floating point value"},
      {R"("\t1,5")", "'1,5' is not a valid floating point value"},
  };
  for (const auto& c : cases) {
    TJSONParser parser;
    try {
      parser.Parse(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
      EXPECT_GT(parser.LastErrorIndex(), 0) << c.text;
    }
    EXPECT_THROW(TJSONObject::Parse(c.text), EConvertError) << c.text;
  }
}

// A value below the double range reads as zero instead of raising, since its decimal exponent is
// negative.
TEST(JSONParseTest, TooSmallFloatsReadAsZero) {
  EXPECT_EQ(TJSONObject::Parse("1e-999")->AsFloat(), 0.0);
}

std::string Nested(int depth, const char* open, const char* inner, const char* close) {
  std::string text;
  for (int i = 0; i < depth; ++i) {
    text += open;
  }
  text += inner;
  for (int i = 0; i < depth; ++i) {
    text += close;
  }
  return text;
}

// The outermost container has depth 0 and EnterContainer refuses only at depth MaxDepth, so
// exactly MaxDepth nested containers are accepted.
TEST(JSONParseTest, AcceptsNestingUpToTheLimit) {
  auto arrays = TJSONObject::Parse(Nested(TJSONParser::MaxDepth, "[", "1", "]"));
  EXPECT_EQ(arrays->Serialize(), Nested(TJSONParser::MaxDepth, "[", "1", "]"));
  auto objects = TJSONObject::Parse(Nested(TJSONParser::MaxDepth, "{\"a\":", "null", "}"));
  EXPECT_EQ(objects->Serialize(), Nested(TJSONParser::MaxDepth, "{\"a\":", "null", "}"));
}

TEST(JSONParseTest, RefusesDeeperNestingWithoutExhaustingTheStack) {
  const struct {
    const char* description;
    std::string text;
  } cases[] = {
      {"one level too deep", Nested(TJSONParser::MaxDepth + 1, "[", "", "]")},
      {"100,000 brackets", std::string(100'000, '[')},
      {"100,000 objects", Nested(100'000, "{\"a\":", "1", "}")},
      {"mixed", Nested(50'000, "[{\"k\":", "0", "}]")},
  };
  // Refusal comes at the first container at depth MaxDepth, before any deeper recursion, so
  // 100,000 brackets use no more stack than MaxDepth + 1. The reader stops at that container's
  // opening character, after MaxDepth earlier ones, so the 1-based index exceeds MaxDepth.
  for (const auto& c : cases) {
    TJSONParser parser;
    EXPECT_EQ(parser.Parse(c.text), nullptr) << c.description;
    EXPECT_TRUE(parser.NestingTooDeep()) << c.description;
    EXPECT_GT(parser.LastErrorIndex(), TJSONParser::MaxDepth) << c.description;
    EXPECT_THAT(ParseExceptionMessage(c.text),
                StartsWith("Parse exception: nesting deeper than 512 levels: "))
        << c.description;
  }
  EXPECT_EQ(ParseExceptionMessage(std::string(100'000, '[')),
            "Parse exception: nesting deeper than 512 levels: [[[[[[[[[[[[[[[[[[[[ (...)");
}

TEST(JSONParseTest, EveryCutOfADocumentRaisesTheParseException) {
  const std::string document =
      R"({"id":4,"name":"Caf\u00E9 \uD83D\uDE00","f":-1.5E-5,"on":true,"off":false,)"
      R"("none":null,"when":"\t36526.5","list":[1,[2,{}],"x\"y"]})";
  ASSERT_NE(TJSONObject::Parse(document), nullptr);
  for (std::size_t length = 0; length < document.size(); ++length) {
    const std::string cut = document.substr(0, length);
    EXPECT_THAT(ParseExceptionMessage(cut), StartsWith("Parse exception: ")) << cut;
  }
}

}  // namespace
