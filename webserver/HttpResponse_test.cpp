/*
 * Tests THttpResponse by having it write into a THttpListenerResponse, whose recorded status,
 * headers and body are then checked. Each test fills a response, calls WriteContent once and
 * inspects what the listener received. A fake clock fixes "now", so cookie expiry dates can be
 * checked by year.
 */
#include "webserver/HttpResponse.h"

#include <gtest/gtest.h>

#include "foundation/json/JSON.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/TextCase.h"

namespace {

class HttpResponseTest : public ::testing::Test {
 protected:
  // The clock stands in 2026, so "ten years from now" falls in 2036 and "ten years ago" in 2016;
  // the cookie tests look for these years.
  TFakeClock m_Clock{EncodeDateTime(2026, 3, 5, 10, 0, 0)};
  THttpListenerResponse m_Platform;
  // Declared after m_Platform and m_Clock because the response keeps references to both, and
  // members are built in declaration order.
  THttpResponse m_Response{m_Platform, m_Clock};
};

TEST_F(HttpResponseTest, TextTypesGetTheCharset) {
  m_Response.SetContentType("text/html");
  m_Response.SetContentText("<p>x</p>");
  m_Response.WriteContent();
  // No status was set, so WriteContent sends 200, and the text type gets "; charset=utf-8" from
  // the default charset.
  EXPECT_EQ(FindHeader(m_Platform.m_Headers, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(m_Platform.m_Status, 200);
  EXPECT_EQ(m_Platform.m_Body, "<p>x</p>");
}

TEST_F(HttpResponseTest, OtherTypesAndExplicitCharsetsStayAsTheyAre) {
  // The body is sent as compact JSON, so "{\"a\": 1}" arrives as "{\"a\":1}", and the type gets no
  // charset because it is not a text type.
  m_Response.SetJSONResponse(TJSONObject::Parse("{\"a\": 1}"));
  m_Response.WriteContent();
  EXPECT_EQ(FindHeader(m_Platform.m_Headers, "Content-Type"), "application/json");
  EXPECT_EQ(m_Platform.m_Body, "{\"a\":1}");

  // A fresh listener and response, so the headers written by the first response do not mix into
  // this check.
  THttpListenerResponse platform;
  THttpResponse response(platform, m_Clock);
  // The type already names a charset (with a capital C), so WriteContent leaves it unchanged and
  // appends no second one.
  response.SetContentType("text/plain; Charset=ISO-8859-1");
  response.WriteContent();
  EXPECT_EQ(FindHeader(platform.m_Headers, "Content-Type"), "text/plain; Charset=ISO-8859-1");
}

TEST_F(HttpResponseTest, StatusesWithoutBodySendNone) {
  // 199 is the top of the 1xx range; each status sends an empty body even though both a text and a
  // stream are set.
  for (int status : {100, 101, 199, 204, 304}) {
    THttpListenerResponse platform;
    THttpResponse response(platform, m_Clock);
    response.SetContentText("ignored");
    response.SetResponseAsStream("ignored too");
    response.SetStatus(status);
    response.WriteContent();
    EXPECT_EQ(platform.m_Status, status);
    EXPECT_EQ(platform.m_Body, "") << status;
  }
}

TEST_F(HttpResponseTest, TheStreamWinsOverTheText) {
  m_Response.SetContentText("text");
  m_Response.SetResponseAsStream("bytes");
  EXPECT_EQ(m_Response.GetBody(), "bytes");
  m_Response.WriteContent();
  EXPECT_EQ(m_Platform.m_Body, "bytes");
}

TEST_F(HttpResponseTest, OneCookiePerNameAndOneValuePerHeader) {
  // The second SID cookie replaces this one, so its httpOnly of false never reaches the listener.
  m_Response.SetCookiePersistent("SID", "first", "", false);
  m_Response.SetCookiePersistent("SID", "second", "/app", true);
  m_Response.SetSessionCookie("WXSESSIONID", "abc");
  m_Response.SetHeader("X-Thing", "1");
  // Header names compare without case, so "x-thing" replaces "X-Thing": one header is sent, with
  // the value 2.
  m_Response.SetHeader("x-thing", "2");
  m_Response.CacheForever();
  m_Response.WriteContent();
  std::vector<std::string> cookies;
  int things = 0;
  for (const auto& [name, value] : m_Platform.m_Headers) {
    if (name == "Set-Cookie") {
      cookies.push_back(value);
    }
    things += SameText(name, "X-Thing") ? 1 : 0;
  }
  ASSERT_EQ(cookies.size(), 2u);
  // rfind with position 0 succeeds only at the start, so this checks a prefix.
  EXPECT_EQ(cookies[0].rfind("SID=second; expires=", 0), 0u) << cookies[0];
  EXPECT_NE(cookies[0].find("; path=/app"), std::string::npos);
  EXPECT_NE(cookies[0].find("2036"), std::string::npos) << "ten years from now";
  EXPECT_NE(cookies[0].find("; HttpOnly"), std::string::npos) << "always, whatever was asked";
  // The session cookie has no expires, so it lasts only while the browser runs; its path is "/".
  EXPECT_EQ(cookies[1], "WXSESSIONID=abc; path=/; HttpOnly; SameSite=Lax");
  EXPECT_EQ(things, 1);
  EXPECT_EQ(FindHeader(m_Platform.m_Headers, "X-Thing"), "2");
  EXPECT_EQ(FindHeader(m_Platform.m_Headers, "Cache-Control"), "max-age=31556926");
}

// Removing a cookie sends it with an empty value and an expiry ten years in the past, 2016 with
// this clock.
TEST_F(HttpResponseTest, RemovedCookiesExpiredTenYearsAgo) {
  m_Response.RemoveCookie("SID");
  EXPECT_EQ(m_Response.GetCookieHeader("SID").rfind("SID=; expires=", 0), 0u);
  EXPECT_NE(m_Response.GetCookieHeader("SID").find("2016"), std::string::npos);
}

TEST_F(HttpResponseTest, ResultsAndErrors) {
  m_Response.SetErrorResult(404, "Not Found", "long", "more");
  EXPECT_TRUE(m_Response.GetErrorRaised());
  EXPECT_EQ(m_Response.GetResponseLongDesc(), "long");
  m_Response.SetResult(200, "OK");
  EXPECT_FALSE(m_Response.GetErrorRaised());
  // Redirect sets status 302, and the relative URL is sent in Location as given.
  m_Response.Redirect("next.do");
  m_Response.WriteContent();
  EXPECT_EQ(m_Platform.m_Status, 302);
  EXPECT_EQ(FindHeader(m_Platform.m_Headers, "Location"), "next.do");
}

}  // namespace
