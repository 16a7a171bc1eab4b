/*
 * Table tests of the text helpers. Each search row checks all six search functions on the same
 * pair of texts. Each split row compares SplitText with SplitList on the same text, which shows
 * where they treat trailing and lone separators differently.
 */
#include "foundation/misc/TextUtils.h"

#include <gtest/gtest.h>

namespace {

using TParts = std::vector<std::string>;

// Each column gives the expected result of one helper for Sub searched in Text; LastPos is
// 1-based, with 0 for not found.
struct TSearchCase {
  const char* Sub;
  const char* Text;
  bool StartsWith;
  bool EndsWith;
  size_t LastPos;
  bool Contains;
  const char* Before;
  const char* After;
};

// In the "=" row, the last "=" of "key=value=x" is at index 9, position 10, while TextBefore and
// TextAfter split at the first one. The empty-sub row shows that an empty search text is never
// found, so TextBefore returns the whole text.
const TSearchCase kSearchCases[] = {
    // sub, text, StartsWith, EndsWith, LastPos, Contains, TextBefore, TextAfter
    {"ab", "abcab", true, true, 4, true, "", "cab"},
    {"c", "abcab", false, false, 3, true, "ab", "ab"},
    {"x", "abcab", false, false, 0, false, "abcab", ""},
    {"", "abc", false, false, 0, false, "abc", ""},
    {"abc", "", false, false, 0, false, "", ""},
    {"abcd", "abc", false, false, 0, false, "abc", ""},
    {"aa", "aaa", true, true, 2, true, "", "a"},
    {"=", "key=value=x", false, false, 10, true, "key", "value=x"},
};

TEST(TextUtilsTest, SearchHelpers) {
  for (const auto& c : kSearchCases) {
    SCOPED_TRACE(std::string("sub \"") + c.Sub + "\" in \"" + c.Text + "\"");
    EXPECT_EQ(StartsWith(c.Sub, c.Text), c.StartsWith);
    EXPECT_EQ(EndsWith(c.Sub, c.Text), c.EndsWith);
    EXPECT_EQ(LastPos(c.Sub, c.Text), c.LastPos);
    EXPECT_EQ(Contains(c.Sub, c.Text), c.Contains);
    EXPECT_EQ(TextBefore(c.Sub, c.Text), c.Before);
    EXPECT_EQ(TextAfter(c.Sub, c.Text), c.After);
  }
}

TEST(TextUtilsTest, FirstDelimiterPos) {
  EXPECT_EQ(FirstDelimiterPos(",;", "ab;c,d"), 3u);
  EXPECT_EQ(FirstDelimiterPos(",;", ",b"), 1u);
  EXPECT_EQ(FirstDelimiterPos(",;", "abc"), 0u);
  EXPECT_EQ(FirstDelimiterPos("", "a,b"), 0u);
  EXPECT_EQ(FirstDelimiterPos(",", ""), 0u);
}

// A leading empty item adds no separator because nothing has been written yet, while an empty item
// after text still adds one, as "a," shows.
TEST(TextUtilsTest, JoinStringsPutsSeparatorsOnlyAfterText) {
  struct {
    TParts Items;
    const char* Joined;
  } const cases[] = {
      {{"", "a", "", "b"}, "a,,b"},
      {{"a", "b", "c"}, "a,b,c"},
      {{"", "", "a"}, "a"},
      {{"a", ""}, "a,"},
      {{}, ""},
      {{""}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JoinStrings(c.Items, ","), c.Joined);
  }
  EXPECT_EQ(JoinStrings({"a", "b"}, ", "), "a, b");
}

struct TSplitCase {
  const char* Text;
  TParts ByText;  // SplitText(",", text)
  TParts ByChar;  // SplitList(',', text)
};

// In the "," row, SplitText gives the empty parts before and after the separator, while SplitList
// drops the empty remainder and keeps only the part before.
const TSplitCase kSplitCases[] = {
    {"a,b,", {"a", "b", ""}, {"a", "b"}},
    {"a,,b,", {"a", "", "b", ""}, {"a", "", "b"}},
    {"a", {"a"}, {"a"}},
    {"", {}, {}},
    {",", {"", ""}, {""}},
    {",a", {"", "a"}, {"", "a"}},
    {"a,,", {"a", "", ""}, {"a", ""}},
};

TEST(TextUtilsTest, SplitTextAndSplitList) {
  for (const auto& c : kSplitCases) {
    EXPECT_EQ(SplitText(",", c.Text), c.ByText) << "SplitText of \"" << c.Text << "\"";
    EXPECT_EQ(SplitList(',', c.Text), c.ByChar) << "SplitList of \"" << c.Text << "\"";
  }
}

TEST(TextUtilsTest, SplitTextUsesTheWholeSeparator) {
  // A lone "\n" is not the separator "\r\n", so "b\nc" stays one part.
  EXPECT_EQ(SplitText("\r\n", "a\r\nb\nc\r\n"), (TParts{"a", "b\nc", ""}));
  EXPECT_EQ(SplitText(", ", "a, b,c"), (TParts{"a", "b,c"}));
  EXPECT_EQ(SplitText("", "a,b"), TParts{});
}

TEST(TextUtilsTest, SplitAtAnyOf) {
  EXPECT_EQ(SplitAtAnyOf(",;", "a;b,,c;"), (TParts{"a", "b", "", "c"}));
  EXPECT_EQ(SplitAtAnyOf(" \t", "a\tb c"), (TParts{"a", "b", "c"}));
  EXPECT_EQ(SplitAtAnyOf(",;", ""), TParts{});
}

TEST(TextUtilsTest, FolderOf) {
  struct {
    const char* Name;
    const char* Folder;
  } const cases[] = {
      {"/var/lib/nodrix/nodrix.cfg", "/var/lib/nodrix/"},
      {"/var/lib/nodrix/", "/var/lib/nodrix/"},
      {"/nodrix.cfg", "/"},
      {"data/nodrix.cfg", "data/"},
      {"nodrix.cfg", ""},  // no folder: never the root folder
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderOf(c.Name), c.Folder) << c.Name;
  }
}

TEST(TextUtilsTest, WithTrailingSlash) {
  EXPECT_EQ(WithTrailingSlash("/srv/data"), "/srv/data/");
  EXPECT_EQ(WithTrailingSlash("/srv/data/"), "/srv/data/");
  EXPECT_EQ(WithTrailingSlash(""), "");
}

}  // namespace
