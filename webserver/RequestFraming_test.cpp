// Framing a server must refuse, sent over raw sockets: each request is
// followed on the same connection by a second one, which must never reach a
// handler (the connection is closed after the refusal).

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "foundation/runtime/Mutex.h"
#include "webserver/HttpListener.h"
#include "webserver/RequestFraming.h"
#include "webserver/WebTestClient.h"

namespace {

using namespace std::string_literals;

struct TFramingCase {
  // Names the case in failure messages.
  const char* m_Description;
  std::string m_Head;  // up to and including the blank line, plus any body
  // The status expected in the answer's first status line.
  int m_Status;
  // Refused by libmicrohttpd itself before the head reaches the listener:
  // Debian 12's version (0.9.75) sends the head of that answer twice.
  bool m_AnsweredByTheLibrary = false;
};

// Counts every "HTTP/1.1 " in the answer, each search starting one byte past the last hit; a count
// of 1 shows the smuggled request got no answer of its own.
int StatusLines(const std::string& answer) {
  int count = 0;
  for (size_t at = answer.find("HTTP/1.1 "); at != std::string::npos;
       at = answer.find("HTTP/1.1 ", at + 1)) {
    ++count;
  }
  return count;
}

// A complete, valid request, so any bytes the server misreads as a new request would reach the
// handler as "/smuggled".
constexpr const char* kSmuggled = "GET /smuggled HTTP/1.1\r\nHost: a\r\n\r\n";

class RequestFramingTest : public ::testing::TestWithParam<TFramingCase> {
 protected:
  RequestFramingTest()
      : m_Listener(
            [this](THttpListenerRequest& request, THttpListenerResponse& response) {
              TMutexLock lock(m_Lock);
              // Records each target that reaches a handler; the tests expect none from a refused
              // head.
              m_Targets.push_back(request.m_Target);
              response.m_Body = "served";
            },
            "Wexmoor/3.0", {}) {
    // Port 0 lets the system choose a free port, read back through BoundPort.
    EXPECT_TRUE(m_Listener.Start("127.0.0.1", 0));
  }

  std::vector<std::string> Targets() {
    TMutexLock lock(m_Lock);
    // Returns a copy taken under the lock, so the check never reads while a listener thread
    // appends.
    return m_Targets;
  }

  // Declared before the listener, which uses them until it has stopped.
  TMutex m_Lock;
  // Filled only by the handler, on listener threads.
  std::vector<std::string> m_Targets NODRIX_GUARDED_BY(m_Lock);
  THttpListener m_Listener;
};

TEST_P(RequestFramingTest, IsRefusedAndTheConnectionClosed) {
  const TFramingCase& framing = GetParam();
  TRawConnection connection(m_Listener.BoundPort());
  // Both requests go in one send, so the smuggled one sits right behind the case's bytes on the
  // same connection.
  ASSERT_TRUE(connection.Send(framing.m_Head + kSmuggled));
  std::string answer = connection.Receive(5000);
  EXPECT_EQ(RawStatus(answer), framing.m_Status) << framing.m_Description << "\n" << answer;
  // The library's own answers may hold more than one status line, so for those cases only the
  // status is checked.
  if (!framing.m_AnsweredByTheLibrary) {
    EXPECT_EQ(StatusLines(answer), 1) << framing.m_Description << "\n" << answer;
  }
  // The server must close the connection instead of reading on, or the smuggled request would be
  // served.
  EXPECT_TRUE(connection.WaitForClose(5000)) << framing.m_Description;
  // Empty means neither the case's request nor the smuggled one reached the handler.
  EXPECT_EQ(Targets(), std::vector<std::string>()) << framing.m_Description;
  // The same request with clean framing is served.
  EXPECT_EQ(RawStatus(SendRaw(m_Listener.BoundPort(),
                              "GET /after HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n")),
            200);
}

// Test names come from the case index, because the descriptions hold spaces that test names
// cannot.
INSTANTIATE_TEST_SUITE_P(
    Framing, RequestFramingTest,
    ::testing::Values(
        TFramingCase{"a body on GET",
                     "GET /x HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello", 400},
        TFramingCase{"a chunked body on GET",
                     "GET /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                     400},
        TFramingCase{"a body on HEAD", "HEAD /x HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\n\r\nab",
                     400},
        TFramingCase{"two different Content-Length headers",
                     "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nContent-Length: "
                     "40\r\n\r\nabc",
                     400},
        TFramingCase{"a Content-Length list",
                     "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 3, 40\r\n\r\nabc", 400, true},
        TFramingCase{"Content-Length with a plus sign",
                     "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: +3\r\n\r\nabc", 400, true},
        TFramingCase{"Content-Length and Transfer-Encoding",
                     "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nTransfer-Encoding: "
                     "chunked\r\n\r\n0\r\n\r\n",
                     400},
        TFramingCase{"an unknown transfer coding",
                     "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\nabc", 501},
        TFramingCase{"a coding list ending in chunked",
                     "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
                     "0\r\n\r\n",
                     501},
        TFramingCase{"chunked twice",
                     "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n"
                     "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                     400},
        TFramingCase{"chunked followed by a tab, without a length",
                     "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\t\r\n\r\n"
                     "3\r\nabc\r\n0\r\n\r\n",
                     400},
        TFramingCase{"chunked followed by a space, without a length",
                     "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked \r\n\r\n"
                     "3\r\nabc\r\n0\r\n\r\n",
                     400},
        // Chunk sizes are read inside the library, beyond the listener's
        // sight: a body must declare its length.
        TFramingCase{"a chunked body",
                     "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "3\r\nabc\r\n0\r\n\r\n",
                     411},
        TFramingCase{"a chunk size of 2^64 - 1",
                     "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "ffffffffffffffff\r\nabc\r\n0\r\n\r\n",
                     411},
        TFramingCase{"a space before the colon",
                     "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n",
                     400},
        TFramingCase{"bare LF head lines", "GET /x HTTP/1.1\nHost: a\nAccept: */*\n\n", 400},
        TFramingCase{"a bare LF as the blank line", "GET /x HTTP/1.1\r\nHost: a\r\n\n", 400},
        TFramingCase{"a bare LF after the last header line", "GET /x HTTP/1.1\r\nHost: a\n\r\n",
                     400},
        TFramingCase{"a bare LF after the request line of a head without headers",
                     "GET /x HTTP/1.0\n\r\n", 400},
        TFramingCase{"one bare LF header line", "GET /x HTTP/1.1\r\nHost: a\nAccept: */*\r\n\r\n",
                     400},
        TFramingCase{"an obs-fold header line",
                     "GET /x HTTP/1.1\r\nHost: a\r\nX-Folded: one\r\n two\r\n\r\n", 400},
        TFramingCase{"an obs-fold line with a tab",
                     "GET /x HTTP/1.1\r\nHost: a\r\nX-Folded: one\r\n\ttwo\r\n\r\n", 400},
        TFramingCase{"a NUL in a header value",
                     std::string("GET /x HTTP/1.1\r\nHost: a\r\nX-Nul: a\0b\r\n\r\n", 41), 400},
        TFramingCase{"a NUL as the last byte of the last header value",
                     "GET /x HTTP/1.1\r\nHost: a\r\nX-Nul: ab\0\r\n\r\n"s, 400},
        TFramingCase{"a NUL as the last byte of a header value before another",
                     "GET /x HTTP/1.1\r\nX-Nul: ab\0\r\nHost: a\r\n\r\n"s, 400},
        TFramingCase{"a space in the target", "GET /x y HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        TFramingCase{"a tab in the target", "GET /x\ty HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        TFramingCase{"HTTP/1.1 without Host", "GET /x HTTP/1.1\r\nAccept: */*\r\n\r\n", 400},
        TFramingCase{"two Host headers", "GET /x HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        TFramingCase{"a lone CR in a header value",
                     "GET /x HTTP/1.1\r\nHost: a\r\nX-Cr: a\rb\r\n\r\n", 400},
        TFramingCase{"an unknown method", "BREW /pot HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        TFramingCase{
            "a target above the limit",
            "GET /" + std::string(kMaxRequestTargetLength, 'u') + " HTTP/1.1\r\nHost: a\r\n\r\n",
            414}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
