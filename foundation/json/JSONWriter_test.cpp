/*
 * Checks the text written for values. It covers string escaping and scalars, including floats,
 * date-times and non-finite numbers, and compact serialization of containers. It also covers
 * pretty printing, where small containers stay on one line and larger ones take a line per entry,
 * with CRLF breaks and two-space indents.
 */
#include <gtest/gtest.h>

#include <limits>

#include "foundation/json/JSON.h"

namespace {

TEST(JSONEscapeTest, EscapesEverythingOutsidePrintableAscii) {
  const struct {
    const char* description;
    std::string text;
    const char* expected;
  } cases[] = {
      {"empty", "", R"("")"},
      {"printable", "Hello ~ world!", R"("Hello ~ world!")"},
      {"quote, backslash, slash", R"(a"b\c/d)", R"("a\"b\\c\/d")"},
      {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"leading tab, never read as a date-time", "\t\tEvening", R"("\u0009\tEvening")"},
      {"other control characters", std::string("\x00\x01\x1F", 3), R"("\u0000\u0001\u001F")"},
      {"delete", "\x7F", R"("\u007F")"},
      {"two-byte UTF-8",
       "Espa\xC3\xB1"
       "a",
       R"("Espa\u00F1a")"},
      {"three-byte UTF-8",
       "\xE2\x82\xAC"
       "5",
       R"("\u20AC5")"},
      {"upper-case hex digits", "\xEF\xBF\xBE", R"("\uFFFE")"},
      {"beyond the basic plane", "\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
      {"last code point", "\xF4\x8F\xBF\xBF", R"("\uDBFF\uDFFF")"},
      {"stray continuation byte", "a\x80z", R"("a\uFFFDz")"},
      {"ill-formed byte", "\xFF", R"("\uFFFD")"},
      {"cut sequence, one per byte", "\xE2\x82", R"("\uFFFD\uFFFD")"},
      {"encoded surrogate", "\xED\xA0\x80", R"("\uFFFD\uFFFD\uFFFD")"},
      {"overlong slash", "\xC0\xAF", R"("\uFFFD\uFFFD")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TJSONObject::EscapeString(c.text), c.expected) << c.description;
  }
}

// Scalars and empty containers have no layout, so pretty printing must match Serialize. A whole
// float and either zero are written like integers. NaN and the infinities, date-times included,
// become an unquoted null. A finite date-time is a quoted tab escape followed by the number in the
// general form.
TEST(JSONSerializeTest, WritesScalars) {
  const struct {
    const char* description;
    TJSONObjectPtr value;
    const char* expected;
  } cases[] = {
      {"null", TJSONObject::CreateNull(), "null"},
      {"true", TJSONObject::Create(true), "true"},
      {"false", TJSONObject::Create(false), "false"},
      {"integer", TJSONObject::Create(-42), "-42"},
      {"largest integer", TJSONObject::Create(std::numeric_limits<int64_t>::max()),
       "9223372036854775807"},
      {"smallest integer", TJSONObject::Create(std::numeric_limits<int64_t>::min()),
       "-9223372036854775808"},
      {"float", TJSONObject::CreateFloat(1.5e-5), "1.5E-5"},
      {"whole float", TJSONObject::CreateFloat(5.0), "5"},
      {"float zero is the integer zero", TJSONObject::CreateFloat(0.0), "0"},
      {"negative float zero", TJSONObject::CreateFloat(-0.0), "0"},
      {"not a number", TJSONObject::CreateFloat(std::numeric_limits<double>::quiet_NaN()), "null"},
      {"infinity", TJSONObject::CreateFloat(-std::numeric_limits<double>::infinity()), "null"},
      {"string", TJSONObject::Create("a\"b"), R"("a\"b")"},
      {"noon of 1 January 2000", TJSONObject::CreateDateTime(EncodeDateTime(2000, 1, 1, 12, 0, 0)),
       R"("\t36526.5")"},
      {"date-time zero", TJSONObject::CreateDateTime(0), R"("\t0")"},
      {"date-time before 1899-12-30", TJSONObject::CreateDateTime(-1.25), R"("\t-1.25")"},
      {"tiny date-time fraction", TJSONObject::CreateDateTime(1e-6), R"("\t1E-6")"},
      {"infinite date-time", TJSONObject::CreateDateTime(std::numeric_limits<double>::infinity()),
       "null"},
      {"empty array", TJSONObject::CreateArray(), "[]"},
      {"empty object", TJSONObject::CreateObject(), "{}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value->Serialize(), c.expected) << c.description;
    EXPECT_EQ(c.value->ToString(true), c.expected) << c.description << " (pretty)";
  }
}

TEST(JSONSerializeTest, CompactTextHasNoBlanks) {
  auto root = TJSONObject::CreateObject();
  root->SetValueNumber("a", 1);
  auto list = TJSONObject::CreateArray();
  // Each AddArray call returns the array, so the calls chain.
  list->AddArrayString("x").AddArrayBoolean(false).AddArrayItem(TJSONObject::CreateObject());
  root->SetValue("list", std::move(list));
  root->SetValueFloatNumber("f", 0.25);
  // Members come out in insertion order, with no blanks around ':' or ','.
  EXPECT_EQ(root->Serialize(), R"({"a":1,"list":["x",false,{}],"f":0.25})");
  EXPECT_EQ(root->ToString(false), root->Serialize());
}

// Builds a value from compact text; the parser has its own tests.
std::string Pretty(const char* compact) {
  return TJSONObject::Parse(compact)->ToString(true);
}

// At most two entries, none with entries of its own, keeps a container compact, yet an object
// still gets " : " after each key. {"a":1,"b":[]} qualifies because neither 1 nor [] has entries.
TEST(JSONPrettyPrintTest, SmallContainersStayOnOneLine) {
  const struct {
    const char* compact;
    const char* expected;
  } cases[] = {
      {R"({"a":1,"b":[]})", R"({"a" : 1,"b" : []})"},
      {R"({"a":1})", R"({"a" : 1})"},
      {R"([1,2])", R"([1,2])"},
      {R"([{},[]])", R"([{},[]])"},
      {R"({"a":{}})", R"({"a" : {}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pretty(c.compact), c.expected) << c.compact;
  }
}

// Each entry separator is ", " followed by CRLF, so every line but the last in a spread container
// ends in a blank. In the last case the outer and middle objects each hold an entry with entries
// of its own and spread, while {"q":1} stays on one line.
TEST(JSONPrettyPrintTest, LargerContainersTakeOneLinePerEntry) {
  const struct {
    const char* compact;
    const char* expected;
  } cases[] = {
      {R"({"a":1,"b":2,"c":3})",
       "{\r\n"
       "  \"a\" : 1, \r\n"
       "  \"b\" : 2, \r\n"
       "  \"c\" : 3\r\n"
       "}"},
      {R"([1,2,3])", "[\r\n  1, \r\n  2, \r\n  3\r\n]"},
      // One entry with entries of its own is enough to spread a container.
      {R"([[1]])", "[\r\n  [1]\r\n]"},
      {R"({"list":[1,2,3],"s":"x"})",
       "{\r\n"
       "  \"list\" : [\r\n"
       "    1, \r\n"
       "    2, \r\n"
       "    3\r\n"
       "  ], \r\n"
       "  \"s\" : \"x\"\r\n"
       "}"},
      {R"({"o":{"p":{"q":1}}})",
       "{\r\n"
       "  \"o\" : {\r\n"
       "    \"p\" : {\"q\" : 1}\r\n"
       "  }\r\n"
       "}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pretty(c.compact), c.expected) << c.compact;
  }
}

}  // namespace
