/*
 * Renders small pages through RenderPage over an in-memory tag context and checks the exact output
 * text of every registered tag: panel conditions and roles, loops and their rows, escaping of
 * inserted values, the charset check, refilled form fields and braced attribute values. Context
 * settings such as parameters, form values, bundles, user level and charset are made before each
 * render and stay for later renders in the same test. The last tests work on TServerPageTag
 * directly and check its attribute rules against a plain list.
 */
#include "webserver/tags/PageTags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/TextCase.h"
#include "tests/support/CapturingLogHandler.h"
#include "webserver/tags/MemoryTagContext.h"
#include "webserver/tags/TagRenderer.h"

namespace {

// Each test gets a fresh context, and Render always uses it, so what a test sets up before a call
// is what the page sees.
class PageTagsTest : public ::testing::Test {
 protected:
  std::string Render(const std::string& text) { return RenderPage(text, m_Context); }

  // A bundle "switches" of rows with "name" values.
  TListBundle& AddSwitches(std::initializer_list<const char*> names) {
    // The reference is returned so tests can add rows or sub-lists after the bundle is created and
    // before rendering again.
    TListBundle& bundle = m_Context.AddListBundle("switches");
    for (const char* name : names) {
      bundle.Add().SetValue("name", name);
    }
    return bundle;
  }

  TMemoryTagContext m_Context;
};

// --- nsp:panel ---

TEST_F(PageTagsTest, PanelShowsItsBodyWhenTheConditionHolds) {
  // A condition is read as a Boolean parameter or as a bundle name: "maybe" and absent names count
  // as false, outer spaces are trimmed, "!" and "not " negate, "notyes" is just an absent name,
  // and a bundle holds when it has at least one row.
  m_Context.SetParameter("yes", "True");
  m_Context.SetParameter("no", "False");
  m_Context.SetParameter("garbage", "maybe");
  m_Context.AddListBundle("empty");
  m_Context.AddListBundle("one").Add();
  const struct {
    const char* Enabled;
    bool Shown;
  } cases[] = {
      {"yes", true},      {"no", false},         {"garbage", false}, {"absent", false},
      {"", false},        {" yes ", true},       {"!yes", false},    {"! no", true},
      {"not yes", false}, {"  not   no ", true}, {"notyes", false},  {"!absent", true},
      {"empty", false},   {"!empty", true},      {"one", true},      {"not one", false},
  };
  for (const auto& c : cases) {
    const std::string page =
        "<nsp:panel enabled=\"" + std::string(c.Enabled) + "\">body</nsp:panel>";
    // The streamed text names the failing case, since all cases share one test.
    EXPECT_EQ(Render(page), c.Shown ? "body" : "") << "enabled=\"" << c.Enabled << "\"";
  }
}

// Levels are measured against kRoleLevelUser (64) and kRoleLevelAdmin (192): 32 reaches neither,
// 192 and 255 reach both. Without a user even the negated roles stay hidden.
TEST_F(PageTagsTest, RolePanelsFollowTheUsersLevel) {
  const std::optional<int> noUser;
  const struct {
    const char* Enabled;
    std::optional<int> UserLevel;
    bool Shown;
  } cases[] = {
      {"$role.user", 64, true},       {"$role.user", 32, false},
      {"$role.user", 192, true},      {"$role.admin", 64, false},
      {"$role.admin", 192, true},     {"$role.admin", 255, true},
      {"!$role.admin", 64, true},     {"!$role.admin", 192, false},
      {"not $role.user", 0, true},    {"$role.user", noUser, false},
      {"!$role.user", noUser, false}, {"not $role.admin", noUser, false},
  };
  for (const auto& c : cases) {
    // An empty level leaves the context without a user, which the next test's "No session found"
    // line shows.
    m_Context.SetUserLevel(c.UserLevel);
    const std::string page =
        "<nsp:panel enabled=\"" + std::string(c.Enabled) + "\">body</nsp:panel>";
    EXPECT_EQ(Render(page), c.Shown ? "body" : "")
        << c.Enabled << " level " << c.UserLevel.value_or(-1);
  }
}

TEST_F(PageTagsTest, RolePanelWithoutUserLogsAndStaysEmpty) {
  // The capture collects the logger's lines while it lives; the comparison includes the level
  // prefix and its padding.
  const TScopedCapture capture(m_Context.GetLogger());
  EXPECT_EQ(Render("<nsp:panel enabled=\"!$role.admin\">x</nsp:panel>"), "");
  EXPECT_EQ(capture.Handler().Lines(),
            std::vector<std::string>{"DEBUG No session found, panel tag disabled"});
}

TEST_F(PageTagsTest, UnknownRoleLogsAWarningAndStaysEmpty) {
  // Level 255 reaches every level, so only the unknown role name can hide the body, and the
  // negation does not show it.
  m_Context.SetUserLevel(255);
  const TScopedCapture capture(m_Context.GetLogger());
  EXPECT_EQ(Render("<nsp:panel enabled=\"not $role.guest\">x</nsp:panel>"), "");
  EXPECT_EQ(capture.Handler().Lines(),
            std::vector<std::string>{"WARN  Invalid role in panel tag: guest"});
}

TEST_F(PageTagsTest, HiddenPanelRendersNothingInside) {
  m_Context.SetString("title", "Title");
  m_Context.SetParameter("shown", "true");
  const std::string body = "[<nsp:getResource value=\"title\"/>]";
  EXPECT_EQ(Render("<nsp:panel enabled=\"shown\">" + body + "</nsp:panel>"), "[Title]");
  // The body's tags are not even looked at: a charset the tags refuse does no harm.
  m_Context.SetCharset("iso-8859-1");
  // The charset makes getResource throw, so an empty result without an exception shows the body's
  // tags were never rendered.
  EXPECT_EQ(Render("<nsp:panel enabled=\"!shown\">" + body + "</nsp:panel>"), "");
}

// --- nsp:forEach and nsp:getProperty ---

TEST_F(PageTagsTest, ForEachRendersTheBodyPerRowInOrder) {
  AddSwitches({"Night", "Lunch", "Weekend"});
  EXPECT_EQ(Render("<ul><nsp:forEach list=\"switches\" id=\"sw\"><li><nsp:getProperty "
                   "value=\"sw.name\"/></li></nsp:forEach></ul>"),
            "<ul><li>Night</li><li>Lunch</li><li>Weekend</li></ul>");
  // Each row is attached under "sw" while its body renders and removed afterwards, so no item is
  // left attached.
  EXPECT_EQ(m_Context.AttachedItemCount(), 0u);
}

TEST_F(PageTagsTest, PanelOverABundleFollowsItsRowCount) {
  const std::string page =
      "<nsp:panel enabled=\"switches\">list</nsp:panel>"
      "<nsp:panel enabled=\"!switches\">none</nsp:panel>";
  // An empty bundle reads as false; after one row is added the same page, rendered again, flips
  // both panels.
  TListBundle& switches = AddSwitches({});
  EXPECT_EQ(Render(page), "none");
  switches.Add().SetValue("name", "x");
  EXPECT_EQ(Render(page), "list");
}

TEST_F(PageTagsTest, ForEachWithoutBundleOrRowsGivesNothing) {
  // A missing bundle and an empty one both give no rows; the text around the loop stays.
  EXPECT_EQ(Render("a<nsp:forEach list=\"missing\" id=\"r\">row</nsp:forEach>b"), "ab");
  AddSwitches({});
  EXPECT_EQ(Render("a<nsp:forEach list=\"switches\" id=\"r\">row</nsp:forEach>b"), "ab");
}

TEST_F(PageTagsTest, NestedLoopWalksTheRowsSubList) {
  TListBundle& switches = AddSwitches({"A", "B"});
  TListBundle& daysOfA = switches.GetItem(0).AddSubList("days");
  daysOfA.Add().SetValue("day", "Mo");
  daysOfA.Add().SetValue("day", "Tu");
  switches.GetItem(1).AddSubList("days").Add().SetValue("day", "Su");
  // "days@sw" names the sub-list of the row currently attached under "sw": row A gives Mo and Tu,
  // row B gives Su.
  EXPECT_EQ(Render("<nsp:forEach list=\"switches\" id=\"sw\"><nsp:getProperty value=\"sw.name\"/>:"
                   "<nsp:forEach list=\"days@sw\" id=\"d\"><nsp:getProperty value=\"d.day\"/> "
                   "</nsp:forEach>;</nsp:forEach>"),
            "A:Mo Tu ;B:Su ;");
  EXPECT_EQ(m_Context.AttachedItemCount(), 0u);
}

TEST_F(PageTagsTest, GetPropertyResolvesContextParametersFirst) {
  AddSwitches({"Night"});
  m_Context.SetParameter("title", "Switches");
  // The request parameter "sw.name" is not empty, so it wins over the row's "Night" inside the
  // loop.
  m_Context.SetParameter("sw.name", "from the request");
  EXPECT_EQ(Render("<nsp:getProperty value=\"title\"/>"), "Switches");
  // An unknown name inserts nothing; the "|" shows nothing else is written.
  EXPECT_EQ(Render("<nsp:getProperty value=\"unknown\"/>|"), "|");
  EXPECT_EQ(Render("<nsp:forEach list=\"switches\" id=\"sw\"><nsp:getProperty value=\"sw.name\"/>"
                   "</nsp:forEach>"),
            "from the request");
}

// A loop answers only the tags directly in its body, and only for its own id.
TEST_F(PageTagsTest, LoopValuesReachOnlyTheLoopsDirectChildren) {
  AddSwitches({"Night"});
  m_Context.SetParameter("on", "true");
  const struct {
    const char* Body;
    const char* Expected;
  } cases[] = {
      {"<nsp:getProperty value=\"sw.name\"/>", "Night"},
      {"<nsp:getProperty value=\"other.name\"/>", ""},
      {"<nsp:getProperty value=\"sw.missing\"/>", ""},
      {"<nsp:getProperty value=\"swname\"/>", ""},
      {"<nsp:panel enabled=\"on\"><nsp:getProperty value=\"sw.name\"/></nsp:panel>", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Render("<nsp:forEach list=\"switches\" id=\"sw\">" + std::string(c.Body) +
                     "</nsp:forEach>"),
              c.Expected)
        << c.Body;
  }
}

TEST_F(PageTagsTest, ForEachDetachesItsRowWhenTheBodyFails) {
  AddSwitches({"Night", "Lunch"});
  m_Context.SetCharset("iso-8859-1");
  // The charset makes getProperty throw inside the first row's body, so the loop ends by
  // exception.
  EXPECT_THROW(Render("<nsp:forEach list=\"switches\" id=\"sw\"><nsp:getProperty "
                      "value=\"sw.name\"/></nsp:forEach>"),
               EInvalidOperation);
  // The row was still detached on the exception path.
  EXPECT_EQ(m_Context.AttachedItemCount(), 0u);
}

// --- escaping of inserted values ---

TEST_F(PageTagsTest, InsertedValuesAreEscapedUnlessThePageTrustsThem) {
  // The values hold <, >, " and &, which all get escaped; "adiós" shows non-ASCII text passes
  // unchanged.
  m_Context.SetParameter("markup", "<b class=\"x\">Fish & Chips</b>");
  m_Context.SetString("res.markup", "<i>\"Hola\" & adiós</i>");
  AddSwitches({"<script>alert(1)</script>"});
  const struct {
    const char* Template;
    const char* Expected;
  } cases[] = {
      {"<nsp:getProperty value=\"markup\"/>",
       "&lt;b class=&quot;x&quot;&gt;Fish &amp; Chips&lt;/b&gt;"},
      {"<nsp:getProperty value=\"markup\" encode=\"false\"/>", "<b class=\"x\">Fish & Chips</b>"},
      {"<nsp:getProperty value=\"markup\" encode=\"FALSE\"/>", "<b class=\"x\">Fish & Chips</b>"},
      {"<nsp:getProperty value=\"markup\" encode=\"no\"/>",
       "&lt;b class=&quot;x&quot;&gt;Fish &amp; Chips&lt;/b&gt;"},
      {"<nsp:getResource value=\"res.markup\"/>",
       "&lt;i&gt;&quot;Hola&quot; &amp; adiós&lt;/i&gt;"},
      {"<nsp:getResource value=\"res.markup\" encode=\"False\"/>", "<i>\"Hola\" & adiós</i>"},
      {"<nsp:forEach list=\"switches\" id=\"sw\"><nsp:getProperty value=\"sw.name\"/>"
       "</nsp:forEach>",
       "&lt;script&gt;alert(1)&lt;/script&gt;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Render(c.Template), c.Expected) << c.Template;
  }
}

// What a tag inserts is final: tag text in a value is never rendered as a tag.
TEST_F(PageTagsTest, InsertedValuesAreNotScannedForTags) {
  // Each page inserts a getProperty tag as text; if the output were scanned again the secret would
  // show up.
  m_Context.SetParameter("secret", "s3cr3t");
  m_Context.SetParameter("trusted", "<nsp:getProperty value=\"secret\"/>");
  m_Context.SetFormParameter("notes", "<nsp:getProperty value=\"secret\"/>");
  AddSwitches({"<nsp:getProperty value=\"secret\"/>"});
  for (const char* page :
       {"<nsp:getProperty value=\"trusted\" encode=\"false\"/>",
        "<textarea name=\"notes\"></textarea>",
        "<nsp:forEach list=\"switches\" id=\"sw\"><nsp:getProperty value=\"sw.name\" "
        "encode=\"false\"/></nsp:forEach>"}) {
    EXPECT_EQ(Render(page).find("s3cr3t"), std::string::npos) << page;
  }
}

TEST_F(PageTagsTest, GetResourceGivesTheLanguageText) {
  m_Context.SetString("page.title", "Programmed switches");
  EXPECT_EQ(Render("<h1><nsp:getResource value=\"page.title\"/></h1>"),
            "<h1>Programmed switches</h1>");
}

TEST_F(PageTagsTest, ValueTagsWriteOnlyUtf8Pages) {
  m_Context.SetString("t", "x");
  // The charset name is compared without case.
  for (const char* charset : {"utf-8", "UTF-8"}) {
    m_Context.SetCharset(charset);
    EXPECT_EQ(Render("<nsp:getResource value=\"t\"/>"), "x") << charset;
  }
  m_Context.SetCharset("iso-8859-1");
  for (const char* page : {"<nsp:getResource value=\"t\"/>", "<nsp:getProperty value=\"t\"/>"}) {
    // try and catch are used to check the message text, which EXPECT_THROW cannot.
    try {
      Render(page);
      ADD_FAILURE() << page << " rendered";
    } catch (const EInvalidOperation& e) {
      EXPECT_STREQ(e.what(), "Unsupported charset encoding: iso-8859-1") << page;
    }
  }
}

// --- input and textarea ---

TEST_F(PageTagsTest, InputShowsTheSubmittedForm) {
  m_Context.SetFormParameter("user", "a<b\"&c");
  m_Context.SetFormParameter("pw", "s3cr3t");
  m_Context.SetFormParameter("keep", "on");
  m_Context.SetFormParameter("period", "weekly");
  // Text and hidden inputs get the sent value escaped and appended; the upper-case names still
  // find "user"; a page's own value and a submit's value stay; password is never refilled; a sent
  // checkbox gets a bare "checked". Every attribute is written with a trailing space, hence " />".
  const struct {
    const char* Template;
    const char* Expected;
  } cases[] = {
      {"<input type=\"text\" name=\"user\"/>",
       "<input type=\"text\" name=\"user\" value=\"a&lt;b&quot;&amp;c\" />"},
      {"<input type=\"hidden\" name=\"user\"/>",
       "<input type=\"hidden\" name=\"user\" value=\"a&lt;b&quot;&amp;c\" />"},
      {"<input TYPE=\"Text\" Name=\"USER\"/>",
       "<input TYPE=\"Text\" Name=\"USER\" value=\"a&lt;b&quot;&amp;c\" />"},
      {"<input type=\"text\" name=\"user\" value=\"fixed\"/>",
       "<input type=\"text\" name=\"user\" value=\"fixed\" />"},
      {"<input type=\"text\" name=\"absent\"/>", "<input type=\"text\" name=\"absent\" />"},
      {"<input type=\"password\" name=\"pw\"/>", "<input type=\"password\" name=\"pw\" />"},
      {"<input type=\"checkbox\" name=\"keep\"/>",
       "<input type=\"checkbox\" name=\"keep\" checked />"},
      {"<input type=\"checkbox\" name=\"absent\"/>", "<input type=\"checkbox\" name=\"absent\" />"},
      {"<input type=\"submit\" name=\"user\" value=\"Save\"/>",
       "<input type=\"submit\" name=\"user\" value=\"Save\" />"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Render(c.Template), c.Expected) << c.Template;
  }
}

TEST_F(PageTagsTest, RadioGroupChecksOnlyTheSentValue) {
  const std::string group =
      "<input type=\"radio\" name=\"period\" value=\"daily\" checked=\"checked\"/>"
      "<input type=\"radio\" name=\"period\" value=\"weekly\"/>"
      "<input type=\"radio\" name=\"period\" value=\"monthly\"/>";
  // Nothing sent: the page's own choice stays.
  EXPECT_EQ(Render(group),
            "<input type=\"radio\" name=\"period\" value=\"daily\" checked=\"checked\" />"
            "<input type=\"radio\" name=\"period\" value=\"weekly\" />"
            "<input type=\"radio\" name=\"period\" value=\"monthly\" />");
  // Once "weekly" is sent, checked moves to the radio of that value and the page's own choice on
  // "daily" is dropped.
  m_Context.SetFormParameter("period", "weekly");
  EXPECT_EQ(Render(group),
            "<input type=\"radio\" name=\"period\" value=\"daily\" />"
            "<input type=\"radio\" name=\"period\" value=\"weekly\" checked=\"checked\" />"
            "<input type=\"radio\" name=\"period\" value=\"monthly\" />");
}

TEST_F(PageTagsTest, BracedAttributeValuesAreResolvedAndEscaped) {
  m_Context.SetParameter("title", "\"><script>");
  m_Context.SetParameter("choice", "a&b");
  m_Context.SetFormParameter("option", "a&b");
  AddSwitches({"Night"});
  const struct {
    const char* Template;
    const char* Expected;
  } cases[] = {
      {"<input type=\"text\" name=\"n\" value=\"{title}\"/>",
       "<input type=\"text\" name=\"n\" value=\"&quot;&gt;&lt;script&gt;\" />"},
      {"<input type=\"text\" name=\"n\" value=\"{missing}\" class=\"c\"/>",
       "<input type=\"text\" name=\"n\" class=\"c\" />"},
      {"<input type=\"text\" title=\"x{title}\"/>", "<input type=\"text\" title=\"x{title}\" />"},
      {"<input type=\"radio\" name=\"option\" value=\"{choice}\"/>",
       "<input type=\"radio\" name=\"option\" value=\"a&amp;b\" checked=\"checked\" />"},
      {"<nsp:forEach list=\"switches\" id=\"sw\"><input type=\"hidden\" name=\"s\" "
       "value=\"{sw.name}\"/></nsp:forEach>",
       "<input type=\"hidden\" name=\"s\" value=\"Night\" />"},
      {"<textarea name=\"t\" title=\"{title}\">x</textarea>",
       "<textarea name=\"t\" title=\"&quot;&gt;&lt;script&gt;\" ></textarea>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Render(c.Template), c.Expected) << c.Template;
  }
}

TEST_F(PageTagsTest, TextAreaShowsTheSubmittedTextEscaped) {
  const std::string page = "<textarea name=\"notes\" rows=\"3\">template text</textarea>";
  // With nothing sent the template body is dropped; the escaped sent text cannot close the
  // textarea early.
  EXPECT_EQ(Render(page), "<textarea name=\"notes\" rows=\"3\" ></textarea>");
  m_Context.SetFormParameter("notes", "</textarea><script>x</script>");
  EXPECT_EQ(Render(page),
            "<textarea name=\"notes\" rows=\"3\" >&lt;/textarea&gt;&lt;script&gt;x&lt;/"
            "script&gt;</textarea>");
}

// --- prototypes ---

TEST(ServerPageTagPrototypes, AreRegisteredInOrder) {
  std::vector<std::string> names;
  // Order matters because where two tags start at the same place the first registered wins.
  for (const auto& prototype : ServerPageTagPrototypes()) {
    names.push_back(prototype->GetId());
    // A new instance must carry the prototype's id.
    EXPECT_EQ(prototype->NewInstance()->GetId(), prototype->GetId());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"nsp:panel", "nsp:forEach", "nsp:getProperty",
                                             "nsp:getResource", "input", "textarea"}));
}

// name, value in the order the names were first set.
std::vector<std::pair<std::string, std::string>> AttributesOf(const TServerPageTag& tag) {
  std::vector<std::pair<std::string, std::string>> attributes;
  // VisitAttributes skips removed entries, so this list shows only live attributes.
  tag.VisitAttributes([&](const std::string& name, const std::string& value) {
    attributes.emplace_back(name, value);
  });
  return attributes;
}

TEST(ServerPageTag, AttributesKeepTheirFirstOrderAndDropEmptyValues) {
  // "B" matches "b" without case, so it updates the first entry and keeps the spelling "b"; "a"
  // finds "A" the same way.
  TPanelTag tag;
  tag.SetAttribute("b", "1");
  tag.SetAttribute("A", "2");
  tag.SetAttribute("B", "3");
  EXPECT_EQ(tag.GetAttribute("a"), "2");
  EXPECT_EQ(AttributesOf(tag),
            (std::vector<std::pair<std::string, std::string>>{{"b", "3"}, {"A", "2"}}));
  // An empty value removes "A"; removing a name that was never set changes nothing.
  tag.SetAttribute("a", "");
  tag.RemoveAttribute("missing");
  EXPECT_EQ(AttributesOf(tag), (std::vector<std::pair<std::string, std::string>>{{"b", "3"}}));
  tag.RemoveAttribute("B");
  EXPECT_TRUE(AttributesOf(tag).empty());
}

// The attribute rules hold however many attributes a tag has (large tags
// look names up differently): a new name goes to the end, a name set again
// in any case keeps its place and first spelling, an empty value removes it
// and a removed name set again goes to the end. Checked against a list that
// applies these rules literally.
std::string Numbered(const char* prefix, int number) {
  std::string text(prefix);
  text += std::to_string(number);
  return text;
}

TEST(ServerPageTag, AttributeRulesHoldForAnyNumberOfAttributes) {
  using TAttributes = std::vector<std::pair<std::string, std::string>>;
  // The counts stay under kInlineAttributes, sit just below and at kLinearLookupLimit (16), cross
  // it at 17 where the index is first built, and go well beyond.
  for (const int count : {1, 3, 15, 16, 17, 18, 40}) {
    TPanelTag tag;
    TAttributes model;
    // Every call goes to the tag and to the model alike; the model matches names with SameText, as
    // the tag does.
    auto set = [&](const std::string& name, const std::string& value) {
      tag.SetAttribute(name, value);
      const auto found = std::find_if(model.begin(), model.end(), [&](const auto& entry) {
        return SameText(entry.first, name);
      });
      if (value.empty()) {
        if (found != model.end()) {
          model.erase(found);
        }
      } else if (found != model.end()) {
        found->second = value;
      } else {
        model.emplace_back(name, value);
      }
    };
    for (int i = 0; i < count; ++i) {
      set(Numbered("n", i), Numbered("v", i));
    }
    // Every third name is set again in upper case; in the model only the value changes and the
    // first spelling stays.
    for (int i = 0; i < count; i += 3) {
      set(Numbered("N", i), Numbered("w", i));
    }
    // Removing every fourth name from n1 leaves emptied entries; "n1" set again must then go to
    // the end. For count 3 the final list is n2=v2, n1=again, extra=x.
    for (int i = 1; i < count; i += 4) {
      set(Numbered("n", i), "");
    }
    set("n1", "again");
    set("extra", "x");
    set("N0", "");
    EXPECT_EQ(AttributesOf(tag), model) << count << " attributes";
    // The loop runs to count inclusive so n{count}, never set, checks that an absent name gives
    // empty; both spellings must find the same value.
    for (int i = 0; i <= count; ++i) {
      const std::string name = Numbered("n", i);
      const auto found = std::find_if(model.begin(), model.end(),
                                      [&](const auto& entry) { return entry.first == name; });
      const std::string expected = found == model.end() ? "" : found->second;
      EXPECT_EQ(tag.GetAttribute(name), expected) << name << " of " << count;
      EXPECT_EQ(tag.GetAttribute(Numbered("N", i)), expected) << name << " of " << count;
    }
  }
}

}  // namespace
