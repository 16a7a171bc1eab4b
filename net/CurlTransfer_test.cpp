/*
 * Tests TCurlTransfer against servers the tests start on 127.0.0.1. The HTTP cases cover capture
 * across a redirect, what is sent, the body cap, stopping at the body, how failures are classed,
 * both ways to abort, and reuse of one object. Each HTTP test gets one TTestHttpServer with four
 * fixed paths. The TLS cases start one SMTP server per certificate and reach it under any host
 * name, so the certificate check alone decides the outcome.
 */
#include "net/CurlTransfer.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/Eventually.h"
#include "tests/support/LocalSmtpServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestHttpServer.h"

// Every transfer goes to a server on 127.0.0.1 that the test starts.

namespace {

// A port nobody listens on any more.
int ClosedPort() {
  // The server is destroyed on return, so the port was bound a moment ago and is closed now; a
  // connect to it is refused.
  TTestHttpServer gone;
  return gone.Port();
}

class CurlTransferTest : public ::testing::Test {
 protected:
  TTestHttpServer m_Server;

  void SetUp() override {
    // Each response is status, reason text, headers, body and a last flag. The value " 42 "
    // carries blanks that the header parser must trim to "42".
    m_Server.SetResponse("/ok", {200, "OK", {{"X-Answer", " 42 "}}, "fine", false});
    m_Server.SetResponse("/moved", {302, "Found", {{"Location", "/ok"}}, "gone", false});
    // /silent sets the last flag. The time-out and abort tests depend on it giving no answer
    // within their limits.
    m_Server.SetResponse("/silent", {200, "OK", {}, "", true});
    // /ten has a ten-byte body, which the cap cases are measured against.
    m_Server.SetResponse("/ten", {200, "OK", {}, "0123456789", false});
  }

  TTransferResult Get(const std::string& path) {
    TCurlTransfer transfer;
    transfer.SetUrl(m_Server.Url(path));
    // Connect within 5 s and finish within 2 s; the idle limit is left to libcurl.
    transfer.SetTimeouts({5000, 2000, 0});
    return transfer.Perform();
  }
};

TEST_F(CurlTransferTest, KeepsTheStatusHeadersAndBodyOfTheLastResponse) {
  TCurlTransfer transfer;
  transfer.SetUrl(m_Server.Url("/moved"));
  // Redirects are set on the handle because the class leaves them to callers; without this the 302
  // would be the result.
  curl_easy_setopt(transfer.Handle(), CURLOPT_FOLLOWLOCATION, 1L);
  const TTransferResult result = transfer.Perform();
  ASSERT_FALSE(result.Failed()) << result.m_Error.m_Message;
  EXPECT_EQ(result.m_Status, 200);
  EXPECT_EQ(result.m_StatusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(result.m_StatusText, "OK");
  EXPECT_EQ(result.m_Body, "fine") << "the redirect's body is not kept";
  EXPECT_EQ(result.m_EffectiveUrl, m_Server.Url("/ok"));
  bool answered = false;
  // X-Answer must appear trimmed, and no Location header may survive from the 302.
  for (const auto& [name, value] : result.m_Headers) {
    EXPECT_NE(name, "Location") << "the redirect's headers are not kept";
    answered = answered || (name == "X-Answer" && value == "42");
  }
  EXPECT_TRUE(answered);
}

TEST_F(CurlTransferTest, SendsItsHeadersAndPostBody) {
  TCurlTransfer transfer;
  transfer.SetUrl(m_Server.Url("/ok"));
  transfer.SetUserAgent("NodrixTest/1");
  transfer.SetHeaders({"X-Link: 7"});
  transfer.SetPostBody(std::string(5000, 'b'));
  ASSERT_FALSE(transfer.Perform().Failed());
  // Exactly one request reached the server for the one Perform.
  const std::vector<TTestHttpRequest> requests = m_Server.Requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].m_Method, "POST");
  EXPECT_EQ(requests[0].Header("X-Link"), "7");
  EXPECT_EQ(requests[0].Header("User-Agent"), "NodrixTest/1");
  EXPECT_EQ(requests[0].Header("Expect"), "") << "no 100-continue round trip";
}

TEST_F(CurlTransferTest, ABodyAboveTheCapIsAnErrorNotACut) {
  struct TCase {
    size_t m_Cap;
    TTransferFailure m_Failure;
    const char* m_Body;
  };
  // The cap is inclusive. A cap of 10 lets the ten-byte body through whole, 9 fails with
  // kBodyTooLarge instead of keeping nine bytes, and 0 fails as well.
  const TCase cases[] = {
      {10, TTransferFailure::kNone, "0123456789"},
      {9, TTransferFailure::kBodyTooLarge, ""},
      {0, TTransferFailure::kBodyTooLarge, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("cap " + std::to_string(c.m_Cap));
    TCurlTransfer transfer;
    transfer.SetUrl(m_Server.Url("/ten"));
    transfer.SetMaxBodyBytes(c.m_Cap);
    const TTransferResult result = transfer.Perform();
    EXPECT_EQ(result.m_Error.m_Failure, c.m_Failure) << result.m_Error.m_Message;
    if (result.Failed()) {
      // A cap failure must still carry a message, since callers such as THttpClient pass m_Message
      // on.
      EXPECT_FALSE(result.m_Error.m_Message.empty());
    } else {
      EXPECT_EQ(result.m_Body, c.m_Body);
    }
  }
}

TEST_F(CurlTransferTest, StoppingAtTheBodyKeepsTheStatusWithoutError) {
  TCurlTransfer transfer;
  transfer.SetUrl(m_Server.Url("/ten"));
  // The transfer ends at the first body byte, so m_Body stays empty while status 200 is kept and
  // no error is set.
  transfer.StopAtBody();
  const TTransferResult result = transfer.Perform();
  EXPECT_FALSE(result.Failed()) << result.m_Error.m_Message;
  EXPECT_EQ(result.m_Status, 200);
  EXPECT_EQ(result.m_Body, "");
}

TEST_F(CurlTransferTest, FailuresKeepLibcurlsCodeAndReason) {
  struct TCase {
    std::string m_Url;
    TTransferFailure m_Failure;
    CURLcode m_Code;
  };
  // Three ways to fail: a refused connect, a 1 s total time-out against the silent path, and an
  // ftp URL. The http-and-https-only rule turns the ftp URL into CURLE_UNSUPPORTED_PROTOCOL,
  // classed as kOther.
  const TCase cases[] = {
      {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", TTransferFailure::kCouldNotConnect,
       CURLE_COULDNT_CONNECT},
      {m_Server.Url("/silent"), TTransferFailure::kTimeout, CURLE_OPERATION_TIMEDOUT},
      {"ftp://127.0.0.1/file", TTransferFailure::kOther, CURLE_UNSUPPORTED_PROTOCOL},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.m_Url);
    TCurlTransfer transfer;
    transfer.SetUrl(c.m_Url);
    transfer.SetTimeouts({5000, 1000, 0});
    const TTransferResult result = transfer.Perform();
    EXPECT_EQ(result.m_Error.m_Failure, c.m_Failure) << result.m_Error.m_Message;
    EXPECT_EQ(result.m_Error.m_Code, c.m_Code);
    EXPECT_FALSE(result.m_Error.m_Message.empty());
  }
}

TEST_F(CurlTransferTest, AbortEndsARunningTransferAndEveryLaterOne) {
  TCurlTransfer transfer;
  transfer.SetUrl(m_Server.Url("/silent"));
  // Longer than the server holds a silent connection: only Abort ends it sooner.
  transfer.SetTimeouts({5000, 60000, 0});
  TTransferResult result;
  // Perform runs on its own thread so that Abort can come from this one, as the class allows.
  std::thread running([&] { result = transfer.Perform(); });
  // Waits until the request has reached the server, so that Abort hits a transfer in progress
  // rather than one yet to start.
  ASSERT_TRUE(Eventually([&] { return m_Server.Requests().size() == 1; }));
  transfer.Abort();
  running.join();
  EXPECT_EQ(result.m_Error.m_Failure, TTransferFailure::kAborted);

  // The abort stays in force. A later Perform on a path that answers also ends as kAborted, and
  // the request count staying at one shows it never sent anything.
  transfer.SetUrl(m_Server.Url("/ok"));
  EXPECT_EQ(transfer.Perform().m_Error.m_Failure, TTransferFailure::kAborted);
  EXPECT_EQ(m_Server.Requests().size(), 1U) << "nothing is sent after Abort";
}

TEST_F(CurlTransferTest, TheAbortFlagEndsARunningTransfer) {
  std::atomic<bool> stop{false};
  TCurlTransfer transfer;
  transfer.SetUrl(m_Server.Url("/silent"));
  transfer.SetTimeouts({5000, 60000, 0});
  transfer.SetAbortFlag(&stop);
  TTransferResult result;
  std::thread running([&] { result = transfer.Perform(); });
  ASSERT_TRUE(Eventually([&] { return m_Server.Requests().size() == 1; }));
  // Setting the external flag from another thread ends the waiting transfer just as Abort does.
  stop = true;
  running.join();
  EXPECT_EQ(result.m_Error.m_Failure, TTransferFailure::kAborted);
}

TEST_F(CurlTransferTest, ASecondTransferOnTheSameHandleStartsAfresh) {
  TCurlTransfer transfer;
  transfer.SetUrl(m_Server.Url("/ok"));
  EXPECT_EQ(transfer.Perform().m_Headers.size(), 3U) << "X-Answer, Content-Length, Connection";
  // The second Perform reuses the handle, and its result must hold only the second response, with
  // none of the first's headers.
  transfer.SetUrl(m_Server.Url("/ten"));
  const TTransferResult second = transfer.Perform();
  EXPECT_EQ(second.m_Body, "0123456789");
  EXPECT_EQ(second.m_Status, 200);
  for (const auto& header : second.m_Headers) {
    EXPECT_NE(header.first, "X-Answer");
  }
}

// The TLS policy, against the tests' local SMTP server with implicit TLS; an SMTP
// transfer without recipients only asks for HELP once the handshake passed.
class CurlTlsPolicyTest : public ::testing::Test {
 protected:
  // Builds implicit-TLS server options from the certificate and key of the given name in the test
  // certificate directory.
  static TSmtpServerOptions Serving(const char* certName) {
    TSmtpServerOptions options;
    options.m_Mode = "tls";
    options.m_Cert = TestCertificates() + certName + ".pem";
    options.m_Key = TestCertificates() + certName + ".key";
    return options;
  }

  static TTransferResult Handshake(const TLocalSmtpServer& server, const std::string& host,
                                   TTlsPolicy policy) {
    const std::string port = std::to_string(server.Port());
    TCurlTransfer transfer;
    transfer.SetUrl("smtps://" + host + ":" + port);
    transfer.SetTimeouts({10000, 30000, 0});
    transfer.SetTlsPolicy(std::move(policy));
    // Widens the transfer's http-and-https rule to smtps for this handshake only.
    curl_easy_setopt(transfer.Handle(), CURLOPT_PROTOCOLS_STR, "smtps");
    // Any name reaches the test server, so that only the certificate check decides.
    curl_slist* route =
        curl_slist_append(nullptr, (host + ":" + port + ":127.0.0.1:" + port).c_str());
    curl_easy_setopt(transfer.Handle(), CURLOPT_CONNECT_TO, route);
    TTransferResult result = transfer.Perform();
    // The route list is freed only after Perform, since whatever options set on Handle point at
    // must outlive it.
    curl_slist_free_all(route);
    return result;
  }
};

TEST_F(CurlTlsPolicyTest, OnlyAVerifiedPeerOfTheRightNameIsAccepted) {
  TLocalSmtpServer trusted(Serving("server"));
  TLocalSmtpServer rogue(Serving("rogue"));
  const std::string ca = TestCertificates() + "ca.pem";
  struct TCase {
    const char* m_Name;
    const TLocalSmtpServer& m_Server;
    const char* m_Host;
    TTlsPolicy m_Policy;
    TTransferFailure m_Failure;
  };
  // The server certificate with the private CA passes under localhost and, as this table expects,
  // under 127.0.0.1. Without the CA, under another name, or from the self-signed rogue server, the
  // handshake fails as kTls. A missing CA file is its own failure, and skipping verification
  // accepts even the rogue server under a wrong name.
  const TCase cases[] = {
      {"private CA trusted", trusted, "localhost", {ca, false}, TTransferFailure::kNone},
      {"by address", trusted, "127.0.0.1", {ca, false}, TTransferFailure::kNone},
      {"private CA not trusted", trusted, "localhost", {"", false}, TTransferFailure::kTls},
      {"another host name", trusted, "nodrix-test.invalid", {ca, false}, TTransferFailure::kTls},
      {"self-signed", rogue, "localhost", {ca, false}, TTransferFailure::kTls},
      {"unreadable CA file",
       trusted,
       "localhost",
       {ca + ".missing", false},
       TTransferFailure::kCAFileUnreadable},
      {"unverified probe", rogue, "nodrix-test.invalid", {"", true}, TTransferFailure::kNone},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    const TTransferResult result = Handshake(c.m_Server, c.m_Host, c.m_Policy);
    EXPECT_EQ(result.m_Error.m_Failure, c.m_Failure) << result.m_Error.m_Message;
    // The message for an unreadable CA file must name the file's path.
    if (c.m_Failure == TTransferFailure::kCAFileUnreadable) {
      EXPECT_NE(result.m_Error.m_Message.find(ca + ".missing"), std::string::npos);
    }
  }
}

}  // namespace
