/*
 * Exercises the web server over real HTTP through the demo application, checking status codes,
 * headers, bodies and captured log lines. Most tests use the fixture's fresh TDemoServer, which
 * has its own copied docroot, fake clock and port. Tests that need other settings build their own
 * server from TDemoServer::TOptions, whose m_Configure registers actions before the server starts;
 * a bare TWebServer is used for the start-up tests. Anything that depends on time, such as idle
 * time-outs, the ETag cache or the grace of a previous token, is driven by advancing the fake
 * clock rather than by sleeping. The areas covered are routing, template rendering, error pages,
 * language choice, caching, compression, log-in and persistent tokens, action threads, long polls
 * and binding to ports.
 */
#include "webserver/WebServer.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/i18n/ResourceManager.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/json/JSON.h"
#include "foundation/logging/Logger.h"
#include "tests/support/CapturingLogHandler.h"
#include "webserver/ActionWorkers.h"
#include "webserver/HttpFilters.h"
#include "webserver/PageContext.h"
#include "webserver/PersistentSessionManager.h"
#include "webserver/RequestHandlers.h"
#include "webserver/WebServerTestSupport.h"

namespace {

using namespace std::chrono_literals;

// Substring test for bodies, cookies and log text where only part of the text is fixed, such as a
// page whose description holds the host name.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each test gets a server started with default options and one client on its port. The client
// keeps the cookies it receives between calls, so a second browser needs its own m_Demo.Client()
// or a copy of this one.
class WebServerTest : public ::testing::Test {
 protected:
  // The headers of a browser that asks for these languages ("": none).
  static THttpHeaderList AcceptLanguage(std::string_view languages) {
    THttpHeaderList headers;
    // An empty string sends no Accept-Language header at all, not an empty one, so the "" cases
    // stand for a browser that states no preference.
    if (!languages.empty()) {
      headers.emplace_back("Accept-Language", std::string(languages));
    }
    return headers;
  }
  // The language the server gives a request with these headers.
  int64_t LanguageFor(const THttpHeaderList& headers) {
    // Reads the "language" number from the status action's JSON. With the built-in resources 1
    // gives the English texts and 2 the Spanish ones, as the cases below show.
    return TJSONObject::Parse(m_Client.Get("/demo/status.do", headers).m_Body)
        ->GetValueNumber("language");
  }

  // m_Demo must stay declared before m_Client: members are initialised in declaration order, and
  // m_Client takes its port from the running demo.
  TDemoServer m_Demo;
  TTestClient m_Client = m_Demo.Client();
};

// Routing

TEST_F(WebServerTest, AJsonActionAnswersWithItsJson) {
  // A first request carries no cookie and no Accept-Language, so the status shows no session and
  // the default language 1.
  TTestReply reply = m_Client.Get("/demo/status.do");
  EXPECT_EQ(reply.m_Status, 200);
  EXPECT_EQ(reply.Header("Content-Type"), "application/json");
  EXPECT_EQ(reply.Header("Server"), "Wexmoor/3.0");
  TJSONObjectPtr json = TJSONObject::Parse(reply.m_Body);
  EXPECT_EQ(json->GetValueNumber("language"), 1);
  EXPECT_FALSE(json->GetValueBoolean("session"));
  // The description is built from the machine's host name and the port the demo actually bound, so
  // the expected text is assembled at run time.
  EXPECT_EQ(json->GetValueString("server"), "Wexmoor 3.0 at " + THttpListener::LocalHostName() +
                                                " Port " + std::to_string(m_Demo.Port()));
}

TEST_F(WebServerTest, APathPatternActionGetsItsCaptureGroups) {
  // The "42" in the reply comes from the pattern's capture group. "4x2" matches no pattern, so the
  // request falls through to the documents, where no such file exists.
  TTestReply reply = m_Client.Get("/demo/items/42");
  EXPECT_EQ(reply.m_Status, 200);
  EXPECT_EQ(TJSONObject::Parse(reply.m_Body)->GetValueString("item"), "42");
  EXPECT_EQ(m_Client.Get("/demo/items/4x2").m_Status, 404) << "no pattern matches: a document";
}

// Patterns are matched by their text's start first: whatever may begin a
// match must still reach the regular expression.
TEST(WebServerPathPatternTest, EveryPathThePatternMatchesReachesItsAction) {
  // Each pattern matches a path that differs from the pattern's own leading text. For example,
  // "^/ab*c$" matches "/ac", which lacks the "b" written after "/a", and "^/x|/y$" matches "/y"
  // through its second branch. The list also covers "x?", "{0,1}", an escaped dot, a pattern with
  // no "^" that matches in the middle of "/a/free/1", and a capture group.
  const std::pair<const char*, const char*> matches[] = {
      {"^/ab*c$", "/ac"},          {"^/qx?r$", "/qr"},   {"^/k{0,1}m$", "/m"},
      {"^/x|/y$", "/y"},           {"^/v\\.w$", "/v.w"}, {"/free/[0-9]+$", "/a/free/1"},
      {"^/lit/(\\w+)$", "/lit/z"},
  };
  TDemoServer::TOptions options;
  options.m_Configure = [&matches](TWebServer& server) {
    for (const auto& [pattern, path] : matches) {
      server.RegisterActionPath(pattern, {THttpMethod::hmGET},
                                [](TWebServer&, TPageContext& context) {
                                  context.GetResponse().SetContentText("action");
                                });
    }
    // Opens every URL without log-in, so an unmatched path would give a 404 rather than a redirect
    // to the log-in page.
    server.AllowNoAuthentication().Add("*");
  };
  TDemoServer demo(options);
  TTestClient client = demo.Client();
  for (const auto& [pattern, path] : matches) {
    TTestReply reply = client.Get(path);
    EXPECT_EQ(reply.m_Status, 200) << pattern << " " << path;
    EXPECT_EQ(reply.m_Body, "action") << pattern << " " << path;
  }
  // "/lit" lacks the segment that "(\\w+)" needs, so the pattern must not match merely because the
  // path begins with its prefix.
  EXPECT_EQ(client.Get("/lit").m_Status, 404);
}

TEST_F(WebServerTest, FolderUrlsRedirectToTheirDefaultPage) {
  // A folder that is an application context redirects to its default page, even when that page is
  // an action and not a file.
  TTestReply context = m_Client.Get("/demo/");
  EXPECT_EQ(context.m_Status, 302);
  EXPECT_EQ(context.Header("Location"), "/demo/page.do")
      << "the context's default page is an action";
  TTestReply root = m_Client.Get("/");
  EXPECT_EQ(root.m_Status, 302);
  EXPECT_EQ(root.Header("Location"), "/index.html");
  EXPECT_EQ(m_Client.Get("/static/").m_Status, 404) << "no index.html there: a normal request";
}

TEST_F(WebServerTest, AFolderRedirectSendsItsPathEncoded) {
  struct {
    const char* m_Folder;
    const char* m_Target;
  } cases[] = {{"my folder", "/static/my%20folder/"},
               {"x?y#z", "/static/x%3Fy%23z/"},
               {"100%", "/static/100%25/"}};
  for (const auto& c : cases) {
    // Each name holds a character that has a meaning in URLs: a space, "?" that would start a
    // query, "#" that would start a fragment, and "%" that would start an escape. The Location
    // must percent-encode them, so "100%" appears as "100%25". Each folder is created inside the
    // test's own docroot copy.
    const std::string folder = m_Demo.DocRoot() + "/static/" + c.m_Folder;
    std::filesystem::create_directory(folder);
    WriteFileText(folder + "/index.html", "<p>index</p>");
    TTestReply reply = m_Client.Get(c.m_Target);
    EXPECT_EQ(reply.m_Status, 302) << c.m_Folder;
    EXPECT_EQ(reply.Header("Location"), std::string(c.m_Target) + "index.html") << c.m_Folder;
    // Following the Location shows that the encoded path decodes back to the folder on disk and
    // reaches its index.html.
    EXPECT_EQ(m_Client.Get(reply.Header("Location")).m_Body, "<p>index</p>") << c.m_Folder;
  }
}

TEST_F(WebServerTest, TheRedirectFilterRunsBeforeAuthentication) {
  // There is no session here. Protected URLs such as /demo/private.do are sent to /demo/login.do,
  // so getting /demo/page.do shows the slash redirect took effect before the log-in check.
  TTestReply reply = m_Client.Get("/demo");
  EXPECT_EQ(reply.m_Status, 302);
  EXPECT_EQ(reply.Header("Location"), "/demo/page.do");
}

TEST_F(WebServerTest, AnUnknownActionInAnyCaseIsA404Page) {
  // Logging in first matters: without a session an unknown action under /demo is redirected to
  // log-in, as a later test shows. The upper-case ".DO" is still treated as an action, which the
  // action-specific 404 text confirms.
  ASSERT_TRUE(LogIn(m_Client, "demo", "demo-password"));
  TTestReply reply = m_Client.Get("/demo/nothing.DO");
  EXPECT_EQ(reply.m_Status, 404);
  EXPECT_EQ(reply.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(Contains(reply.m_Body, "<h1 id=\"code\">404 Not Found</h1>")) << reply.m_Body;
  EXPECT_TRUE(Contains(reply.m_Body,
                       "The requested server side action /demo/nothing.DO is not defined on this "
                       "server."));
  EXPECT_TRUE(Contains(reply.m_Body, "Wexmoor 3.0 at ")) << "server_description";
}

TEST_F(WebServerTest, AMethodTheActionDoesNotTakeIsA405Page) {
  EXPECT_EQ(m_Client.Get("/demo/getonly.do").m_Body, "get only");
  // An empty POST to an action registered for GET only gives 405 with the method named on the
  // page. The GET above confirms that the action exists.
  TTestReply reply = m_Client.Post("/demo/getonly.do", "", "text/plain");
  EXPECT_EQ(reply.m_Status, 405);
  EXPECT_TRUE(Contains(reply.m_Body, "405 Method not allowed"));
  EXPECT_TRUE(Contains(reply.m_Body, "HTTP method POST is not supported by this URL"));
}

// What went wrong inside is for the log: the page says only that it did.
TEST_F(WebServerTest, AnActionThatRaisesIsAGeneric500PageAndALogLine) {
  // Collects the server logger's lines for this scope. The exception's class and message must
  // appear in the log line, with any markup kept as is, while the page below carries neither.
  TScopedCapture capture(m_Demo.Server().GetLogger());
  TTestReply reply = m_Client.Get("/demo/fail.do");
  EXPECT_EQ(reply.m_Status, 500);
  EXPECT_TRUE(Contains(reply.m_Body,
                       "The server encountered an internal error or misconfiguration and was "
                       "unable to complete your request."));
  EXPECT_TRUE(Contains(reply.m_Body,
                       "More information about this error may be available in the server error "
                       "log."));
  EXPECT_FALSE(Contains(reply.m_Body, "Demo failure")) << reply.m_Body;
  EXPECT_FALSE(Contains(reply.m_Body, "EInvalidOperation")) << reply.m_Body;
  EXPECT_TRUE(capture.Contains(
      "Error processing request for action [/demo/fail.do]: EInvalidOperation - Demo failure <b>"));
}

TEST_F(WebServerTest, AMissingDocumentIsA404Page) {
  TTestReply reply = m_Client.Get("/static/none.css");
  EXPECT_EQ(reply.m_Status, 404);
  EXPECT_TRUE(
      Contains(reply.m_Body, "The requested URL /static/none.css was not found on this server."));
}

TEST_F(WebServerTest, WithoutAnErrorTemplateTheErrorPageIsTheMessage) {
  // The error page is normally the docroot's internal/error.html. Without it the body is only the
  // status reason, and because each fixture copies the docroot, deleting the file affects no other
  // test.
  std::filesystem::remove(m_Demo.DocRoot() + "/internal/error.html");
  TTestReply reply = m_Client.Get("/static/none.css");
  EXPECT_EQ(reply.m_Status, 404);
  EXPECT_EQ(reply.m_Body, "Not Found");
}

// Pages and tags

TEST_F(WebServerTest, APageReachedThroughAnActionIsRendered) {
  // Checks the order of the groups and what is left out of the rendered page: template comments,
  // nsp: tags, the hidden-groups text and the role panels that are empty without a session. A
  // rendered page carries no ETag. The hide=1 parameter switches the page to the "groups hidden"
  // text.
  TTestReply reply = m_Client.Get("/demo/page.do");
  EXPECT_EQ(reply.m_Status, 200);
  EXPECT_EQ(reply.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(Contains(reply.m_Body, "<li>Red: [Ann] [Bob]</li>")) << reply.m_Body;
  EXPECT_TRUE(Contains(reply.m_Body, "<li>Green:</li>"));
  EXPECT_TRUE(Contains(reply.m_Body, "<li>Blue: [Cid]</li>"));
  EXPECT_LT(reply.m_Body.find("Red:"), reply.m_Body.find("Blue:"));
  EXPECT_FALSE(Contains(reply.m_Body, "<%--")) << "comments are removed";
  EXPECT_FALSE(Contains(reply.m_Body, "nsp:"));
  EXPECT_FALSE(Contains(reply.m_Body, "groups hidden"));
  EXPECT_FALSE(Contains(reply.m_Body, "signed in")) << "no session: role panels are empty";
  EXPECT_EQ(reply.Header("ETag"), "") << "a rendered page has no ETag";
  EXPECT_TRUE(Contains(m_Client.Get("/demo/page.do?hide=1").m_Body, "groups hidden"));
}

TEST_F(WebServerTest, ValuesFromTheRequestAreEscapedOnThePage) {
  // The name parameter decodes to a script element. The page must show it with "<" and ">"
  // escaped, both in the text and inside the input's value attribute.
  TTestReply reply = m_Client.Get("/demo/page.do?name=%3Cscript%3Ealert(1)%3C%2Fscript%3E");
  EXPECT_TRUE(Contains(reply.m_Body, "Hello &lt;script&gt;alert(1)&lt;/script&gt;"))
      << reply.m_Body;
  EXPECT_FALSE(Contains(reply.m_Body, "<script>"));
  EXPECT_TRUE(Contains(reply.m_Body, "value=\"&lt;script&gt;alert(1)&lt;/script&gt;\""))
      << "the input shows the submitted value, escaped";
}

TEST_F(WebServerTest, ABrokenTemplateIsThe500PageNeverAPartialPage) {
  // The reply is all or nothing. Text the template yielded before the parse error, checked as
  // "<p>before</p>", must not reach the client, and the parse detail goes only to the log.
  TScopedCapture capture(m_Demo.Server().GetLogger());
  TTestReply reply = m_Client.Get("/demo/broken.do");
  EXPECT_EQ(reply.m_Status, 500);
  EXPECT_TRUE(capture.Contains(
      "Error rendering page [/demo/broken.do]: EHtmlParseException - Tag parse error: unended tag"))
      << "logged like a failed action";
  EXPECT_FALSE(Contains(reply.m_Body, "Tag parse error")) << "the detail is for the log only";
  EXPECT_TRUE(Contains(reply.m_Body, "unable to complete your request."));
  EXPECT_FALSE(Contains(reply.m_Body, "<p>before</p>"));
}

// What an action writes itself may hold request values: only documents it
// forwards to, and answers it asks for, are templates.
TEST(WebServerTagRuleTest, OnlyForwardedOrForcedAnswersAreRendered) {
  // Builds an action that sets the request parameter x and writes HTML containing a getProperty
  // tag for it. The flag decides whether m_ForceTagHandler asks for the answer to be rendered.
  // Only the forced variants should come back with "value of x"; the plain one comes back
  // literally.
  auto textAction = [](bool force) {
    return [force](TWebServer&, TPageContext& context) {
      context.GetRequest().SetParameter("x", "value of x");
      context.GetResponse().SetContentType("text/html");
      context.GetResponse().SetContentText("<p><nsp:getProperty value=\"x\"/></p>");
      context.GetResponse().m_ForceTagHandler = force;
    };
  };
  // TOptions is filled in member order: an empty sessions file (sessions kept in memory) and the
  // configure step; m_Resources stays null, so the built-in texts apply. The path action checks
  // that m_ForceTagHandler is honoured for pattern actions as well as for event actions.
  TDemoServer demo({"", [&](TWebServer& server) {
                      TWebApplicationContext& test = *server.GetAppContext("test");
                      server.RegisterActionEvent(test, "written", textAction(false));
                      server.RegisterActionEvent(test, "forced", textAction(true));
                      server.RegisterActionPath("^/test/path/forced$", {THttpMethod::hmGET},
                                                textAction(true));
                    }});
  TTestClient client = demo.Client();
  EXPECT_EQ(client.Get("/test/written.do").m_Body, "<p><nsp:getProperty value=\"x\"/></p>");
  EXPECT_EQ(client.Get("/test/forced.do").m_Body, "<p>value of x</p>");
  EXPECT_EQ(client.Get("/test/path/forced").m_Body, "<p>value of x</p>");

  // A tag sent as a parameter to the echo action comes back as JSON text, inside the decoded
  // value, even though the client says it accepts HTML. The text/plain type shows the answer was
  // not treated as a page.
  TTestReply echo =
      client.Get("/demo/echo.do?a=%3Cnsp:panel%20enabled=%22x%22%3E", {{"Accept", "text/html"}});
  EXPECT_EQ(echo.m_Status, 200) << echo.m_Body;
  EXPECT_EQ(echo.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(TJSONObject::Parse(echo.m_Body)->GetValueString("a"), "<nsp:panel enabled=\"x\">");
}

TEST_F(WebServerTest, StaticDocumentsAreSentAsTheyAre) {
  // A file without tags is sent byte for byte. Its content type, like those checked below, follows
  // the file extension.
  WriteFileText(m_Demo.DocRoot() + "/static/plain.html", "<p>plain</p>");
  TTestReply reply = m_Client.Get("/static/plain.html");
  EXPECT_EQ(reply.m_Body, "<p>plain</p>");
  EXPECT_EQ(reply.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(m_Client.Get("/static/app.js").Header("Content-Type"),
            "text/javascript; charset=utf-8");
  EXPECT_EQ(m_Client.Get("/static/logo.png").Header("Content-Type"), "image/png");
  // The length is given explicitly because the bytes include NULs, which would cut a plain C
  // string short. The type still comes from the ".ico" extension.
  WriteFileText(m_Demo.DocRoot() + "/static/icon.ico", std::string("\0\0\1\0", 4));
  EXPECT_EQ(m_Client.Get("/static/icon.ico").Header("Content-Type"), "image/x-icon");
}

// A template's source is the server's own: asked for directly it is neither
// rendered nor shown.
TEST_F(WebServerTest, TemplatesAreNotServedDirectly) {
  // One text holds a tag and the other a template comment. Written as .html or .js, each must be
  // refused with a 404 whose body leaks neither the tag nor the comment, while the same kind of
  // text in a .png is served.
  const std::string templates[] = {"<p><nsp:getProperty value=\"x\"/></p>",
                                   "<p>a <%-- note --%> b</p>"};
  for (const char* file : {"/static/raw.html", "/static/raw.js"}) {
    for (const std::string& text : templates) {
      WriteFileText(m_Demo.DocRoot() + file, text);
      TTestReply reply = m_Client.Get(file);
      EXPECT_EQ(reply.m_Status, 404) << file << " " << text;
      EXPECT_FALSE(Contains(reply.m_Body, "nsp:")) << reply.m_Body;
      EXPECT_FALSE(Contains(reply.m_Body, "note")) << reply.m_Body;
    }
  }
  WriteFileText(m_Demo.DocRoot() + "/static/raw.png", "<nsp:getProperty value=\"x\"/>");
  EXPECT_EQ(m_Client.Get("/static/raw.png").m_Status, 200) << "no template type";
}

// The cases are: Spanish first gives 2; French, which these resources lack, falls to the listed
// English (1); "de" is unknown and falls to the default 1; and no header at all also gives the
// default 1. Each case checks the status language and also a text on the rendered page.
TEST_F(WebServerTest, TheLanguageComesFromAcceptLanguage) {
  struct {
    const char* m_Header;
    int m_Language;
    const char* m_Previous;
  } cases[] = {{"es-ES,es;q=0.9,en;q=0.8", 2, "Anterior"},
               {"fr-FR, en-GB;q=0.5", 1, "Previous"},
               {"de", 1, "Previous"},
               {"", 1, "Previous"}};
  for (const auto& c : cases) {
    const THttpHeaderList headers = AcceptLanguage(c.m_Header);
    EXPECT_EQ(LanguageFor(headers), c.m_Language) << c.m_Header;
    EXPECT_TRUE(Contains(m_Client.Get("/demo/page.do", headers).m_Body,
                         std::string("<p id=\"prev\">") + c.m_Previous))
        << c.m_Header;
  }
}

// The languages a browser may ask for and the texts of the pages are those
// of the resources the server was given.
TEST(WebServerResourcesTest, LanguagesAndTextsComeFromTheResourcesGiven) {
  // The table lists German first (language 1) and English second (2), with their codes in the
  // "code" row and one text, "w.prev". With auto-detection on and 1 as the default: "en-GB" gives
  // 2 and "Back"; "de-AT" is matched by its "de" part and gives 1; and "es-ES", which this table
  // does not hold, falls to the default 1.
  const TResourceManager resources(TResourceTable{
      {"Deutsch", "English"}, {{"code", {"de", "en"}}, {"w.prev", {"Vorige", "Back"}}}});
  TDemoServer::TOptions options;
  options.m_Resources = &resources;
  TDemoServer demo(options);
  TTestClient client = demo.Client();
  demo.Server().SetLanguage(1, true);
  struct {
    const char* m_Header;
    int m_Language;
    const char* m_Previous;
  } cases[] = {{"en-GB,de;q=0.5", 2, "Back"}, {"de-AT", 1, "Vorige"}, {"es-ES", 1, "Vorige"}};
  for (const auto& c : cases) {
    THttpHeaderList headers{{"Accept-Language", c.m_Header}};
    EXPECT_EQ(TJSONObject::Parse(client.Get("/demo/status.do", headers).m_Body)
                  ->GetValueNumber("language"),
              c.m_Language)
        << c.m_Header;
    EXPECT_TRUE(Contains(client.Get("/demo/page.do", headers).m_Body,
                         std::string("<p id=\"prev\">") + c.m_Previous))
        << c.m_Header;
  }
}

// The language may be fixed for every request, or left to each browser,
// while the server runs.
TEST_F(WebServerTest, TheLanguageChoiceChangesWhileTheServerRuns) {
  // With auto-detection off, the default applies whatever the browser asks for. With it on, the
  // browser's known language wins, and an unknown one such as "fr", or no header, falls back to
  // the default. The getters must report each new choice at once.
  struct {
    int m_Default;
    bool m_AutoDetect;
    const char* m_Header;
    int m_Language;
  } cases[] = {{2, false, "en-US,en;q=0.9", 2},
               {1, false, "es-ES,es;q=0.9", 1},
               {1, true, "es-ES,es;q=0.9", 2},
               {2, true, "fr", 2},
               {1, true, "", 1},
               {2, false, "", 2}};
  for (const auto& c : cases) {
    m_Demo.Server().SetLanguage(c.m_Default, c.m_AutoDetect);
    EXPECT_EQ(m_Demo.Server().GetDefaultLanguage(), c.m_Default);
    EXPECT_EQ(m_Demo.Server().GetAutoDetectLanguage(), c.m_AutoDetect);
    EXPECT_EQ(LanguageFor(AcceptLanguage(c.m_Header)), c.m_Language)
        << c.m_Default << (c.m_AutoDetect ? " or the browser's, " : " always, ") << c.m_Header;
  }
}

// Changes of the language while requests are served (ThreadSanitizer also
// watches the server's fields): each request sees one whole choice.
TEST_F(WebServerTest, TheLanguageChangesSafelyWhileRequestsRun) {
  // Both choices give an English browser English pages: Spanish by default
  // but each browser's own, or English for all. Only a request that saw the
  // default of one and the auto-detection of the other (Spanish, not
  // detected) would get Spanish.
  std::atomic<bool> done{false};
  // Alternates between the pair (2, on) and the pair (1, off) until the 40 requests below finish.
  // join waits for the thread to stop before the fixture, and with it the server, is destroyed.
  std::thread chooser([&] {
    for (int i = 0; !done; ++i) {
      m_Demo.Server().SetLanguage(i % 2 == 0 ? 2 : 1, i % 2 == 0);
      std::this_thread::yield();
    }
  });
  const THttpHeaderList english = AcceptLanguage("en-US");
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(LanguageFor(english), 1);
  }
  done = true;
  chooser.join();
}

TEST(WebServerAliasTest, AliasesReplaceUrlPrefixes) {
  // Aliases are added in this order: /styles/ becomes /old/, which then becomes /static/. So
  // "/styles/site.css" turns into "/old/site.css" and then into "/static/site.css". A path with no
  // matching prefix is returned unchanged.
  TDemoServer demo({"", [](TWebServer& server) {
                      server.AddAlias("/styles/", "/old/");
                      server.AddAlias("/old/", "/static/");
                    }});
  TTestClient client = demo.Client();
  TTestReply reply = client.Get("/old/site.css");
  EXPECT_EQ(reply.m_Status, 200);
  EXPECT_EQ(reply.m_Body, ReadFileText(demo.DocRoot() + "/static/site.css"));
  EXPECT_EQ(client.Get("/styles/site.css").m_Status, 200)
      << "every matching alias applies in turn, in the order added";
  TTestReply missing = client.Get("/old/none.css");
  EXPECT_EQ(missing.m_Status, 404);
  EXPECT_TRUE(Contains(missing.m_Body, "The requested URL /old/none.css was not found"))
      << "the page names the URL before the alias";
  EXPECT_EQ(demo.Server().ResourceHandler().ApplyAliases("/other/x"), "/other/x");
}

// Static files: ETags, caching headers, compression

TEST_F(WebServerTest, AnUnchangedFileIsA304WithoutBody) {
  // The ETag comes back quoted. Sending it again in If-None-Match gives 304 with an empty body and
  // Content-Length 0, while a different tag gives the full 200.
  TTestReply first = m_Client.Get("/static/site.css");
  ASSERT_EQ(first.m_Status, 200);
  const std::string etag = first.Header("ETag");
  ASSERT_GE(etag.size(), 8u);
  EXPECT_EQ(etag.front(), '"');
  TTestReply again = m_Client.Get("/static/site.css", {{"If-None-Match", etag}});
  EXPECT_EQ(again.m_Status, 304);
  EXPECT_EQ(again.m_Body, "");
  EXPECT_EQ(again.Header("Content-Length"), "0");
  EXPECT_EQ(m_Client.Get("/static/site.css", {{"If-None-Match", "\"other\""}}).m_Status, 200);
}

TEST_F(WebServerTest, MaxAgeZeroRecomputesTheETag) {
  // The server keeps a file's ETag for 120 seconds, so the rewrite just after it still answers
  // 304. The request header "Cache-Control: max-age=0" makes the server recompute the tag from the
  // new content.
  const std::string etag = m_Client.Get("/static/site.css").Header("ETag");
  WriteFileText(m_Demo.DocRoot() + "/static/site.css", "body { color: green; }");
  EXPECT_EQ(m_Client.Get("/static/site.css", {{"If-None-Match", etag}}).m_Status, 304)
      << "within 120 seconds the cached ETag stands";
  TTestReply refreshed =
      m_Client.Get("/static/site.css", {{"If-None-Match", etag}, {"Cache-Control", "max-age=0"}});
  EXPECT_EQ(refreshed.m_Status, 200);
  EXPECT_EQ(refreshed.m_Body, "body { color: green; }");
  EXPECT_NE(refreshed.Header("ETag"), etag);
}

TEST_F(WebServerTest, CachedETagsExpireAfter120Seconds) {
  // After 121 seconds on the fake clock the cached tag has expired. The recomputed tag reflects
  // the rewritten file, so the old one no longer matches and the reply is 200.
  const std::string etag = m_Client.Get("/static/site.css").Header("ETag");
  WriteFileText(m_Demo.DocRoot() + "/static/site.css", "body { color: blue; }");
  m_Demo.Clock().AdvanceSeconds(121);
  EXPECT_EQ(m_Client.Get("/static/site.css", {{"If-None-Match", etag}}).m_Status, 200);
}

TEST_F(WebServerTest, CacheControlByFileTypeAndMethod) {
  // Style sheets and images may be cached for 86400 seconds. An action answer and index.html carry
  // no Cache-Control at all, while the answer to a POST carries "no-cache".
  EXPECT_EQ(m_Client.Get("/static/logo.png").Header("Cache-Control"), "max-age=86400");
  EXPECT_EQ(m_Client.Get("/static/site.css").Header("Cache-Control"), "max-age=86400");
  EXPECT_EQ(m_Client.Get("/demo/status.do").Header("Cache-Control"), "");
  EXPECT_EQ(m_Client.Get("/index.html").Header("Cache-Control"), "");
  EXPECT_EQ(m_Client.Post("/demo/echo.do", "a=1", "application/x-www-form-urlencoded")
                .Header("Cache-Control"),
            "no-cache");
}

// The test action's body is exactly `size` letters, so 129 bytes is the smallest body that gets
// compressed and 128 the largest that does not. Content-Length must count the compressed bytes,
// and Vary is set because the answer depends on Accept-Encoding.
TEST_F(WebServerTest, BodiesAbove128BytesAreDeflatedForClientsThatAcceptIt) {
  const THttpHeaderList deflate = {{"Accept-Encoding", "gzip, deflate"}};
  TTestReply large = m_Client.Get("/test/text.do?size=129", deflate);
  EXPECT_EQ(large.Header("Content-Encoding"), "deflate");
  EXPECT_EQ(InflateZlib(large.m_Body), std::string(129, 'a'));
  EXPECT_EQ(large.Header("Vary"), "Accept-Encoding");
  EXPECT_EQ(large.Header("Content-Length"), std::to_string(large.m_Body.size()));

  TTestReply small = m_Client.Get("/test/text.do?size=128", deflate);
  EXPECT_EQ(small.Header("Content-Encoding"), "");
  EXPECT_EQ(small.m_Body, std::string(128, 'a'));
}

// Three clients refuse deflate: one that does not name it, one that gives it q=0, and one that
// excludes it with "*;q=0". The Vary header is still sent to them. The skip action is exempt. An
// image/png body of 500 bytes is left alone just as the PNG file is, which shows the choice
// follows the content type and not the URL. A style sheet of this docroot is compressed.
TEST_F(WebServerTest, CompressionIsSkippedWhereItMustNotApply) {
  const THttpHeaderList deflate = {{"Accept-Encoding", "deflate"}};
  EXPECT_EQ(m_Client.Get("/test/text.do?size=500").Header("Content-Encoding"), "")
      << "the client does not accept deflate";
  for (const char* refusing : {"gzip, br", "deflate;q=0", "gzip, *;q=0"}) {
    TTestReply plain = m_Client.Get("/test/text.do?size=500", {{"Accept-Encoding", refusing}});
    EXPECT_EQ(plain.Header("Content-Encoding"), "") << refusing;
    EXPECT_EQ(plain.Header("Vary"), "Accept-Encoding") << "the answer depends on it: " << refusing;
  }
  EXPECT_EQ(m_Client.Get("/test/skip.do?size=500", deflate).Header("Content-Encoding"), "");
  TTestReply png = m_Client.Get("/static/logo.png", deflate);
  EXPECT_EQ(png.Header("Content-Encoding"), "");
  EXPECT_GT(png.m_Body.size(), 128u);
  EXPECT_EQ(
      m_Client.Get("/test/text.do?size=500&type=image/png", deflate).Header("Content-Encoding"),
      "");
  EXPECT_EQ(m_Client.Get("/static/site.css", deflate).Header("Content-Encoding"), "deflate");
}

TEST_F(WebServerTest, HeadGivesTheHeadersOnly) {
  // A HEAD request gives the GET headers, including the ETag, with no body.
  TTestReply reply = m_Client.Send("HEAD", "/static/site.css", "", {});
  EXPECT_EQ(reply.m_Status, 200);
  EXPECT_EQ(reply.m_Body, "");
  EXPECT_FALSE(reply.Header("ETag").empty());
}

TEST_F(WebServerTest, DocumentsAreServedOnlyAsNamedAndOnlyToRead) {
  // The script text in a file of unknown type must be served as application/octet-stream, with
  // nosniff, so that a browser does not treat it as HTML. A trailing slash, space or tab after the
  // file name gives 404, because only the exact name is served. PUT, DELETE and PATCH give 405
  // with an Allow header, while POST reads the document like GET.
  WriteFileText(m_Demo.DocRoot() + "/static/data.xyz", "<script>alert(1)</script>");
  struct {
    const char* m_Method;
    const char* m_Target;
    long m_Status;
    const char* m_ContentType;  // nullptr: not looked at
  } cases[] = {
      {"GET", "/index.html", 200, "text/html; charset=utf-8"},
      {"GET", "/static/site.css/", 404, nullptr},
      {"GET", "/static/site.css%20", 404, nullptr},
      {"GET", "/static/site.css%09", 404, nullptr},
      {"GET", "/static/data.xyz", 200, "application/octet-stream"},
      {"PUT", "/index.html", 405, nullptr},
      {"DELETE", "/static/site.css", 405, nullptr},
      {"PATCH", "/static/site.css", 405, nullptr},
      {"POST", "/index.html", 200, nullptr},
  };
  for (const auto& c : cases) {
    TTestReply reply = m_Client.Send(c.m_Method, c.m_Target, "", {});
    EXPECT_EQ(reply.m_Status, c.m_Status) << c.m_Method << " " << c.m_Target;
    if (c.m_ContentType != nullptr) {
      EXPECT_EQ(reply.Header("Content-Type"), c.m_ContentType) << c.m_Target;
    }
    if (c.m_Status == 405) {
      EXPECT_EQ(reply.Header("Allow"), "GET, HEAD, POST") << c.m_Method << " " << c.m_Target;
    }
    EXPECT_EQ(reply.Header("X-Content-Type-Options"), "nosniff") << c.m_Method << " " << c.m_Target;
    EXPECT_EQ(reply.Header("Accept-Ranges"), "") << "byte ranges are not served";
  }
}

// Authentication, sessions, persistent log-in

TEST_F(WebServerTest, WithoutASessionProtectedUrlsRedirectToTheLogInPage) {
  // The unknown action is redirected too, which shows the session check comes before routing. The
  // style sheet under /private is exempt from log-in, so its absence shows as a 404 rather than as
  // a redirect.
  for (const char* path : {"/demo/private.do", "/private/secret.html", "/demo/nothing.do"}) {
    TTestReply reply = m_Client.Get(path);
    EXPECT_EQ(reply.m_Status, 302) << path;
    EXPECT_EQ(reply.Header("Location"), "/demo/login.do") << path;
  }
  EXPECT_EQ(m_Client.Get("/demo/login.do").m_Status, 200) << "the log-in page itself";
  EXPECT_EQ(m_Client.Get("/private/style.css").m_Status, 404) << "style sheets need no log-in";
}

TEST_F(WebServerTest, LogInOpensThePrivateAreaWithTheUsersRoles) {
  // A wrong password gives the log-in page again with 200 and a message, not a redirect.
  TTestReply failed = m_Client.Post("/demo/login.do", "username=demo&password=wrong",
                                    "application/x-www-form-urlencoded");
  EXPECT_EQ(failed.m_Status, 200);
  EXPECT_TRUE(Contains(failed.m_Body, "Unknown user or wrong password"));

  ASSERT_TRUE(LogIn(m_Client, "demo", "demo-password"));
  TTestReply page = m_Client.Get("/demo/private.do");
  EXPECT_EQ(page.m_Status, 200);
  EXPECT_TRUE(Contains(page.m_Body, "user level"));
  EXPECT_TRUE(Contains(page.m_Body, "not an administrator"));
  EXPECT_FALSE(Contains(page.m_Body, "<p id=\"admin\">"));
  EXPECT_EQ(m_Client.Get("/private/secret.html").m_Body,
            "<html><body>private document</body></html>\n");

  // A second client has its own cookie jar, so the administrator's session stays apart from the
  // first user's.
  TTestClient admin = m_Demo.Client();
  ASSERT_TRUE(LogIn(admin, "admin", "admin-password"));
  TTestReply adminPage = admin.Get("/demo/private.do");
  EXPECT_TRUE(Contains(adminPage.m_Body, "<p id=\"admin\">administrator</p>"));
  EXPECT_FALSE(Contains(adminPage.m_Body, "not an administrator"));
}

TEST_F(WebServerTest, CookiesAreHttpOnlyAndSameSiteLax) {
  // With rememberme=true the log-in sets exactly two cookies, and both must carry each attribute.
  TTestReply reply =
      m_Client.Post("/demo/login.do", "username=demo&password=demo-password&rememberme=true",
                    "application/x-www-form-urlencoded");
  std::vector<std::string> cookies = reply.HeaderValues("Set-Cookie");
  ASSERT_EQ(cookies.size(), 2u) << "the session id and the persistent log-in";
  for (const std::string& cookie : cookies) {
    EXPECT_TRUE(Contains(cookie, "; HttpOnly")) << cookie;
    EXPECT_TRUE(Contains(cookie, "SameSite=Lax")) << cookie;
  }
}

TEST_F(WebServerTest, LogOffEndsTheSessionAndRemovesThePersistentCookie) {
  ASSERT_TRUE(LogIn(m_Client, "demo", "demo-password"));
  // Log-off redirects to the relative "login.do". It also sends an empty DemoSID cookie with an
  // expiry, which makes the browser drop it.
  TTestReply reply = m_Client.Get("/demo/logoff.do");
  EXPECT_EQ(reply.m_Status, 302);
  EXPECT_EQ(reply.Header("Location"), "login.do");
  std::string removal = reply.SetCookie("DemoSID");
  EXPECT_TRUE(Contains(removal, "DemoSID=; expires=")) << "sent even without a persistent log-in";
  EXPECT_EQ(m_Client.Get("/demo/private.do").m_Status, 302);
}

TEST_F(WebServerTest, ASessionEndsAfterTheIdleTimeOut) {
  // Each request made within the idle time starts it again, so two gaps of 59 seconds keep the
  // session alive while a gap of 61 seconds ends it. The count check shows the expired session is
  // removed from the session list, not only refused.
  ASSERT_TRUE(LogIn(m_Client, "demo", "demo-password"));
  m_Demo.Clock().AdvanceSeconds(59);
  EXPECT_EQ(m_Client.Get("/demo/private.do").m_Status, 200);
  m_Demo.Clock().AdvanceSeconds(59);
  EXPECT_EQ(m_Client.Get("/demo/private.do").m_Status, 200)
      << "each request starts the idle time again";
  m_Demo.Clock().AdvanceSeconds(61);
  EXPECT_EQ(m_Client.Get("/demo/private.do").m_Status, 302);
  EXPECT_EQ(m_Demo.Server().Sessions().Count(), 0) << "the expired session's wrapper is gone";
}

TEST_F(WebServerTest, APersistentLogInRestoresWithANewTokenOnlyOnce) {
  ASSERT_TRUE(LogIn(m_Client, "demo", "demo-password", true));
  // The returning client holds only the persistent DemoSID. Restoring the log-in must fetch the
  // user again, as the "user level" text shows, and replace the token.
  const std::string token = m_Client.Cookies().at("DemoSID");

  TTestClient returning = m_Demo.Client();  // a new visit: no session cookie
  returning.SetCookie("DemoSID", token);
  TTestReply restored = returning.Get("/demo/private.do");
  EXPECT_EQ(restored.m_Status, 200);
  EXPECT_TRUE(Contains(restored.m_Body, "user level")) << "the user was fetched for the session";
  const std::string renewed = returning.Cookies().at("DemoSID");
  EXPECT_NE(renewed, token);
  EXPECT_EQ(renewed.size(), 44u);

  // Once more than the grace time has passed, a client holding only the first token is refused,
  // while the renewed token still logs in.
  m_Demo.Clock().AdvanceSeconds(TPersistentSessionManager::kPreviousTokenGraceSeconds + 1);
  TTestClient thief = m_Demo.Client();
  thief.SetCookie("DemoSID", token);
  EXPECT_EQ(thief.Get("/demo/private.do").m_Status, 302) << "the old token no longer works";

  TTestClient later = m_Demo.Client();
  later.SetCookie("DemoSID", renewed);
  EXPECT_EQ(later.Get("/demo/private.do").m_Status, 200);
}

TEST_F(WebServerTest, APersistentLogInRestoredOnADeeperUrlStillWorksOnTheWholeSite) {
  // EndBrowserSession drops the session cookie and keeps the persistent one, as a closed browser
  // would. The restore happens on a document two levels down, and the renewed cookie must replace
  // the old one rather than sit beside it under another path, so the count stays at 1.
  std::filesystem::create_directory(m_Demo.DocRoot() + "/demo/notes");
  WriteFileText(m_Demo.DocRoot() + "/demo/notes/today.html", "<p>notes</p>");
  ASSERT_TRUE(LogIn(m_Client, "demo", "demo-password", true));

  m_Client.EndBrowserSession();
  EXPECT_EQ(m_Client.Get("/demo/notes/today.html").m_Status, 200) << "restored there";
  EXPECT_EQ(m_Client.CookieCount("DemoSID"), 1)
      << "the renewed token replaces the old one: " << m_Client.CookieHeaderFor("/demo/");

  m_Client.EndBrowserSession();
  EXPECT_EQ(m_Client.Get("/demo/private.do").m_Status, 200) << "restored again in the context";

  m_Client.Get("/demo/logoff.do");
  EXPECT_EQ(m_Client.CookieCount("DemoSID"), 0) << "log-off removes the cookie the browser holds";
}

// A browser that comes back asks for a page and its style sheets at once,
// all with the same token.
TEST_F(WebServerTest, FilesThatNeedNoLogInLeaveThePersistentLogInAlone) {
  ASSERT_TRUE(LogIn(m_Client, "demo", "demo-password", true));
  m_Client.EndBrowserSession();
  // The copy takes the client's cookies as they are now. The style sheet needs no log-in, so it
  // must neither use nor renew the token, which leaves the token valid for the page that follows.
  TTestClient styleSheet = m_Client;
  TTestReply style = styleSheet.Get("/static/site.css");
  EXPECT_EQ(style.m_Status, 200);
  EXPECT_EQ(style.SetCookie("DemoSID"), "") << "no restore, so no new token";
  EXPECT_EQ(m_Client.Get("/demo/private.do").m_Status, 200) << "the page restores the log-in";
}

TEST_F(WebServerTest, ThePreviousTokenRestoresForAMomentWithoutANewToken) {
  ASSERT_TRUE(LogIn(m_Client, "demo", "demo-password", true));
  m_Client.EndBrowserSession();
  // Both copies keep the token from before m_Client's restore renews it. The copy named parallel
  // is still let in exactly at the grace limit, and afterGrace is refused one second later.
  TTestClient parallel = m_Client;
  TTestClient afterGrace = m_Client;
  ASSERT_EQ(m_Client.Get("/demo/private.do").m_Status, 200);

  m_Demo.Clock().AdvanceSeconds(TPersistentSessionManager::kPreviousTokenGraceSeconds);
  TTestReply late = parallel.Get("/demo/private.do");
  EXPECT_EQ(late.m_Status, 200) << "sent together with the request that renewed the token";
  EXPECT_EQ(late.SetCookie("DemoSID"), "") << "the renewed token stays the only one";

  m_Demo.Clock().AdvanceSeconds(1);
  EXPECT_EQ(afterGrace.Get("/demo/private.do").m_Status, 302);

  m_Client.EndBrowserSession();
  TTestClient clockSetBack = m_Client;
  ASSERT_EQ(m_Client.Get("/demo/private.do").m_Status, 200);
  // AdvanceSeconds also takes negative values, which move the fake clock back by an hour.
  m_Demo.Clock().AdvanceSeconds(-3600);
  EXPECT_EQ(clockSetBack.Get("/demo/private.do").m_Status, 302)
      << "a clock set back does not stretch the grace";
}

TEST_F(WebServerTest, ManyRequestsOfAReturningBrowserAtOnceAllKeepTheLogIn) {
  ASSERT_TRUE(LogIn(m_Client, "demo", "demo-password", true));
  m_Client.EndBrowserSession();
  // Each of the eight requests runs on its own thread with its own copy of the client, so no two
  // threads share one cookie jar. The futures are all collected before the function returns, so
  // capturing `browser` by reference outlasts every request. The first round carries only the
  // persistent token; the second round follows a fresh LogIn and carries one session.
  auto allAtOnce = [](const TTestClient& browser) {
    std::vector<std::future<TTestReply>> replies;
    for (int i = 0; i < 8; ++i) {
      replies.push_back(std::async(std::launch::async, [&browser] {
        TTestClient copy = browser;  // each request from the same cookies
        return copy.Get("/demo/private.do");
      }));
    }
    int loggedIn = 0;
    for (auto& reply : replies) {
      TTestReply answer = reply.get();
      loggedIn += answer.m_Status == 200 && Contains(answer.m_Body, "user level") ? 1 : 0;
    }
    return loggedIn;
  };
  EXPECT_EQ(allAtOnce(m_Client), 8) << "with the persistent token only";
  ASSERT_TRUE(LogIn(m_Client, "demo", "demo-password"));
  EXPECT_EQ(allAtOnce(m_Client), 8) << "with one session";
}

TEST_F(WebServerTest, LogOffWithEitherTokenEndsBoth) {
  // Both orders are tried. previous keeps the token from before the restore and browser holds the
  // renewed one, and both drop their session cookies, so each is left with only its persistent
  // token. Logging off with either token must end what the other one opens.
  for (bool withRenewedToken : {true, false}) {
    TTestClient browser = m_Demo.Client();
    ASSERT_TRUE(LogIn(browser, "demo", "demo-password", true));
    browser.EndBrowserSession();
    TTestClient previous = browser;
    ASSERT_EQ(browser.Get("/demo/private.do").m_Status, 200);
    browser.EndBrowserSession();
    TTestClient& leaving = withRenewedToken ? browser : previous;
    TTestClient& staying = withRenewedToken ? previous : browser;
    leaving.Get("/demo/logoff.do");
    EXPECT_EQ(staying.Get("/demo/private.do").m_Status, 302)
        << (withRenewedToken ? "log-off with the renewed token" : "log-off with the previous one");
  }
}

TEST_F(WebServerTest, AddingAFilterWhileTheServerRunsIsRefused) {
  // Filters can only be added before Start; the fixture's server is already running. FAIL fires if
  // no exception is raised, and the catch checks the exact message.
  try {
    m_Demo.Server().RequestFilters().AddFilter(std::make_unique<TGlobalRedirectHttpFilter>());
    FAIL() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Adding filter while server is active");
  }
}

TEST_F(WebServerTest, WaitingLongPollsDoNotHoldUpOtherRequests) {
  // Each poll runs on its own thread with its own client and asks to wait up to 50 seconds. The
  // loop waits at most 3000 × 10 ms (30 s) for the demo to count all 20 as waiting. After that, an
  // action and a file must still be answered within 10 s. ReleasePolls reports how many polls it
  // woke, and each poll must then answer "released".
  constexpr int kPolls = 20;
  std::vector<std::future<TTestReply>> polls;
  for (int i = 0; i < kPolls; ++i) {
    polls.push_back(std::async(std::launch::async,
                               [this] { return m_Demo.Client().Get("/demo/poll.do?ms=50000"); }));
  }
  for (int i = 0; i < 3000 && m_Demo.Application().WaitingPolls() < kPolls; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(m_Demo.Application().WaitingPolls(), kPolls);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(m_Client.Get("/demo/status.do").m_Status, 200);
  EXPECT_EQ(m_Client.Get("/static/site.css").m_Status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "answered while the polls wait";
  EXPECT_EQ(m_Demo.Application().ReleasePolls(), kPolls);
  for (auto& poll : polls) {
    TTestReply reply = poll.get();
    EXPECT_EQ(reply.m_Status, 200);
    EXPECT_TRUE(Contains(reply.m_Body, "\"released\":true"));
  }
}

// The thread an action runs on, as its answer.
void AnswerThreadName(TWebServer&, TPageContext& context) {
  // pthread_getname_np writes at most `sizeof name` bytes. The buffer starts empty so that the
  // answer is "" if the name cannot be read.
  char name[32] = "";
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValueString("thread", name);
  context.SetJSONResponse(answer);
}

TEST(WebServerActionThreadTest, OnlyQuickActionsWithoutABodyRunOnTheIoThread) {
  TDemoServer::TOptions options;
  // "quick" is registered to run on the I/O thread, while "plain" uses the default. The cases
  // expect quick actions to move to a worker when the request has a body, and plain actions to
  // always run on a worker. The thread name is compared with TActionWorkers::kThreadName.
  options.m_Configure = [](TWebServer& server) {
    server.RegisterActionEvent(server.DefaultApplicationContext(), "quick", AnswerThreadName,
                               TActionThread::IoThread);
    server.RegisterActionEvent("plain", AnswerThreadName);
    server.AllowNoAuthentication().Add("*.do");
  };
  TDemoServer demo(options);
  TTestClient client = demo.Client();
  struct TCase {
    const char* m_Method;
    const char* m_Target;
    const char* m_Body;
    bool m_OnWorker;
  };
  const TCase cases[] = {
      {"GET", "/quick.do", "", false},    {"POST", "/quick.do", "", false},
      {"POST", "/quick.do", "a=1", true}, {"GET", "/plain.do", "", true},
      {"POST", "/plain.do", "", true},    {"POST", "/plain.do", "a=1", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.m_Method) + " " + c.m_Target + " '" + c.m_Body + "'");
    TTestReply reply = client.Send(c.m_Method, c.m_Target, c.m_Body,
                                   {{"Content-Type", "application/x-www-form-urlencoded"}});
    ASSERT_EQ(reply.m_Status, 200);
    const bool onWorker =
        TJSONObject::Parse(reply.m_Body)->GetValueString("thread") == TActionWorkers::kThreadName;
    EXPECT_EQ(onWorker, c.m_OnWorker);
  }
}

TEST_F(WebServerTest, ALongPollWithoutNewsIsA204WithoutBody) {
  // When nothing happens within 10 ms, the poll ends with 204 and no body instead of a JSON
  // answer.
  TTestReply reply = m_Client.Get("/demo/poll.do?ms=10");
  EXPECT_EQ(reply.m_Status, 204);
  EXPECT_EQ(reply.m_Body, "");
}

TEST(WebServerStartTest, ABusyPortFailsWithAWarningAndTheNextPortWorks) {
  // A bare server pointed at the demo's port must fail with address_in_use, stay inactive and log
  // the cause in this exact wording. Setting port 0 then lets the system choose a port, and
  // GetListeningPort reports the one chosen.
  TDemoServer first;
  TWebServer second(TResourceManager::Instance());
  second.SetIp("127.0.0.1");
  second.SetPort(first.Port());
  TScopedCapture capture(second.GetLogger());
  const TResult<void> busy = second.Start();
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().m_Code == std::errc::address_in_use) << busy.error().Text();
  EXPECT_FALSE(second.IsActive());
  EXPECT_TRUE(capture.Contains("Web Server could not be started on port " +
                               std::to_string(first.Port()) + " . Cause: Cannot listen on " +
                               "127.0.0.1 port " + std::to_string(first.Port()) +
                               ": Address already in use"));
  second.SetPort(0);
  EXPECT_TRUE(second.Start());
  EXPECT_TRUE(second.IsActive());
  EXPECT_TRUE(
      capture.Contains("Web Server started on port " + std::to_string(second.GetListeningPort())));
  second.Stop();
  EXPECT_FALSE(second.IsActive());
}

// The search for a free port moves on from a port in use only; any other
// failure would repeat on every port, so it ends the search with its reason.
TEST(WebServerStartTest, TheFreePortSearchSkipsOnlyPortsInUse) {
  // StartOnFreePort tries ports upward from the taken one and reports each port in use to the
  // callback. Case 1 expects the first port reported to be the taken one, and the port served to
  // be the taken one plus the number of ports reported. With 0 retries, or with an address that
  // bind refuses on every port, start-up fails with that reason, nothing is reported, and the
  // reason's message is logged. Stop is called whether or not the server started.
  TDemoServer taken;
  const struct {
    const char* label;
    std::string ip;
    int retries;
    bool started;
    std::errc reason;        // of a failure
    bool takenPortReported;  // to onPortInUse
  } cases[] = {
      {"busy port, then a free one", "127.0.0.1", 20, true, {}, true},
      {"busy port, no retries", "127.0.0.1", 0, false, std::errc::address_in_use, false},
      // TEST-NET-1 is on no interface of this machine: bind refuses it
      // without a packet sent, and would on every port.
      {"address not here", "192.0.2.1", 20, false, std::errc::address_not_available, false},
  };
  for (const auto& c : cases) {
    TWebServer server;
    server.SetIp(c.ip);
    server.SetPort(taken.Port());
    TScopedCapture capture(server.GetLogger());
    std::vector<int> inUse;
    const TResult<void> started =
        server.StartOnFreePort(c.retries, [&](int port) { inUse.push_back(port); });
    EXPECT_EQ(static_cast<bool>(started), c.started) << c.label;
    EXPECT_EQ(server.IsActive(), c.started) << c.label;
    EXPECT_EQ(!inUse.empty() && inUse.front() == taken.Port(), c.takenPortReported) << c.label;
    if (started) {
      // Every port from the taken one up to the one served was reported in use.
      EXPECT_EQ(server.GetListeningPort(), taken.Port() + static_cast<int>(inUse.size()))
          << c.label;
    } else {
      EXPECT_TRUE(started.error().m_Code == c.reason) << c.label << ": " << started.error().Text();
      EXPECT_TRUE(inUse.empty()) << c.label;
      EXPECT_TRUE(capture.Contains(std::make_error_code(c.reason).message())) << c.label;
    }
    server.Stop();
  }
}

TEST(WebServerSessionsFileTest, PersistentLogInsSurviveARestartInAnEncryptedFile) {
  // The first server lives only inside the braces, so it is stopped before the file is read.
  TTempDir data;
  const std::string sessions = data.File("sessions.dat");
  std::string token;
  {
    TDemoServer first({sessions, nullptr});
    TTestClient browser = first.Client();
    ASSERT_TRUE(LogIn(browser, "admin", "admin-password", true));
    token = browser.Cookies().at("DemoSID");
  }
  // The file must be in the encrypted format and must not hold the token as plain text.
  const std::string bytes = ReadFileText(sessions);
  EXPECT_TRUE(TFileIOManager::IsEncryptedFormat(bytes));
  EXPECT_FALSE(Contains(bytes, token));

  // A new server reads the same file and restores the log-in from the token. LoadContent returns
  // the file's content, in which the renewed token must appear.
  TDemoServer second({sessions, nullptr});
  TTestClient returning = second.Client();
  returning.SetCookie("DemoSID", token);
  EXPECT_EQ(returning.Get("/demo/private.do").m_Status, 200);
  const std::string renewed = returning.Cookies().at("DemoSID");
  EXPECT_NE(renewed, token);
  EXPECT_TRUE(Contains(TFileIOManager::Instance().LoadContent(sessions), renewed))
      << "the renewed token is written back";

  // The user name is given with surrounding spaces and in upper case, yet the admin's renewed
  // token stops working afterwards.
  second.Server().TerminatePersistentSessions(" ADMIN ");
  TTestClient again = second.Client();
  again.SetCookie("DemoSID", renewed);
  EXPECT_EQ(again.Get("/demo/private.do").m_Status, 302);
}

}  // namespace
