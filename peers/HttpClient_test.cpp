/*
 * Tests THttpClient against a local test server: what a POST sends and reads, how each kind of
 * failure is reported, and the argument checks that come before any request.
 */
#include "peers/HttpClient.h"

#include <gtest/gtest.h>

#include "foundation/runtime/Exceptions.h"
#include "tests/support/TestHttpServer.h"

namespace {

TEST(HttpClientTest, PostSendsTheBodyAndHeadersAndReadsTheAnswer) {
  TTestHttpServer server;
  server.SetResponse("/x", TTestHttpResponse{200, "OK", {}, "answer"});
  THttpClient client(server.Url("/x"), "agent/1");
  client.SetAccept("application/octet-stream");
  // The extra header goes with this POST only; the GET below checks that it is gone.
  client.AddHeader("X-One", "1");
  std::string response;
  ASSERT_TRUE(client.Post("body", response));
  EXPECT_EQ(response, "answer");
  EXPECT_EQ(client.GetRespCode(), 200);
  EXPECT_EQ(client.GetRespText(), "OK");
  const TTestHttpRequest sent = server.Requests().at(0);
  EXPECT_EQ(sent.m_Method, "POST");
  EXPECT_EQ(sent.Header("User-Agent"), "agent/1");
  EXPECT_EQ(sent.Header("Accept"), "application/octet-stream");
  // Content-Type has its default value and is sent because the request has a body.
  EXPECT_EQ(sent.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent.Header("Pragma"), "no-cache");
  EXPECT_EQ(sent.Header("X-One"), "1");

  ASSERT_TRUE(client.Get(response));
  EXPECT_EQ(server.Requests().at(1).Header("X-One"), "") << "headers are for one request";
}

TEST(HttpClientTest, FailuresKeepTheirReason) {
  TTestHttpServer server;
  server.SetResponse("/big", TTestHttpResponse{200, "OK", {}, std::string(2000, 'a')});
  server.SetResponse("/moved", TTestHttpResponse{302, "Found", {{"Location", "/x"}}, ""});
  std::string response;
  // An unknown path gets a 404 from the test server. An HTTP error keeps its code and text but
  // leaves GetException empty.
  THttpClient missing(server.Url("/none"), "a");
  EXPECT_FALSE(missing.Get(response));
  EXPECT_EQ(missing.GetRespCode(), 404);
  EXPECT_EQ(missing.GetRespText(), "Not Found");
  EXPECT_TRUE(missing.GetException().empty());

  THttpClient moved(server.Url("/moved"), "a");
  EXPECT_FALSE(moved.Get(response)) << "redirects are not followed";
  EXPECT_EQ(moved.GetRespCode(), 302);

  THttpClient big(server.Url("/big"), "a");
  // The 2000-byte answer exceeds the 1000-byte cap, so the request fails with an exception string
  // instead of returning a cut body.
  big.SetMaxResponseBytes(1000);
  EXPECT_FALSE(big.Get(response));
  EXPECT_NE(big.GetException(), "");

  // Port 1 refuses the connection, so no status arrives: code 0 and a socket-error class.
  THttpClient refused("http://127.0.0.1:1/", "a");
  EXPECT_FALSE(refused.Get(response));
  EXPECT_EQ(refused.GetRespCode(), 0);
  EXPECT_EQ(refused.GetException().rfind("ESocketError:", 0), 0u) << refused.GetException();
}

TEST(HttpClientTest, MissingParametersRaiseBeforeAnyRequest) {
  std::string response;
  // An empty user agent must raise with the exact message before the client tries the URL.
  THttpClient noAgent("http://127.0.0.1:1/", "");
  try {
    noAgent.Get(response);
    ADD_FAILURE();
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Undefined UserAgent parameter");
  }
  THttpClient noUrl("", "a");
  EXPECT_THROW(noUrl.Post("", response), EInvalidOperation);
  // UsesTls depends only on the URL's scheme.
  EXPECT_TRUE(THttpClient("https://h/", "a").UsesTls());
  EXPECT_FALSE(THttpClient("http://h/", "a").UsesTls());
}

}  // namespace
