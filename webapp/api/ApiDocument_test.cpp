// The API's document (docs/api/openapi.yaml) and the table of routes the
// server registers must list the same paths and methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <utility>

#include "webapp/api/ApiRoutes.h"

namespace {

using TRoute = std::pair<std::string, std::string>;  // method, path
using TRoutes = std::set<TRoute>;

// Lowercase operation keys. A key at the operation level counts only if it is one of these, so
// "summary:" and "parameters:" are skipped. The comparison is case-sensitive, so a "GET:" key
// would not count.
const std::set<std::string> kMethods = {"get",     "put",  "post",  "delete",
                                        "options", "head", "patch", "trace"};

// The key of a block mapping line ("  /switches/{id}:" gives "/switches/{id}"),
// without quotes; empty when the line holds no key.
std::string KeyOf(const std::string& Line, size_t Indent) {
  // Indent is the index of the first non-blank character, so Key starts at the key itself.
  std::string Key = Line.substr(Indent);
  // The first colon ends the key. For a quoted key the search starts after the opening quote. For
  // example, "\"post\":" gives Colon 6 and "get: {}" gives "get".
  const size_t Colon = Key.find(':', Key.starts_with('\'') || Key.starts_with('"') ? 1 : 0);
  // A line without a colon, such as a bare continuation of a value, yields "", which matches no
  // path and no method.
  if (Colon == std::string::npos) {
    return {};
  }
  Key.resize(Colon);
  // Only a matching pair of quotes is stripped, so "'/switches'" becomes "/switches". A key with a
  // lone quote keeps it.
  if (Key.size() >= 2 && (Key.front() == '\'' || Key.front() == '"') && Key.back() == Key.front()) {
    Key = Key.substr(1, Key.size() - 2);
  }
  return Key;
}

// The routes below "paths:" of a YAML document written in block style: the
// keys one level in are the paths, the method keys one level further in
// their operations. Deeper lines, comments and the other sections are
// skipped.
TRoutes DocumentedRoutes(std::istream& Document) {
  TRoutes Routes;
  // Every top-level line sets this, so any section that follows "paths:" ends it.
  bool InPaths = false;
  // This is fixed by the first indented line inside "paths:" and is never reset. Later sections
  // with the same indent are ignored only because InPaths is false there.
  size_t PathIndent = 0;    // 0 until the first path is seen
  size_t MethodIndent = 0;  // 0 until the first key below a path is seen
  std::string Path;
  for (std::string Line; std::getline(Document, Line);) {
    // npos means an empty or all-blank line. That line is skipped like a comment.
    const size_t Indent = Line.find_first_not_of(' ');
    if (Indent == std::string::npos || Line[Indent] == '#') {
      continue;
    }
    if (Indent == 0) {
      InPaths = KeyOf(Line, 0) == "paths";
      continue;
    }
    if (!InPaths) {
      continue;
    }
    // In the third reader case this is 4, because the paths there are indented four spaces.
    if (PathIndent == 0) {
      PathIndent = Indent;
    }
    // Sets the path that the following operation lines are recorded under.
    if (Indent == PathIndent) {
      Path = KeyOf(Line, Indent);
      continue;
    }
    // A line between the top level and the path level belongs to no path.
    if (Indent < PathIndent) {
      continue;
    }
    // The first line deeper than a path fixes the operation level. In "    get:" it is 4, so "
    // operationId:" at 6 and deeper keys named like methods are ignored.
    if (MethodIndent == 0) {
      MethodIndent = Indent;
    }
    const std::string Key = KeyOf(Line, Indent);
    if (Indent == MethodIndent && kMethods.contains(Key)) {
      std::string Method = Key;
      // Upper-cased so the routes compare equal to the table's "GET", "POST", and so on.
      std::transform(Method.begin(), Method.end(), Method.begin(),
                     [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
      // The set drops repeats of a method under the same path.
      Routes.emplace(std::move(Method), Path);
    }
  }
  return Routes;
}

// Lets the tests pass document text directly.
TRoutes DocumentedRoutes(const std::string& Text) {
  std::istringstream Document(Text);
  return DocumentedRoutes(Document);
}

// A route listed twice in the table collapses into one entry here. The first test detects this by
// comparing sizes.
TRoutes TableRoutes(std::span<const TApiRoute> Table) {
  TRoutes Routes;
  for (const TApiRoute& Route : Table) {
    Routes.emplace(std::string(Route.m_Method), std::string(Route.m_Path));
  }
  return Routes;
}

// The routes of Routes that Others lacks.
TRoutes Missing(const TRoutes& Routes, const TRoutes& Others) {
  TRoutes Result;
  std::set_difference(Routes.begin(), Routes.end(), Others.begin(), Others.end(),
                      std::inserter(Result, Result.end()));
  return Result;
}

// Writes one "METHOD path" line per route in set order. An empty set gives "", so a failing
// EXPECT_EQ prints the offending routes.
std::string Describe(const TRoutes& Routes) {
  std::string Text;
  for (const auto& [Method, Path] : Routes) {
    Text += Method + " " + Path + "\n";
  }
  return Text;
}

TEST(ApiDocumentTest, DocumentsEveryRouteOfTheServerAndNoOther) {
  // NODRIX_API_DOCUMENT must be defined at compile time. The assertion stops the test when the
  // file can't be opened and prints the path it tried.
  std::ifstream Document(NODRIX_API_DOCUMENT);
  ASSERT_TRUE(Document.is_open()) << NODRIX_API_DOCUMENT;
  const TRoutes Documented = DocumentedRoutes(Document);
  const TRoutes Served = TableRoutes(kApiRoutes);
  // The sizes are equal only when no method and path pair appears twice in kApiRoutes.
  ASSERT_EQ(Served.size(), kApiRoutes.size()) << "the table lists a route twice";
  // Both directions are checked, so a route missing on either side is named by its own message.
  EXPECT_EQ(Describe(Missing(Served, Documented)), "") << "served, but not documented";
  EXPECT_EQ(Describe(Missing(Documented, Served)), "") << "documented, but not served";
}

// GET /status is on both sides and drops out of both differences. This leaves exactly one route
// per direction.
TEST(ApiDocumentTest, ComparisonNamesEachRouteOnOneSideOnly) {
  const TApiRoute Table[] = {{"GET", "/status"}, {"DELETE", "/tokens/{name}"}};
  const TRoutes Documented = DocumentedRoutes(
      "paths:\n"
      "  /status:\n"
      "    get:\n"
      "      operationId: getStatus\n"
      "  /tokens:\n"
      "    post:\n"
      "      operationId: createToken\n");
  EXPECT_EQ(Describe(Missing(TableRoutes(Table), Documented)), "DELETE /tokens/{name}\n");
  EXPECT_EQ(Describe(Missing(Documented, TableRoutes(Table))), "POST /tokens\n");
}

TEST(ApiDocumentTest, ReaderFindsThePathsAndMethodsOfTheBlockStyle) {
  // Each case pairs a document text with the routes the reader must find in it.
  const struct {
    const char* name;
    const char* text;
    TRoutes routes;
  } cases[] = {
      {"no paths section", "openapi: 3.1.0\ninfo:\n  title: x\n", {}},
      {"quoted keys, comments, blank lines and other keys of a path",
       "paths:\n"
       "  # the switches\n"
       "  '/switches':\n"
       "    summary: The switches\n"
       "    parameters: []\n"
       "\n"
       "    get:\n"
       "      description: 'a text with get: inside'\n"
       "    \"post\":\n"
       "      operationId: createSwitch\n",
       {{"GET", "/switches"}, {"POST", "/switches"}}},
      {"keys named like methods deeper in an operation",
       "paths:\n"
       "    /actions:\n"
       "        delete:\n"
       "            responses:\n"
       "                put:\n"
       "                    get: x\n",
       {{"DELETE", "/actions"}}},
      {"the sections around paths",
       "servers:\n"
       "  - url: /x\n"
       "paths:\n"
       "  /status:\n"
       "    get: {}\n"
       "components:\n"
       "  /elsewhere:\n"
       "    put: {}\n",
       {{"GET", "/status"}}},
  };
  // The case's name is printed on failure, so the failing layout can be identified.
  for (const auto& Case : cases) {
    EXPECT_EQ(DocumentedRoutes(Case.text), Case.routes) << Case.name;
  }
}

}  // namespace
