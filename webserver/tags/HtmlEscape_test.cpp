#include "webserver/tags/HtmlEscape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The escaping as nsp:getResource describes it: "&" first, then "<", ">" and
// the double quote, each over the whole text.
std::string EscapeSequentially(std::string text) {
  const std::pair<std::string, std::string> steps[] = {
      {"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}};
  for (const auto& [from, to] : steps) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

TEST(HtmlEscape, ReplacesQuoteAmpersandLessAndGreater) {
  const struct {
    const char* Text;
    const char* Escaped;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"<script>alert(\"x\")</script>", "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"},
      {"a & b", "a &amp; b"},
      {"&amp;", "&amp;amp;"},
      {"it's", "it's"},
      {"Señal ñ", "Señal ñ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HtmlEscape(c.Text), c.Escaped) << c.Text;
  }
}

// The one-pass form (error page) and the "&"-first sequence (getResource)
// agree on every text over the special characters up to length 5, so one
// function serves both.
TEST(HtmlEscape, OnePassEqualsTheAmpersandFirstSequence) {
  const std::string alphabet = "&<>\"a;";
  std::vector<std::string> texts = {""};
  for (size_t length = 1; length <= 5; ++length) {
    std::vector<std::string> longer;
    for (const auto& text : texts) {
      if (text.size() + 1 == length) {
        for (const char c : alphabet) {
          longer.push_back(text + c);
        }
      }
    }
    texts.insert(texts.end(), longer.begin(), longer.end());
  }
  ASSERT_GT(texts.size(), 9000u);
  for (const auto& text : texts) {
    ASSERT_EQ(HtmlEscape(text), EscapeSequentially(text)) << text;
  }
}

}  // namespace
