#include "foundation/i18n/HtmlText.h"

#include <gtest/gtest.h>

namespace {

TEST(HtmlEncodeText, ReplacesTheFourSpecialCharacters) {
  const struct {
    const char* Text;
    const char* Encoded;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a & b", "a &amp; b"},
      {"<script>", "&lt;script&gt;"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      // "&" is replaced first, so entities already in the text are escaped
      // once and never produced twice.
      {"&lt;", "&amp;lt;"},
      {"\"&<>\"", "&quot;&amp;&lt;&gt;&quot;"},
      {"it's", "it's"},
      {"Miércoles", "Miércoles"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HtmlEncodeText(c.Text), c.Encoded) << c.Text;
  }
}

}  // namespace
