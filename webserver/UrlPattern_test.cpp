/*
 * Checks the wildcard match case by case against whole URLs. Also checks that the pattern list
 * starts empty, stops at its first match and can be cleared, and that regular expressions search
 * anywhere in the URL.
 */
#include "webserver/UrlPattern.h"

#include <gtest/gtest.h>

namespace {

struct TWildcardCase {
  const char* m_Pattern;
  const char* m_Url;
  bool m_Matches;
};

class WildcardTest : public ::testing::TestWithParam<TWildcardCase> {};

TEST_P(WildcardTest, MatchesTheWholeUrl) {
  const TWildcardCase& c = GetParam();
  // The message names the pattern and the URL, so a failing case can be told apart from the
  // others.
  EXPECT_EQ(TUrlPattern(c.m_Pattern).Matches(c.m_Url), c.m_Matches)
      << "pattern " << c.m_Pattern << ", url " << c.m_Url;
}

INSTANTIATE_TEST_SUITE_P(
    UrlPattern, WildcardTest,
    ::testing::Values(
        TWildcardCase{"*", "", true}, TWildcardCase{"*", "/any/thing", true},
        TWildcardCase{"*.css", "/styles/site.css", true},
        TWildcardCase{"*.css", "/styles/site.css.map", false},
        TWildcardCase{"*.css", "/styles/site.CSS", false}, TWildcardCase{"/help/*", "/help/", true},
        TWildcardCase{"/help/*", "/help", false}, TWildcardCase{"/help/*", "/x/help/a", false},
        TWildcardCase{"/a?c", "/abc", true}, TWildcardCase{"/a?c", "/ac", false},
        TWildcardCase{"/a*b*c", "/aXbYbZc", true}, TWildcardCase{"/a*b*c", "/aXbYbZ", false},
        TWildcardCase{"/nodrix/_r.do", "/nodrix/_r.do", true},
        TWildcardCase{"/nodrix/_r.do", "/nodrix/_r.do2", false}));

TEST(UrlPatternListTest, MatchesAtTheFirstPatternThatMatches) {
  TUrlPatternList list;
  // An empty list matches nothing.
  EXPECT_FALSE(list.Matches("/a"));
  list.Add("*.js");
  list.AddRegExp("^/api/[0-9]+$");
  EXPECT_TRUE(list.Matches("/lib/x.js"));
  EXPECT_TRUE(list.Matches("/api/42"));
  // "/api/x" matches neither the wildcard nor the anchored digits of the expression.
  EXPECT_FALSE(list.Matches("/api/x"));
  list.Clear();
  EXPECT_FALSE(list.Matches("/lib/x.js"));
}

TEST(UrlPatternRegExpTest, MatchesAnywhereInTheUrl) {
  EXPECT_TRUE(TUrlPatternRegExp("admin").Matches("/x/admin/y"));
  // The "^" anchors at the URL's start, where "/" stands, so "admin" further on is not found.
  EXPECT_FALSE(TUrlPatternRegExp("^admin").Matches("/x/admin/y"));
}

}  // namespace
