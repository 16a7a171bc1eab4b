/*
 * Tests the tag renderer in two ways: through RenderPage with a TMemoryTagContext and the
 * registered server-page tags, and through a bare TTagRenderer over TNamedTag prototypes whose
 * names and order each case picks. Most tests are tables of template and expected output or exact
 * EHtmlParseException message, so a case can be added as one row. The fixture's parameters "on",
 * "off" and "word" feed the panel and getProperty cases. Other tests cover the nesting and work
 * limits and check that long runs of openings or attributes are refused or rendered in one pass.
 */
#include "webserver/tags/TagRenderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "webserver/tags/MemoryTagContext.h"

namespace {

// A count of zero or less gives an empty string.
std::string Repeat(const std::string& text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) {
    result += text;
  }
  return result;
}

// gtest builds a new fixture for each test, so list bundles added to m_Context in one test are
// gone in the next.
class TagRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Context.SetParameter("on", "true");
    m_Context.SetParameter("off", "false");
    m_Context.SetParameter("word", "value");
  }

  // The default limits are the page defaults: 64 levels and 64 MiB of work.
  std::string Render(const std::string& text, const TRenderLimits& limits = {}) {
    return RenderPage(text, m_Context, limits);
  }

  // The message of the EHtmlParseException that rendering raises.
  std::string ParseError(const std::string& text, const TRenderLimits& limits = {}) {
    // Only EHtmlParseException is caught; any other exception escapes and fails the test, and "(no
    // error)" can never equal an expected message.
    try {
      Render(text, limits);
    } catch (const EHtmlParseException& e) {
      return e.what();
    }
    return "(no error)";
  }

  TMemoryTagContext m_Context;
};

// Comments are removed before any tag is looked for, so a tag inside a comment disappears even
// without its ">". Names that match no prototype, including the upper-case form, stay in the
// output unchanged.
TEST_F(TagRendererTest, RendersTemplates) {
  const struct {
    const char* Description;
    const char* Template;
    const char* Expected;
  } cases[] = {
      {"page without tags", "<html><body class=\"x\">Hello</body></html>",
       "<html><body class=\"x\">Hello</body></html>"},
      {"empty page", "", ""},
      {"only a comment", "<%-- note --%>", ""},
      {"comments between text", "a<%-- one --%>b<%-- two\nlines --%>c", "abc"},
      {"a tag inside a comment is gone", "a<%-- <nsp:panel enabled=\"on\" --%>b", "ab"},
      {"shown panel", "[<nsp:panel enabled=\"on\">in</nsp:panel>]", "[in]"},
      {"hidden panel", "[<nsp:panel enabled=\"off\">in</nsp:panel>]", "[]"},
      {"self-closing tag", "a<nsp:getProperty value=\"word\"/>b", "avalueb"},
      {"nested panel closes the inner one first",
       "<nsp:panel enabled=\"on\">A<nsp:panel enabled=\"off\">B</nsp:panel>C</nsp:panel>D", "ACD"},
      {"two nested panels",
       "<nsp:panel enabled=\"on\">A<nsp:panel enabled=\"on\">B<nsp:panel enabled=\"off\">C"
       "</nsp:panel>D</nsp:panel>E<nsp:panel enabled=\"on\">F</nsp:panel>G</nsp:panel>H",
       "ABDEFGH"},
      {"hidden outer panel hides the inner one",
       "<nsp:panel enabled=\"off\">A<nsp:panel enabled=\"on\">B</nsp:panel>C</nsp:panel>D", "D"},
      {"self-closing nested panel takes no closing tag",
       "<nsp:panel enabled=\"on\">A<nsp:panel enabled=\"on\"/>B</nsp:panel>C", "ABC"},
      {"panels side by side",
       "<nsp:panel enabled=\"on\">A</nsp:panel><nsp:panel enabled=\"off\">B</nsp:panel>"
       "<nsp:panel enabled=\"on\">C</nsp:panel>",
       "AC"},
      {"tags of other names inside a body",
       "<nsp:panel enabled=\"on\"><nsp:getProperty value=\"word\"/></nsp:panel>", "value"},
      {"unregistered nsp tags stay", "<nsp:other a=\"b\"/>", "<nsp:other a=\"b\"/>"},
      {"tag names are case-sensitive", "<NSP:PANEL enabled=\"off\">x</NSP:PANEL>",
       "<NSP:PANEL enabled=\"off\">x</NSP:PANEL>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Render(c.Template), c.Expected) << c.Description;
  }
}

// A tag of any name for checking how the scan picks tags: it gives
// "[name:" + its rendered body + "]".
class TNamedTag : public TServerPageTag {
 public:
  explicit TNamedTag(const std::string& id) : TServerPageTag(id) {}
  // RenderTag makes a fresh instance for each occurrence, so attributes and body never carry over
  // between tags of the same name.
  std::unique_ptr<TServerPageTag> NewInstance() const override {
    return std::make_unique<TNamedTag>(GetId());
  }
  std::string DoContentTag(ITagContext& /*pageContext*/) override {
    return "[" + GetId() + ":" + RenderTags(GetBody()) + "]";
  }
};

// The rendering of text with tags of the given names, registered in that
// order, or the message of the EHtmlParseException it raises.
std::string RenderWithTags(const std::vector<std::string>& names, const std::string& text) {
  // Unlike RenderPage, this renders with only these prototypes and does not remove "<%--"
  // comments.
  TServerPageTagList prototypes;
  for (const std::string& name : names) {
    prototypes.push_back(std::make_unique<TNamedTag>(name));
  }
  TMemoryTagContext context;
  TPageTag root;
  root.SetPageContext(&context);
  TTagRenderer renderer(context, prototypes, {});
  try {
    return renderer.ProcessTags(text, root);
  } catch (const EHtmlParseException& e) {
    return e.what();
  }
}

// With shortFirst, "<x:ab/>" matches "x:a" first since "x:ab/>" starts with "x:a"; the attribute
// text "b" has no "=" and sets nothing, and the "/" before ">" makes it self-closing, giving
// "[x:a:]".
TEST(TagRendererScan, TheEarliestTagWinsAndTiesGoToTheFirstRegistered) {
  const std::vector<std::string> shortFirst = {"x:a", "x:ab"};
  const std::vector<std::string> longFirst = {"x:ab", "x:a"};
  const struct {
    const char* Description;
    std::vector<std::string> Names;
    const char* Template;
    // In the attribute-text case, "<x:a t=\"</x:a>" counts as an unclosed opening, its quoted
    // closing pays for it, and the outer tag takes the closing after "2". Its body "1<x:a
    // t=\"</x:a>\">2" then holds an opening with no closing left, so the error is placed at body
    // position 2. In the "'>'" case the quoted ">" ends the nested opening, which has no "/"
    // before it, so the nested tag takes the first closing.
    const char* Expected;
  } cases[] = {
      {"a shorter name registered first takes the longer one's opening", shortFirst, "<x:ab/>",
       "[x:a:]"},
      {"a longer name registered first keeps its opening", longFirst, "<x:ab/>", "[x:ab:]"},
      {"the shorter name still matches alone", longFirst, "<x:a/>", "[x:a:]"},
      {"the earlier place wins over the registration order",
       {"x:b", "x:a"},
       "<x:a/>-<x:b/>",
       "[x:a:]-[x:b:]"},
      {"the closing tag must match the whole name", longFirst, "<x:ab>1<x:a>2</x:a>3</x:ab>4",
       "[x:ab:1[x:a:2]3]4"},
      {"nested tags of the same name close the inner one first", shortFirst,
       "<x:a>1<x:a>2</x:a>3</x:a>4", "[x:a:1[x:a:2]3]4"},
      {"a self-closing nested tag takes no closing tag", shortFirst, "<x:a>1<x:a/>2</x:a>3",
       "[x:a:1[x:a:]2]3"},
      {"a closing tag with a blank is text", shortFirst, "<x:a>1</x:a >2</x:a>", "[x:a:1</x:a >2]"},
      {"other names' closings are text", longFirst, "<x:a>1</x:ab>2</x:a>", "[x:a:1</x:ab>2]"},
      {"a closing tag inside a nested opening's attribute text still counts", shortFirst,
       "<x:a>1<x:a t=\"</x:a>\">2</x:a>3",
       "Tag parse error: missing closing tag x:a at position 2 line 0: '1<x:a "
       "t=\"</x:a>\">2'"},
      {"a '>' inside the nested opening ends it", shortFirst, "<x:a>1<x:a t=\">\"/>2</x:a>3</x:a>4",
       "[x:a:1[x:a:\"/>2]3]4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RenderWithTags(c.Names, c.Template), c.Expected) << c.Description;
  }
}

// Every case uses the input tag, whose output lists the parsed attributes. Attribute text ends
// before the "/" of "/>", so in the unterminated case b has an opening quote but no closing one
// and parsing stops after a. In the last case the name b starts right after the quote that ends
// a's value.
TEST_F(TagRendererTest, ParsesAttributes) {
  const struct {
    const char* Description;
    const char* Template;
    const char* Expected;
  } cases[] = {
      {"in the order written", "<input b=\"2\" a=\"1\"/>", "<input b=\"2\" a=\"1\" />"},
      {"a repeated name keeps its place and takes the last value",
       "<input a=\"1\" b=\"2\" A=\"3\"/>", "<input a=\"3\" b=\"2\" />"},
      {"an empty value is not kept", "<input a=\"\" b=\"x\"/>", "<input b=\"x\" />"},
      {"an unterminated value is not set", "<input a=\"1\" b=\"2/>", "<input a=\"1\" />"},
      {"an attribute without value is dropped", "<input disabled a=\"1\"/>", "<input a=\"1\" />"},
      {"tabs and line breaks separate attributes", "<input\n\ttype=\"x\"\r\n  name=\"n\" />",
       "<input type=\"x\" name=\"n\" />"},
      {"values keep blanks and =", "<input a=\"x = y \"/>", "<input a=\"x = y \" />"},
      {"a name starts after the previous value", "<input a=\"1\"b=\"2\"/>",
       "<input a=\"1\" b=\"2\" />"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Render(c.Template), c.Expected) << c.Description;
  }
}

TEST_F(TagRendererTest, ReportsTemplateErrorsWithPlaceAndLine) {
  const struct {
    const char* Description;
    std::string Template;
    std::string Message;
  } cases[] = {
      {"panel without >", "ab\r\n<nsp:panel enabled=\"on\"",
       "Tag parse error: unended tag nsp:panel at position 5 line 1: '<nsp:panel "
       "enabled=\"on\"'"},
      {"missing closing tag", "<p>\n<nsp:forEach list=\"x\" id=\"r\">row\nmore",
       "Tag parse error: missing closing tag nsp:forEach at position 5 line 1: '<nsp:forEach "
       "list=\"x\" id=\"r\">row'"},
      {"only nested closing tag",
       "<nsp:panel enabled=\"on\">a<nsp:panel enabled=\"on\">b</nsp:panel>",
       "Tag parse error: missing closing tag nsp:panel at position 1 line 0: '<nsp:panel "
       "enabled=\"on\">a<nsp:panel enabled=\"on\">b</nsp:panel>'"},
      {"unclosed comment, counted without the earlier comment", "a<%-- x --%>b\n<%-- open\nrest",
       "Tag parse error: missing comment closing tag --%> at position 4 line 1: '<%-- open'"},
      {"a comment closing tag overlapping its opening does not count", "<%--%>",
       "Tag parse error: missing comment closing tag --%> at position 1 line 0: '<%--%>'"},
      {"LF CR is one line end", "x\n\r<input",
       "Tag parse error: unended tag input at position 4 line 1: '<input'"},
      {"CR CR are two line ends", "x\r\r<input",
       "Tag parse error: unended tag input at position 4 line 2: '<input'"},
      {"LF CR LF are two line ends", "x\n\r\n<input a=\"1\"\nnext",
       "Tag parse error: unended tag input at position 5 line 2: '<input a=\"1\"'"},
      {"position counts bytes", "\xC3\xB1<input",
       "Tag parse error: unended tag input at position 3 line 0: '\xC3\xB1<input'"},
      {"errors inside a shown body are placed in the body",
       "<nsp:panel enabled=\"on\">\nx<input</nsp:panel>",
       "Tag parse error: unended tag input at position 3 line 1: 'x<input'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseError(c.Template), c.Message) << c.Description;
  }
}

// A hidden panel's body is never scanned for tags, so its unended input raises nothing.
TEST_F(TagRendererTest, ErrorsInHiddenBodiesGoUnnoticed) {
  EXPECT_EQ(Render("<nsp:panel enabled=\"off\"><input</nsp:panel>ok"), "ok");
}

// RenderPage's top level is depth 1 and the check is depth above the limit, so 64 nested panels
// render. The 65th level errors inside the innermost body, which is open + "deep" + close.
TEST_F(TagRendererTest, NestingIsBoundedAt64Levels) {
  const std::string open = "<nsp:panel enabled=\"on\">";
  const std::string close = "</nsp:panel>";
  EXPECT_EQ(Render(Repeat(open, 64) + "deep" + Repeat(close, 64)), "deep");
  EXPECT_EQ(ParseError(Repeat(open, 65) + "deep" + Repeat(close, 65)),
            "Tag parse error: tag nsp:panel nested deeper than 64 levels at position 1 line 0: '" +
                open + "deep" + close + "'");
}

// Each row renders its body again, so ten nested loops of three rows render "x" 3^10 = 59049
// times, past 1000 bytes. Forty levels would not finish without the bound.
TEST_F(TagRendererTest, RenderingWorkIsBounded) {
  TListBundle& rows = m_Context.AddListBundle("rows");
  for (int i = 0; i < 3; ++i) {
    rows.Add().SetValue("name", std::to_string(i));
  }
  const std::string open = "<nsp:forEach list=\"rows\" id=\"r\">";
  const std::string close = "</nsp:forEach>";
  // Three rows nested ten deep: 3^10 renderings of the innermost body.
  const std::string loops = Repeat(open, 10) + "x" + Repeat(close, 10);
  EXPECT_EQ(ParseError(loops, {64, 1000}),
            "Tag parse error: rendering the page exceeds 1000 bytes");
  // Forty deep would never end; the bound stops it.
  EXPECT_EQ(ParseError(Repeat(open, 40) + "x" + Repeat(close, 40), {64, 1 << 20}),
            "Tag parse error: rendering the page exceeds 1048576 bytes");
  // Even when rendering stops with an exception, no loop row stays attached to the request.
  EXPECT_EQ(m_Context.AttachedItemCount(), 0u);
  // Three rows nested three deep give 3^3 = 27 copies of "x".
  EXPECT_EQ(Render(Repeat(open, 3) + "x" + Repeat(close, 3)), Repeat("x", 27));
}

// Pages are bounded by default (a page reaching the work bound takes well
// under a second to refuse in an optimised build).
TEST(TRenderLimits, DefaultsBoundNestingAndWork) {
  // size_t{64} << 20 is 67108864 bytes.
  const TRenderLimits limits;
  EXPECT_EQ(limits.m_MaxNestingDepth, 64);
  EXPECT_EQ(limits.m_MaxWork, size_t{64} << 20);
}

// Long runs of openings without their closing tags or ">" stay linear: each
// of these takes one pass over the text, not one per opening.
TEST_F(TagRendererTest, LongRunsOfOpeningsAreRejectedPromptly) {
  // In the first case the first opening's search for ">" reaches the end of the text and fails at
  // position 1. In the second, every nested opening without "/" waits for a closing, and the
  // single closing cannot cover them all.
  const int count = 200000;
  const struct {
    const char* Description;
    std::string Template;
    std::string MessageStart;
  } cases[] = {
      {"openings without >", Repeat("<input", count),
       "Tag parse error: unended tag input at position 1"},
      {"nested openings without closing",
       "<nsp:panel enabled=\"on\">" + Repeat("<nsp:panel>", count) + "</nsp:panel>",
       "Tag parse error: missing closing tag nsp:panel at position 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseError(c.Template).rfind(c.MessageStart, 0), 0u) << c.Description;
  }
  // Each 14-byte "<input a=\"1\"/>" renders as the 15-byte "<input a=\"1\" />".
  EXPECT_EQ(Render(Repeat("<input a=\"1\"/>", count)).size(), count * 15u);
  // Setting the same name 200000 times leaves a single attribute.
  EXPECT_EQ(Render("<input " + Repeat("a=\"1\"", count) + "/>"), "<input a=\"1\" />");
  // As many different names, each set twice (the second time in upper case).
  std::string attributes;
  std::string expected = "<input ";
  for (int i = 0; i < count; ++i) {
    attributes.append("a").append(std::to_string(i)).append("=\"1\" ");
    expected.append("a").append(std::to_string(i)).append("=\"2\" ");
  }
  // Names compare without case, so each "A" name replaces the value of its "a" name and keeps the
  // first place, which is why the expected list carries the values "2" in the order of the "a"
  // names.
  for (int i = 0; i < count; ++i) {
    attributes.append("A").append(std::to_string(i)).append("=\"2\" ");
  }
  EXPECT_EQ(Render("<input " + attributes + "/>"), expected + "/>");
}

}  // namespace
