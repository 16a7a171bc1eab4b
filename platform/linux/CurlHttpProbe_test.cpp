/*
 * Checks the libcurl HTTP probe against a local test server: which final statuses count as
 * success, what each request carries through a redirect, and how transport failures are classed.
 * The fixture builds one probe with a 5000 ms connect and a 1000 ms read time-out and registers
 * every canned response in SetUp. Each test then only issues Get calls and inspects the
 * THttpProbeResult fields or the requests the server recorded.
 */
#include "platform/linux/CurlHttpProbe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/TestHttpServer.h"

// Every request goes to a test server on 127.0.0.1.

namespace {

constexpr const char* kUserAgent = "Mozilla/5.0 (VantiroNodrix/1.0.0.0)";

// A loopback port that nobody listens on (the kernel's pick, closed again).
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

class CurlHttpProbeTest : public ::testing::Test {
 protected:
  TTestHttpServer m_Server;
  // The short 1000 ms read time-out keeps the /silent case quick; the transport test expects that
  // case to end as ETimeoutError.
  TCurlHttpProbe m_Probe{5000, 1000};

  void SetUp() override {
    m_Server.SetResponse("/ok", {200, "OK", {{"Content-Type", "text/html"}}, "<p>fine</p>", false});
    m_Server.SetResponse("/choices", {300, "Multiple Choices", {}, "pick one", false});
    m_Server.SetResponse("/moved",
                         {301, "Moved Permanently", {{"Location", "/ok"}}, "gone", false});
    // Redirects with an absolute URL to /moved, which redirects again with a relative one, so a
    // single chain exercises both Location forms.
    m_Server.SetResponse("/moved-twice",
                         {302, "Found", {{"Location", m_Server.Url("/moved")}}, "", false});
    m_Server.SetResponse("/moved-to-missing",
                         {307, "Temporary Redirect", {{"Location", "/missing"}}, "", false});
    // Redirects to itself; the transport test expects this to end as EHTTPClientError instead of
    // running forever.
    m_Server.SetResponse("/loop", {302, "Found", {{"Location", "/loop"}}, "", false});
    m_Server.SetResponse("/no-content", {204, "No Content", {}, "", false});
    m_Server.SetResponse("/broken", {500, "Internal Server Error", {}, "oops", false});
    // The only response with the last field true; the transport test expects it to run into the
    // read time-out.
    m_Server.SetResponse("/silent", {200, "OK", {}, "", true});
    // A 1 MiB body that must still report 200 like /ok.
    m_Server.SetResponse("/big", {200, "OK", {}, std::string(1 << 20, 'x'), false});
  }
};

TEST_F(CurlHttpProbeTest, TheFinalStatusDecides) {
  struct TCase {
    const char* path;
    bool success;
    int status;
    const char* text;
    const char* errorClass;
  };
  // Success and error class are independent: 300 counts as success yet still carries
  // EHTTPProtocolException, while the 2xx cases carry no class. Redirect chains report the final
  // target, e.g. /moved-to-missing answers 307 and then 404, and the result is 404.
  const TCase cases[] = {
      {"/ok", true, 200, "OK", ""},
      {"/no-content", true, 204, "No Content", ""},
      {"/big", true, 200, "OK", ""},
      {"/choices", true, 300, "Multiple Choices", "EHTTPProtocolException"},
      {"/moved", true, 200, "OK", ""},
      {"/moved-twice", true, 200, "OK", ""},
      {"/missing", false, 404, "Not Found", "EHTTPProtocolException"},
      {"/moved-to-missing", false, 404, "Not Found", "EHTTPProtocolException"},
      {"/broken", false, 500, "Internal Server Error", "EHTTPProtocolException"},
  };
  for (const TCase& c : cases) {
    const THttpProbeResult result = m_Probe.Get(m_Server.Url(c.path), kUserAgent);
    EXPECT_EQ(result.m_Success, c.success) << c.path;
    EXPECT_EQ(result.m_StatusCode, c.status) << c.path;
    EXPECT_EQ(result.m_StatusText, c.text) << c.path;
    EXPECT_EQ(result.m_ErrorClass, c.errorClass) << c.path;
    // The message is checked only where a class is expected, and it must equal the status line,
    // e.g. "HTTP/1.1 404 Not Found".
    if (*c.errorClass) {
      EXPECT_EQ(result.m_ErrorMessage, "HTTP/1.1 " + std::to_string(c.status) + " " + c.text)
          << c.path;
    }
  }
}

TEST_F(CurlHttpProbeTest, SendsTheNoCacheHeadersAndTheUserAgent) {
  // The query string must survive on the first request. The redirect to /ok makes a second
  // request, and both requests must carry the same headers.
  ASSERT_TRUE(m_Probe.Get(m_Server.Url("/moved?x=1"), kUserAgent).m_Success);
  const std::vector<TTestHttpRequest> requests = m_Server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].m_Target, "/moved?x=1");
  EXPECT_EQ(requests[1].m_Target, "/ok");
  for (const TTestHttpRequest& request : requests) {
    EXPECT_EQ(request.m_Method, "GET");
    EXPECT_EQ(request.Header("Pragma"), "no-cache");
    EXPECT_EQ(request.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(request.Header("User-Agent"), kUserAgent);
  }
}

TEST_F(CurlHttpProbeTest, TransportFailuresCarryAClassAndAMessage) {
  struct TCase {
    std::string url;
    const char* errorClass;
  };
  // One case for each failure: a refused connection, a read time-out, a redirect loop, a scheme
  // other than http or https, and an unparsable URL.
  const TCase cases[] = {
      {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", "ESocketError"},
      {m_Server.Url("/silent"), "ETimeoutError"},
      {m_Server.Url("/loop"), "EHTTPClientError"},
      {"ftp://127.0.0.1/file", "EHTTPClientError"},
      {"not a url", "EHTTPClientError"},
  };
  for (const TCase& c : cases) {
    const THttpProbeResult result = m_Probe.Get(c.url, kUserAgent);
    EXPECT_FALSE(result.m_Success) << c.url;
    EXPECT_EQ(result.m_ErrorClass, c.errorClass) << c.url << ": " << result.m_ErrorMessage;
    EXPECT_FALSE(result.m_ErrorMessage.empty()) << c.url;
  }
}

// The assertion only checks that the factory's probe completes a successful Get; it does not read
// the time-out values.
TEST(CurlHttpProbeFactoryTest, TheMachinesProbeUsesTheDefaultTimeouts) {
  TTestHttpServer server;
  server.SetResponse("/", {200, "OK", {}, "", false});
  EXPECT_TRUE(CreateHttpProbe()->Get(server.Url("/"), kUserAgent).m_Success);
}

}  // namespace
