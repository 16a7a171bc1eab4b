// The HTTPS listener beside the HTTP one: the same application over TLS 1.2
// or 1.3 only, with cookies that never travel over plain HTTP.
#include <curl/curl.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/io/AtomicFile.h"
#include "net/CurlTransfer.h"
#include "tests/support/TestCertificates.h"
#include "webserver/WebServer.h"
#include "webserver/WebServerTestSupport.h"

namespace {

using ::testing::HasSubstr;

// The test server's certificate and private key, read as PEM texts from the test certificate
// directory.
THttpListenerTls TestServerCertificate() {
  return {ReadWholeFile(TestCertificates() + "server.pem"),
          ReadWholeFile(TestCertificates() + "server.key")};
}

class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 is requested; the port actually listened on is read back and must be positive.
    m_Demo.Server().SetHttpsPort(0);
    ASSERT_TRUE(m_Demo.Server().StartHttps(TestServerCertificate(), 0));
    m_HttpsPort = m_Demo.Server().GetHttpsListeningPort();
    ASSERT_GT(m_HttpsPort, 0);
  }

  // A transfer that trusts the test CA; maxTls limits what the client offers.
  TTransferResult Get(const std::string& path, const std::string& postBody = "",
                      long maxTls = CURL_SSLVERSION_MAX_DEFAULT) {
    TCurlTransfer transfer;
    transfer.SetUrl("https://127.0.0.1:" + std::to_string(m_HttpsPort) + path);
    // The client trusts the test CA, which signs the server certificate.
    transfer.SetTlsPolicy({TestCertificates() + "ca.pem"});
    transfer.SetTimeouts({5'000, 10'000, 10});
    // A non-empty body makes the request a form POST instead of a GET.
    if (!postBody.empty()) {
      transfer.SetHeaders({"Content-Type: application/x-www-form-urlencoded"});
      transfer.SetPostBody(postBody);
    }
    // The minimum is TLS 1.0 and maxTls caps the top, so the client offers every version from 1.0
    // up to maxTls.
    curl_easy_setopt(transfer.Handle(), CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1 | maxTls);
    // The client's own library would refuse TLS 1.0 and 1.1 itself: let it
    // offer them, so that a refusal is the server's.
    curl_easy_setopt(transfer.Handle(), CURLOPT_SSL_CIPHER_LIST, "DEFAULT@SECLEVEL=0");
    return transfer.Perform();
  }

  TDemoServer m_Demo;
  int m_HttpsPort = 0;
};

TEST_F(HttpsTest, ServesTheSameApplicationOverTls) {
  const TTransferResult page = Get("/demo/login.do");
  ASSERT_FALSE(page.Failed()) << page.m_Error.m_Message;
  EXPECT_EQ(page.m_Status, 200);
  TTestClient plain = m_Demo.Client();
  // The plain HTTP listener returns the same page body as HTTPS.
  EXPECT_EQ(plain.Get("/demo/login.do").m_Body, page.m_Body) << "HTTP still answers alike";
}

TEST_F(HttpsTest, CookiesSetOverTlsAreSecureAndOthersAreNot) {
  const TTransferResult loggedIn =
      Get("/demo/login.do", "username=admin&password=admin-password&rememberme=true");
  ASSERT_FALSE(loggedIn.Failed()) << loggedIn.m_Error.m_Message;
  ASSERT_EQ(loggedIn.m_Status, 302);
  int cookies = 0;
  for (const auto& [name, value] : loggedIn.m_Headers) {
    // Both spellings of the header name are accepted, so the check does not depend on the case the
    // client reports.
    if (name == "set-cookie" || name == "Set-Cookie") {
      EXPECT_THAT(value, HasSubstr("; Secure")) << value;
      ++cookies;
    }
  }
  EXPECT_GT(cookies, 0);
  TTestClient plain = m_Demo.Client();
  // The same log-in over plain HTTP: here the cookies must not carry Secure.
  const TTestReply overHttp =
      plain.Post("/demo/login.do", "username=admin&password=admin-password&rememberme=true",
                 "application/x-www-form-urlencoded");
  EXPECT_THAT(overHttp.Header("Set-Cookie"), ::testing::Not(HasSubstr("Secure")));
}

TEST_F(HttpsTest, OnlyTls12AndLaterAreSpoken) {
  const struct {
    long m_MaxVersion;
    bool m_Served;
  } cases[] = {
      {CURL_SSLVERSION_MAX_TLSv1_0, false},
      {CURL_SSLVERSION_MAX_TLSv1_1, false},
      {CURL_SSLVERSION_MAX_TLSv1_2, true},
      {CURL_SSLVERSION_MAX_TLSv1_3, true},
  };
  for (const auto& c : cases) {
    const TTransferResult result = Get("/demo/login.do", "", c.m_MaxVersion);
    // Served means the transfer succeeded and returned 200; a failed handshake counts as not
    // served.
    EXPECT_EQ(!result.Failed() && result.m_Status == 200, c.m_Served) << c.m_MaxVersion;
  }
}

TEST(HttpsStartTest, AKeyThatIsNotTheCertificatesFailsAndHttpGoesOn) {
  TDemoServer demo;
  demo.Server().SetHttpsPort(0);
  // The key does not belong to the certificate, so StartHttps fails, no HTTPS port is open (0),
  // and HTTP still serves the log-in page.
  const TResult<void> started =
      demo.Server().StartHttps({ReadWholeFile(TestCertificates() + "server.pem"),
                                ReadWholeFile(TestCertificates() + "rogue.key")},
                               0);
  EXPECT_FALSE(started);
  EXPECT_EQ(demo.Server().GetHttpsListeningPort(), 0);
  EXPECT_EQ(demo.Client().Get("/demo/login.do").m_Status, 200);
}

}  // namespace
