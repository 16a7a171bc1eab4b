/*
 * Tests the cookie functions: tolerant parsing of Cookie headers, first-match lookup, GMT
 * formatting of local dates, the attribute layout of Set-Cookie values, and refusal of names,
 * values and paths that would change the header. The date tests run in a fixture that sets the
 * process's TZ and restores it afterwards, because FormatCookieDate depends on that zone.
 */
#include "webserver/parsing/Cookies.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>

#include "foundation/runtime/Exceptions.h"

namespace {

TEST(CookieHeaderTest, ParsesPairsTolerantly) {
  // "novalue" has no "=" and "=orphan" has an empty name, so both are dropped; the tab before
  // "last" and the blanks around its "=" are trimmed.
  const std::vector<TCookie> cookies = ParseCookieHeader(
      " NodrixSID=abc123 ;lang=es;  empty=; quoted=\"a b\";novalue; =orphan;eq=a=b;\t last = z ");
  EXPECT_EQ(cookies, (std::vector<TCookie>{{"NodrixSID", "abc123"},
                                           {"lang", "es"},
                                           {"empty", ""},
                                           {"quoted", "a b"},
                                           {"eq", "a=b"},
                                           {"last", "z"}}));
}

TEST(CookieHeaderTest, OddHeadersGiveNoCookies) {
  // None of these headers has a pair with both an "=" and a non-empty name.
  for (const char* header : {"", ";", ";;;", "   ", "=", "\"", "novalue"}) {
    EXPECT_TRUE(ParseCookieHeader(header).empty()) << header;
  }
  // A single double quote is too short to be a quoted value and is kept as it stands.
  EXPECT_EQ(ParseCookieHeader("q=\""), (std::vector<TCookie>{{"q", "\""}}));
}

TEST(CookieHeaderTest, ValueOfTheFirstCookieOfThatName) {
  const std::string header = "SID=1; NodrixSID=first; NodrixSID=second";
  EXPECT_EQ(GetCookieValue(header, "NodrixSID"), "first");
  // Names compare with case, so the lowercase name finds nothing.
  EXPECT_EQ(GetCookieValue(header, "nodrixsid"), "");
  EXPECT_EQ(GetCookieValue(header, "absent"), "");
}

// Runs each test in a fixed zone (Central European, with summer time) and
// puts the process's zone back afterwards.
class CookieDateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zone = getenv("TZ");
    m_HadZone = zone != nullptr;
    m_Zone = zone ? zone : "";
    // A POSIX zone rule: one hour east of GMT, two in summer from the last Sunday of March to the
    // last Sunday of October. tzset makes the C library read the new value.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    // Restores an earlier TZ, or removes it when there was none, so later tests see the zone they
    // started with.
    m_HadZone ? setenv("TZ", m_Zone.c_str(), 1) : unsetenv("TZ");
    tzset();
  }

 private:
  bool m_HadZone = false;
  std::string m_Zone;
};

struct TDateCase {
  TDateTime Local;
  const char* Expected;
};

TEST_F(CookieDateTest, LocalTimeIsWrittenInGMT) {
  // March is winter time (one hour ahead) and July summer time (two hours ahead). Half past
  // midnight on New Year's Day falls on the previous day and year in GMT, and the milliseconds of
  // the last case do not show in the output.
  const TDateCase cases[] = {
      {EncodeDateTime(2024, 3, 5, 15, 7, 9), "Tue, 5-Mar-2024 14:07:09 GMT"},
      {EncodeDateTime(2024, 7, 5, 12, 0, 0), "Fri, 5-Jul-2024 10:00:00 GMT"},
      {EncodeDateTime(2024, 1, 1, 0, 30, 0), "Sun, 31-Dec-2023 23:30:00 GMT"},
      {EncodeDateTime(2034, 12, 25, 1, 2, 3, 999), "Mon, 25-Dec-2034 00:02:03 GMT"},
  };
  for (const TDateCase& c : cases) {
    EXPECT_EQ(FormatCookieDate(c.Local), c.Expected);
  }
}

TEST_F(CookieDateTest, SetCookieCarriesItsAttributes) {
  const TDateTime now = EncodeDateTime(2024, 2, 29, 13, 0, 0);
  const TDateTime expires = EncodeDateTime(2024, 3, 5, 15, 7, 9);
  // The blanks around the path are trimmed. A blank path is left out entirely, and without
  // HttpOnly only SameSite follows the date.
  EXPECT_EQ(SetCookieHeaderValue("NodrixSID", "tok", " /nodrix ", expires, true, now),
            "NodrixSID=tok; expires=Tue, 5-Mar-2024 14:07:09 GMT; path=/nodrix; HttpOnly; "
            "SameSite=Lax");
  EXPECT_EQ(SetCookieHeaderValue("lang", "es", "  ", expires, false, now),
            "lang=es; expires=Tue, 5-Mar-2024 14:07:09 GMT; SameSite=Lax");
  // No date: 120 months on; 29 February becomes the 28th of a common year.
  EXPECT_EQ(SetCookieHeaderValue("NodrixSID", "tok", "", 0, true, now),
            "NodrixSID=tok; expires=Tue, 28-Feb-2034 12:00:00 GMT; HttpOnly; SameSite=Lax");
}

TEST_F(CookieDateTest, RemovalExpiredTenYearsAgo) {
  const TDateTime now = EncodeDateTime(2024, 7, 5, 12, 0, 0);
  // 5 July 2024 12:00 minus 120 months is 5 July 2014 12:00 local time, also summer time, so 10:00
  // GMT.
  EXPECT_EQ(RemoveCookieHeaderValue("NodrixSID", now),
            "NodrixSID=; expires=Sat, 5-Jul-2014 10:00:00 GMT; HttpOnly; SameSite=Lax");
  EXPECT_EQ(RemoveCookieHeaderValue("NodrixSID", now, "/nodrix"),
            "NodrixSID=; expires=Sat, 5-Jul-2014 10:00:00 GMT; path=/nodrix; HttpOnly; "
            "SameSite=Lax");
}

TEST(SetCookieTest, RefusesTextsThatWouldChangeTheHeader) {
  const struct {
    const char* Name;
    const char* Value;
    const char* Path;
  } cases[] = {
      {"", "v", ""},         {"a b", "v", ""},        {"a;b", "v", ""},
      {"a=b", "v", ""},      {"n", "v\r\nX: y", ""},  {"n", "v; Domain=evil", ""},
      {"n", "v", "/\nX: y"}, {"n", "v", "/; Secure"}, {"n\x7F", "v", ""},
  };
  for (const auto& c : cases) {
    // 1000.5 is a non-zero expiry, so no default date is computed. Each row breaks one rule: an
    // empty or non-token name, a line break or ";" in the value or path, or a DEL character in the
    // name.
    EXPECT_THROW(SetCookieHeaderValue(c.Name, c.Value, c.Path, 1000.5, true, 1000),
                 EInvalidOperation)
        << c.Name << "|" << c.Value << "|" << c.Path;
  }
  // Removal checks the name as well.
  EXPECT_THROW(RemoveCookieHeaderValue("bad name", 1000), EInvalidOperation);
}

}  // namespace
