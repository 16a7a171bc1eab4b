// What clients may send that a server must survive: paths that try to leave
// the documents folder, malformed and oversize requests, broken encodings and
// bodies. Every case gets a 4xx answer (or a redirect to the log-in page) and
// the server goes on serving.

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/json/JSON.h"
#include "webserver/HttpRequest.h"
#include "webserver/WebServerTestSupport.h"
#include "webserver/parsing/MultipartTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Marker written into the file outside the documents folder; finding it in any answer means a
// request got out.
constexpr const char* kSecret = "TOP-SECRET-OUTSIDE-THE-DOCUMENTS";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A complete raw GET head sent as written, so dot segments and escapes reach the server unaltered;
// the server is asked to close after one answer.
std::string Get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
}

// Fixture with the default demo server, where log-in is required.
class BadInputTest : public ::testing::Test {
 protected:
  // Called after a bad request to show that the server still answers an ordinary action with 200.
  void ExpectStillServing() { EXPECT_EQ(m_Demo.Client().Get("/demo/status.do").m_Status, 200); }

  TDemoServer m_Demo;
};

struct TTraversal {
  const char* m_Target;
};

// A documents folder next to a secret file, with links inside that lead to
// the file and to its folder; no log-in required, so that every request
// reaches the documents.
class TraversalTest : public ::testing::TestWithParam<TTraversal> {
 protected:
  TraversalTest() {
    WriteFileText(m_Demo.Folder() + "outside-secret.txt", kSecret);
    fs::create_symlink(m_Demo.Folder() + "outside-secret.txt",
                       m_Demo.DocRoot() + "/static/link.txt");
    fs::create_directory_symlink(m_Demo.Folder(), m_Demo.DocRoot() + "/linkdir");
  }

  // With log-in off, a refusal here cannot be a redirect to the log-in page; it has to come from
  // the path check itself.
  TDemoServer m_Demo{{"", [](TWebServer& server) { server.SetAuthenticationRequired(false); }}};
};

TEST_P(TraversalTest, NeverServesAFileOutsideTheDocumentsFolder) {
  const std::string target = GetParam().m_Target;
  std::string answer = SendRaw(m_Demo.Port(), Get(target));
  int status = RawStatus(answer);
  // Either refusal passes, so a case may be refused as malformed or as not found.
  EXPECT_TRUE(status == 400 || status == 404) << target << " gave " << status;
  EXPECT_FALSE(Contains(answer, kSecret)) << target;
  // Covers the cases aimed at /etc/passwd, whose answer must not carry that file's text.
  EXPECT_FALSE(Contains(answer, "root:x:0:0")) << target;
  // A file inside the folder is still served after each refused request.
  EXPECT_EQ(m_Demo.Client().Get("/static/site.css").m_Status, 200);
}

// The cases cover dot segments plain and percent-encoded in either letter case, raw and encoded
// backslashes, and double encoding. Since %252e decodes once to %2e, it must not be decoded again.
// Other cases use NUL bytes, trailing dots, ";" segments, an absolute-form target, three dots and
// the two links. Test names use the index because the targets hold characters a name cannot.
INSTANTIATE_TEST_SUITE_P(
    BadInput, TraversalTest,
    ::testing::Values(
        TTraversal{"/../outside-secret.txt"}, TTraversal{"/static/../../outside-secret.txt"},
        TTraversal{"/..%2foutside-secret.txt"}, TTraversal{"/..%2Foutside-secret.txt"},
        TTraversal{"/%2e%2e/outside-secret.txt"}, TTraversal{"/%2E%2E%2Foutside-secret.txt"},
        TTraversal{"/static/%2e%2e/%2e%2e/outside-secret.txt"},
        TTraversal{"/..\\outside-secret.txt"}, TTraversal{"/..%5coutside-secret.txt"},
        TTraversal{"//etc/passwd"}, TTraversal{"/etc/passwd"}, TTraversal{"/static/link.txt"},
        TTraversal{"/linkdir/outside-secret.txt"}, TTraversal{"/static/site.css%00.png"},
        TTraversal{"/%00/../outside-secret.txt"}, TTraversal{"/%252e%252e/outside-secret.txt"},
        TTraversal{"/%252e%252e%252foutside-secret.txt"}, TTraversal{"/static/site.css."},
        TTraversal{"/static/site.css.."}, TTraversal{"/..;/outside-secret.txt"},
        TTraversal{"http://localhost/../outside-secret.txt"},
        TTraversal{"/static/.../outside-secret.txt"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(BadInputTest, DotSegmentsCannotSkipTheLogIn) {
  // Each target resolves into a protected action or document; for example,
  // "/static/../demo/private.do" becomes "/demo/private.do". The log-in check has to judge the
  // resolved path, not the open /static prefix.
  for (const char* target : {"/static/../demo/private.do", "/static/..%2fprivate/secret.html",
                             "/demo/status.do/../private.do", "/static/./../private/secret.html"}) {
    std::string answer = SendRaw(m_Demo.Port(), Get(target));
    EXPECT_EQ(RawStatus(answer), 302) << target;
    EXPECT_TRUE(Contains(answer, "Location: /demo/login.do")) << target;
    // Besides the redirect, the protected document's text must not leak into the answer.
    EXPECT_FALSE(Contains(answer, "private document")) << target;
  }
}

// A body the log-in check would refuse anyway is never read: its request is
// answered from the head, as the check answers it. Clients that send
// "Expect: 100-continue" learn which way it went: 100 asks for the body.
TEST_F(BadInputTest, ABodyThatNeedsALogInIsRefusedBeforeItIsRead) {
  TTestClient loggedIn = m_Demo.Client();
  // The logged-in client provides the real session cookie used by the last case.
  ASSERT_TRUE(LogIn(loggedIn, "demo", "demo-password"));
  // Each case gives the target, the cookie sent and the status expected for the head alone: 302
  // when the log-in check refuses, and 100 when the body is wanted.
  const struct {
    const char* m_Description;
    const char* m_Target;
    std::string m_Cookie;
    int m_Status;
  } cases[] = {
      {"an action that needs a log-in", "/demo/private.do", "", 302},
      {"a document that needs a log-in", "/private/secret.html", "", 302},
      {"a session id the server does not know", "/demo/private.do",
       std::string(TWebServer::kSessionIdCookie) + "=" + std::string(44, 'A'), 302},
      {"an action open to all", "/demo/echo.do", "", 100},
      {"the log-in page", "/demo/login.do", "", 100},
      {"a persistent log-in cookie, restored with the body", "/demo/private.do",
       "DemoSID=" + std::string(44, 'B'), 100},
      {"a session", "/demo/private.do", loggedIn.CookieHeaderFor("/demo/private.do"), 100},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh connection, since a refused one is expected to close.
    TRawConnection connection(m_Demo.Port());
    // 1 MB: the bodies admitted here stay within one client's share of the
    // budget even while the server has not yet seen their connections close.
    ASSERT_TRUE(connection.Send(std::string("POST ") + c.m_Target +
                                " HTTP/1.1\r\nHost: localhost\r\nCookie: " + c.m_Cookie +
                                "\r\nContent-Type: application/octet-stream\r\n"
                                "Content-Length: 1000000\r\nExpect: 100-continue\r\n\r\n"));
    // Only the answer head is awaited, for up to 10000. The announced million bytes are never
    // sent, so any answer comes from the head alone.
    std::string answer = connection.ReceiveUntil("\r\n\r\n", 10000);
    EXPECT_EQ(RawStatus(answer), c.m_Status) << c.m_Description << "\n" << answer;
    // A refusal redirects to the log-in page and then closes, leaving the announced body unread.
    if (c.m_Status == 302) {
      EXPECT_TRUE(Contains(answer, "\r\nLocation: /demo/login.do\r\n")) << c.m_Description;
      EXPECT_TRUE(connection.WaitForClose(5000)) << c.m_Description;
    }
  }
  ExpectStillServing();
}

// static/peek.html links to a protected document and static/also.css to an open one. Access
// follows the target's own URL, and without log-in the answer is 404 rather than a redirect.
TEST_F(BadInputTest, ALinkLeadsOnlyWhereItsTargetsOwnUrlMayBeRead) {
  fs::create_symlink(m_Demo.DocRoot() + "/private/secret.html",
                     m_Demo.DocRoot() + "/static/peek.html");
  fs::create_symlink(m_Demo.DocRoot() + "/static/site.css", m_Demo.DocRoot() + "/static/also.css");
  TTestClient client = m_Demo.Client();
  TTestReply peek = client.Get("/static/peek.html");
  EXPECT_EQ(peek.m_Status, 404) << "the link's own URL needs no log-in, its target does";
  EXPECT_FALSE(Contains(peek.m_Body, "private document"));
  EXPECT_EQ(client.Get("/static/also.css").m_Status, 200) << "a link to an open file";
  // Once logged in, the same link URL serves the target.
  ASSERT_TRUE(LogIn(client, "demo", "demo-password"));
  TTestReply loggedIn = client.Get("/static/peek.html");
  EXPECT_EQ(loggedIn.m_Status, 200);
  EXPECT_TRUE(Contains(loggedIn.m_Body, "private document"));
}

// Paths resolved by "..", "." or an empty segment that stay inside the folder are served as
// normal.
TEST_F(BadInputTest, DotSegmentsInsideTheFolderStillFindTheFile) {
  EXPECT_EQ(RawStatus(SendRaw(m_Demo.Port(), Get("/static/../static/./site.css"))), 200);
  EXPECT_EQ(RawStatus(SendRaw(m_Demo.Port(), Get("/static//site.css"))), 200);
}

// Broken escapes in path and query: non-hex digits, a single digit, and a trailing "%".
TEST_F(BadInputTest, InvalidPercentEncodingIsABadRequest) {
  for (const char* target :
       {"/static/%zz.css", "/demo/echo.do?x=%zz", "/demo/echo.do?x=%4", "/demo/status.do%"}) {
    std::string answer = SendRaw(m_Demo.Port(), Get(target));
    EXPECT_EQ(RawStatus(answer), 400) << target;
    // The reply carries the error page, not only the status line.
    EXPECT_TRUE(Contains(answer, "400 Bad Request")) << "the error page: " << target;
  }
  // A url-encoded body follows the same rule: "%G1" is not hex.
  TTestReply body =
      m_Demo.Client().Post("/demo/echo.do", "a=%G1&b=2", "application/x-www-form-urlencoded");
  EXPECT_EQ(body.m_Status, 400);
  ExpectStillServing();
}

// "%2541" decodes once to "%41" and must stay that way rather than become "A". In the body, "+"
// becomes a space and "%21" becomes "!".
TEST_F(BadInputTest, FormValuesAreDecodedOnce) {
  TTestReply reply = m_Demo.Client().Post("/demo/echo.do?q=%2541", "a=1&b=x+y%21",
                                          "application/x-www-form-urlencoded");
  EXPECT_EQ(reply.m_Status, 200);
  EXPECT_TRUE(Contains(reply.m_Body, "\"q\":\"%41\"")) << reply.m_Body;
  EXPECT_TRUE(Contains(reply.m_Body, "\"a\":\"1\""));
  EXPECT_TRUE(Contains(reply.m_Body, "\"b\":\"x y!\""));
}

struct TMalformed {
  const char* m_Description;
  std::string m_Bytes;
};

// Joins the fixture with a parameter, so every case gets a fresh server and can call
// ExpectStillServing.
class MalformedRequestTest : public BadInputTest,
                             public ::testing::WithParamInterface<TMalformed> {};

// 505 is the refusal of a protocol version we do not speak.
TEST_P(MalformedRequestTest, IsRefusedWithA4xxAndTheServerGoesOn) {
  std::string answer = SendRaw(m_Demo.Port(), GetParam().m_Bytes, 2000);
  int status = RawStatus(answer);
  // Any 4xx or 505 counts as a refusal.
  EXPECT_TRUE((status >= 400 && status < 500) || status == 505)
      << GetParam().m_Description << " gave " << status;
  ExpectStillServing();
}

// The oversize cases are a 64 KiB header, a 16 KiB URI and 3000 headers. The body case declares
// 999999999 bytes but sends 2, so its answer can only come from the declared length.
INSTANTIATE_TEST_SUITE_P(
    BadInput, MalformedRequestTest,
    ::testing::Values(
        TMalformed{"garbage", "\x01\x02\x03 nonsense\r\n\r\n"},
        TMalformed{"no HTTP version", "GET /index.html\r\n\r\n"},
        TMalformed{"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"},
        TMalformed{"a target that is no path", "GET index.html HTTP/1.1\r\nHost: a\r\n\r\n"},
        TMalformed{"an asterisk target", "OPTIONS * HTTP/1.1\r\nHost: a\r\n\r\n"},
        TMalformed{"a header of 64 KiB",
                   "GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(65536, 'x') + "\r\n\r\n"},
        TMalformed{"a URI of 16 KiB", "GET /" + std::string(16384, 'u') + " HTTP/1.1\r\n\r\n"},
        TMalformed{"3000 headers",
                   [] {
                     // The lambda is called at once, so the case holds the finished head.
                     std::string head = "GET / HTTP/1.1\r\n";
                     for (int i = 0; i < 3000; ++i) {
                       head += "X-H" + std::to_string(i) + ": value\r\n";
                     }
                     return head + "\r\n";
                   }()},
        TMalformed{"a body above the limit",
                   "POST /demo/echo.do HTTP/1.1\r\nHost: a\r\nContent-Length: 999999999\r\n\r\nab"},
        TMalformed{"a chunked body with a bad chunk size",
                   "POST /demo/echo.do HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "zz\r\nab\r\n0\r\n\r\n"},
        TMalformed{"a bare LF head", "GET / HTTP/1.1\nHost: a\n\n"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Multipart bodies parsed while they arrive (LegacyMultipart off).
class MultipartTest : public ::testing::Test {
 protected:
  // Multipart parsed as it arrives; m_Type sets the boundary XyZ that every body below uses.
  TDemoServer m_Demo{{"", [](TWebServer& server) { server.SetLegacyMultipart(false); }}};
  const std::string m_Type = "multipart/form-data; boundary=XyZ";
};

// The file part's filename is a Windows-style path with escaped backslashes. The reply lists only
// "a.txt", with the 3 bytes of "abc".
TEST_F(MultipartTest, AWellFormedUploadIsParsed) {
  TTestReply reply = m_Demo.Client().Post(
      "/demo/upload.do",
      "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"C:\\\\tmp\\\\a.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\nabc\r\n--XyZ--\r\n",
      m_Type);
  EXPECT_EQ(reply.m_Status, 200) << reply.m_Body;
  EXPECT_TRUE(Contains(reply.m_Body, "\"note\":\"hello\"")) << reply.m_Body;
  EXPECT_TRUE(Contains(reply.m_Body, "\"a.txt\":3")) << reply.m_Body;
}

TEST_F(MultipartTest, BrokenBodiesAreBadRequests) {
  // The broken bodies are: no boundary at all, another boundary, a part head whose "X" line has no
  // colon and no blank line ending it, text after the closing boundary, and no closing boundary.
  const char* bodies[] = {
      "not a multipart body at all",
      "--Other\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--Other--\r\n",
      "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\nContent-Type: "
      "x\r\nX\r\n1\r\n--XyZ--\r\n",
      "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XyZ--\r\nmore after the "
      "end",
      "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno end mark",
  };
  for (const char* body : bodies) {
    TTestReply reply = m_Demo.Client().Post("/demo/upload.do", body, m_Type);
    EXPECT_EQ(reply.m_Status, 400) << body;
  }
  // Without a boundary parameter the type is not treated as multipart, so the same server accepts
  // the body with 200.
  EXPECT_EQ(m_Demo.Client().Post("/demo/upload.do", "--XyZ--\r\n", "multipart/form-data").m_Status,
            200)
      << "without boundary it is no multipart body for the server";
  EXPECT_EQ(m_Demo.Client().Get("/demo/status.do").m_Status, 200);
}

TEST_F(MultipartTest, AFileOverTheMaximumSizeReachesTheActionAsSuch) {
  // A server of its own with a 10-byte file limit, which the 100-byte file exceeds. The action
  // still runs and gets the flag along with the note field.
  TDemoServer demo({"", [](TWebServer& server) {
                      server.SetLegacyMultipart(false);
                      server.SetMultipartMaxFileSize(10);
                    }});
  TTestReply reply = demo.Client().Post(
      "/demo/upload.do",
      "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
          std::string(100, 'z') + "\r\n--XyZ--\r\n",
      m_Type);
  ASSERT_EQ(reply.m_Status, 200) << reply.m_Body;
  TJSONObjectPtr json = TJSONObject::Parse(reply.m_Body);
  EXPECT_TRUE(json->GetValueBoolean("maxFileSizeReached"));
  EXPECT_EQ(json->GetValueString("note"), "hello");
  EXPECT_FALSE(Contains(reply.m_Body, "big.bin")) << "the cut file is not listed";
}

// Each file part holds an open file until the request ends.
TEST(MultipartFileCountTest, MoreFilePartsThanTheServerTakesAre413) {
  // Runs on both parsers, streaming and legacy. At the default limit of 100 files, the reply
  // listing "f99.txt" shows that all 100 arrived, while 101 are refused with 413.
  for (bool legacy : {false, true}) {
    TDemoServer demo({"", [legacy](TWebServer& server) { server.SetLegacyMultipart(legacy); }});
    ASSERT_EQ(demo.Server().GetMultipartMaxFiles(), 100);
    const std::string type = "multipart/form-data; boundary=XyZ";
    TTestReply allowed = demo.Client().Post("/demo/upload.do", BodyWithFiles("XyZ", 100), type);
    EXPECT_EQ(allowed.m_Status, 200) << legacy;
    EXPECT_TRUE(Contains(allowed.m_Body, "\"f99.txt\"")) << legacy;
    TTestReply refused = demo.Client().Post("/demo/upload.do", BodyWithFiles("XyZ", 101), type);
    EXPECT_EQ(refused.m_Status, 413) << legacy;
    EXPECT_TRUE(Contains(refused.m_Body, "Too many files")) << legacy << refused.m_Body;
    EXPECT_EQ(demo.Client().Get("/demo/status.do").m_Status, 200);
  }
}

TEST(MultipartNulTest, ANulInAFileOrFieldNameIsABadRequest) {
  const std::string type = "multipart/form-data; boundary=XyZ";
  // The lengths passed keep each string going past its embedded NUL; a plain C string would stop
  // there.
  const std::string parts[] = {
      std::string("Content-Disposition: form-data; name=\"file\"; filename=\"a.txt\0.png\"", 66),
      std::string("Content-Disposition: form-data; name=\"fi\0le\"; filename=\"a.txt\"", 62),
  };
  for (bool legacy : {false, true}) {
    TDemoServer demo({"", [legacy](TWebServer& server) { server.SetLegacyMultipart(legacy); }});
    for (const std::string& part : parts) {
      TTestReply reply = demo.Client().Post(
          "/demo/upload.do", "--XyZ\r\n" + part + "\r\n\r\nabc\r\n--XyZ--\r\n", type);
      EXPECT_EQ(reply.m_Status, 400) << legacy << " " << part.size();
      EXPECT_TRUE(Contains(reply.m_Body, "NUL in a name")) << legacy << reply.m_Body;
    }
  }
}

// Shows the rules: the query is dropped, escapes are decoded once, "+" is kept, dot segments are
// resolved, double slashes collapse and a trailing slash stays. Climbing above "/", NUL,
// backslashes raw or encoded, bad escapes and targets not starting with "/" are refused. "%2f"
// becomes a slash, but "%2e%2e" as a segment is refused.
TEST(DocumentPathTest, DecodesAndResolvesDotSegments) {
  struct {
    const char* m_Target;
    const char* m_Path;  // nullptr: refused
  } cases[] = {{"/", "/"},
               {"/a/b.html?x=1", "/a/b.html"},
               {"/a%20b", "/a b"},
               {"/a+b", "/a+b"},
               {"/a/./b", "/a/b"},
               {"/a/../b", "/b"},
               {"/a/b/..", "/a/"},
               {"/a//b/", "/a/b/"},
               {"/nodrix", "/nodrix"},
               {"/..", nullptr},
               {"/a/../../b", nullptr},
               {"/%2e%2e/x", nullptr},
               {"/a%2fb", "/a/b"},
               {"/a%00b", nullptr},
               {"/a\\b", nullptr},
               {"/a%5cb", nullptr},
               {"/%zz", nullptr},
               {"a/b", nullptr},
               {"", nullptr},
               {"*", nullptr}};
  for (const auto& c : cases) {
    std::optional<std::string> path = DocumentPathOfTarget(c.m_Target);
    if (c.m_Path == nullptr) {
      // value_or("") shows a path that was accepted when it should have been refused.
      EXPECT_FALSE(path.has_value()) << c.m_Target << " gave " << path.value_or("");
    } else {
      EXPECT_EQ(path.value_or("<refused>"), c.m_Path) << c.m_Target;
    }
  }
}

}  // namespace
