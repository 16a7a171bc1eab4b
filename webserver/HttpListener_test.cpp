#include "webserver/HttpListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/runtime/Mutex.h"
#include "tests/support/Eventually.h"
#include "webserver/WebTestClient.h"

namespace {

using namespace std::chrono_literals;

// A listener on a free port whose handler echoes what it read and can be
// told to hold requests until released.
class ListenerTest : public ::testing::Test {
 protected:
  void StartListener(THttpListenerLimits limits = {}, const std::string& ip = "127.0.0.1") {
    m_Listener = std::make_unique<THttpListener>(
        [this](THttpListenerRequest& request, THttpListenerResponse& response) {
          Handle(request, response);
        },
        "Wexmoor/3.0", limits);
    ASSERT_TRUE(m_Listener->Start(ip, 0));
    m_Port = m_Listener->BoundPort();
  }

  void TearDown() override {
    Release();
    if (m_Listener) {
      m_Listener->Stop();
    }
  }

  void Handle(THttpListenerRequest& request, THttpListenerResponse& response) {
    ++m_Handled;
    if (request.m_Target.rfind("/later", 0) == 0) {
      // The response is filled below and goes out at SendLaterAnswers (or
      // through the time-out when the listener stops).
      auto later = request.m_AnswerLater(60s, [this] { SendLaterAnswers(); });
      TMutexLock lock(m_Lock);
      m_LaterAnswers.push_back(std::move(later));
    }
    if (request.m_Target.rfind("/hold", 0) == 0) {
      TUniqueLock lock(m_Lock);
      ++m_Holding;
      m_Changed.notify_all();
      lock.WaitFor(m_Changed, 60s, [this]() NODRIX_REQUIRES(m_Lock) { return m_Released; });
      --m_Holding;
    }
    response.m_Status = 200;
    response.m_Headers.emplace_back("Content-Type", "text/plain");
    response.m_Headers.emplace_back("X-Method", request.m_Method);
    response.m_Headers.emplace_back("X-Target", request.m_Target);
    response.m_Headers.emplace_back("X-Content-Type", request.Header("Content-Type"));
    response.m_Headers.emplace_back("X-Remote", request.m_RemoteAddress);
    response.m_Body = "body=" + request.m_Body + ";" + std::string(500, 'x');
  }

  bool WaitForHolding(int count) {
    TUniqueLock lock(m_Lock);
    return lock.WaitFor(m_Changed, 30s,
                        [&]() NODRIX_REQUIRES(m_Lock) { return m_Holding >= count; });
  }

  void Release() {
    TMutexLock lock(m_Lock);
    m_Released = true;
    m_Changed.notify_all();
  }

  size_t LaterAnswers() {
    TMutexLock lock(m_Lock);
    return m_LaterAnswers.size();
  }

  void SendLaterAnswers() {
    std::vector<std::shared_ptr<THttpListenerLater>> answers;
    {
      TMutexLock lock(m_Lock);
      answers = m_LaterAnswers;
    }
    for (const auto& answer : answers) {
      answer->Send();
    }
  }

  std::unique_ptr<THttpListener> m_Listener;
  int m_Port = 0;
  std::atomic<int> m_Handled{0};
  TMutex m_Lock;
  std::condition_variable m_Changed;
  int m_Holding NODRIX_GUARDED_BY(m_Lock) = 0;
  bool m_Released NODRIX_GUARDED_BY(m_Lock) = false;
  std::vector<std::shared_ptr<THttpListenerLater>> m_LaterAnswers NODRIX_GUARDED_BY(m_Lock);
};

TEST_F(ListenerTest, PassesTheRequestAndWritesTheResponse) {
  StartListener();
  TTestClient client(m_Port);
  TTestReply reply = client.Post("/a%20b?x=1", "payload", "text/plain");
  EXPECT_EQ(reply.m_Status, 200);
  EXPECT_EQ(reply.Header("Server"), "Wexmoor/3.0");
  EXPECT_EQ(reply.Header("X-Method"), "POST");
  EXPECT_EQ(reply.Header("X-Target"), "/a%20b?x=1") << "the target arrives still encoded";
  EXPECT_EQ(reply.m_Body.substr(0, 13), "body=payload;");
}

// Every address takes IPv4 and IPv6 clients on one port; an IPv4 client is
// known by its IPv4 address, as the host check and the limits expect.
TEST_F(ListenerTest, EveryAddressServesIPv4AndIPv6) {
  StartListener({}, THttpListener::kAnyAddress);
  const struct {
    const char* from;
    const char* seenAs;
  } cases[] = {{"127.0.0.2", "127.0.0.2"}, {"::1", "::1"}};
  for (const auto& c : cases) {
    TRawConnection connection(m_Port, c.from);
    ASSERT_TRUE(connection.Send("GET /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
    const std::string answer = connection.Receive(3000);
    EXPECT_EQ(RawStatus(answer), 200) << c.from;
    EXPECT_NE(answer.find(std::string("X-Remote: ") + c.seenAs + "\r\n"), std::string::npos)
        << c.from << ": " << answer.substr(0, 300);
  }
}

// One client may keep a bounded number of connections open; others still get
// theirs, and a closed one makes room.
TEST_F(ListenerTest, OneClientHoldsABoundedNumberOfConnections) {
  THttpListenerLimits limits;
  limits.m_MaxConnectionsPerClient = 2;
  StartListener(limits);
  auto first = std::make_unique<TRawConnection>(m_Port, "127.0.0.2");
  TRawConnection second(m_Port, "127.0.0.2");
  // Both are counted once the library has taken them: a request answered on each shows that.
  for (TRawConnection* connection : {first.get(), &second}) {
    ASSERT_TRUE(connection->Send("GET /x HTTP/1.1\r\nHost: a\r\n\r\n"));
    ASSERT_EQ(RawStatus(connection->ReceiveUntil("body=", 3000)), 200);
  }
  TRawConnection third(m_Port, "127.0.0.2");
  EXPECT_TRUE(third.WaitForClose(3000)) << "a third of the same client";
  TRawConnection other(m_Port, "127.0.0.3");
  ASSERT_TRUE(other.Send("GET /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
  EXPECT_EQ(RawStatus(other.Receive(3000)), 200) << "another client";
  first.reset();
  // Each try is a connection of its own: once one is served, that is the answer.
  bool served = false;
  EXPECT_TRUE(Eventually([&] {
    if (!served) {
      TRawConnection again(m_Port, "127.0.0.2");
      served = again.Send("GET /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n") &&
               RawStatus(again.Receive(1000)) == 200;
    }
    return served;
  })) << "room again once one closed";
}

// A failed start keeps the system's reason, so that a caller can tell a
// busy port from one it may not use at all.
TEST_F(ListenerTest, AFailedStartKeepsTheReasonAndAnotherPortWorks) {
  StartListener();
  THttpListener second([](THttpListenerRequest&, THttpListenerResponse&) {}, "Wexmoor/3.0", {});
  const struct {
    std::string ip;
    int port;
    std::errc reason;
  } cases[] = {
      {"127.0.0.1", m_Port, std::errc::address_in_use},
      // TEST-NET-1, on no interface of this machine: bind refuses it
      // without a packet sent.
      {"192.0.2.1", 0, std::errc::address_not_available},
      {"no-address", 0, std::errc::invalid_argument},
  };
  for (const auto& c : cases) {
    const TResult<void> started = second.Start(c.ip, c.port);
    ASSERT_FALSE(started) << c.ip;
    EXPECT_TRUE(started.error().m_Code == c.reason) << c.ip << ": " << started.error().Text();
    EXPECT_EQ(started.error().m_Message, "Cannot listen on " + c.ip + " port " +
                                             std::to_string(c.port) + ": " +
                                             std::make_error_code(c.reason).message())
        << c.ip;
    EXPECT_FALSE(second.IsActive()) << c.ip;
  }
  EXPECT_TRUE(second.Start("127.0.0.1", 0));
  EXPECT_NE(second.BoundPort(), m_Port);
  second.Stop();
}

TEST_F(ListenerTest, ByteRangesAndTheLibrarysCompressionDoNotTouchTheBody) {
  StartListener();
  TTestClient client(m_Port);
  TTestReply reply = client.Get("/x", {{"Range", "bytes=0-3"}, {"Accept-Encoding", "gzip, br"}});
  EXPECT_EQ(reply.m_Status, 200);
  EXPECT_EQ(reply.m_Body.size(), 506u);
  EXPECT_EQ(reply.Header("Content-Encoding"), "");
}

TEST_F(ListenerTest, AMultipartBodyArrivesRawWithItsContentType) {
  StartListener();
  const std::string type = "multipart/form-data; boundary=XyZ";
  const std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XyZ--\r\n";
  TTestClient client(m_Port);
  TTestReply reply = client.Post("/upload", body, type);
  EXPECT_EQ(reply.m_Status, 200);
  EXPECT_EQ(reply.Header("X-Content-Type"), type);
  EXPECT_EQ(reply.m_Body.substr(0, 5 + body.size()), "body=" + body);
}

TEST_F(ListenerTest, AClientThatWaitsForContinueGetsItBeforeSendingTheBody) {
  StartListener();
  TRawConnection connection(m_Port);
  ASSERT_TRUE(connection.Send(
      "POST /x HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
  EXPECT_EQ(connection.ReceiveUntil("\r\n\r\n", 10000), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(connection.Send("data"));
  std::string answer = connection.ReceiveUntil("body=data;", 10000);
  EXPECT_EQ(RawStatus(answer), 200);
  EXPECT_NE(answer.find("body=data;"), std::string::npos);
}

TEST_F(ListenerTest, ALargeBodyArrivesWhole) {
  THttpListenerLimits limits;
  limits.m_MaxBodySize = 8 << 20;
  StartListener(limits);
  std::string body(3 << 20, 'q');
  TTestReply reply = TTestClient(m_Port).Post("/big", body, "application/octet-stream");
  EXPECT_EQ(reply.m_Status, 200);
  EXPECT_EQ(reply.m_Body.size(), 5 + body.size() + 1 + 500) << "a response above the send chunk";
}

TEST_F(ListenerTest, TraceReachesTheHandler) {
  StartListener();
  std::string answer = SendRaw(m_Port, "TRACE /t HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(RawStatus(answer), 200);
  EXPECT_NE(answer.find("X-Method: TRACE"), std::string::npos);
}

TEST_F(ListenerTest, ServesSeveralRequestsOnOneConnection) {
  StartListener();
  std::string answer = SendRaw(m_Port,
                               "GET /one HTTP/1.1\r\nHost: a\r\n\r\n"
                               "GET /two HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  EXPECT_NE(answer.find("X-Target: /one"), std::string::npos);
  EXPECT_NE(answer.find("X-Target: /two"), std::string::npos);
}

// The head checks look at how the library left each line end: heads that
// differ from the usual shape only where the standard allows are served.
TEST_F(ListenerTest, WellFormedHeadsOfEveryShapeAreServed) {
  StartListener();
  const struct {
    const char* m_Description;
    const char* m_Head;
  } cases[] = {
      {"no header at all", "GET /x HTTP/1.0\r\n\r\n"},
      {"an empty value last", "GET /x HTTP/1.1\r\nHost: a\r\nX-Empty:\r\n\r\n"},
      {"an empty value first", "GET /x HTTP/1.1\r\nX-Empty:\r\nHost: a\r\n\r\n"},
      {"a value without a space", "GET /x HTTP/1.1\r\nHost:a\r\n\r\n"},
      {"white space after a value", "GET /x HTTP/1.1\r\nHost: a \t\r\nX-Y: b  \r\n\r\n"},
      {"an empty line before the request line", "\r\nGET /x HTTP/1.1\r\nHost: a\r\n\r\n"},
  };
  for (const auto& c : cases) {
    TRawConnection connection(m_Port);
    ASSERT_TRUE(connection.Send(c.m_Head));
    std::string answer = connection.ReceiveUntil(std::string(500, 'x'), 5000);
    EXPECT_EQ(RawStatus(answer), 200) << c.m_Description << "\n" << answer;
  }
  EXPECT_EQ(m_Handled, static_cast<int>(std::size(cases)));
}

// Requests the listener refuses on its own, before the handler, and then
// closes the connection.
struct TRefusedRequest {
  const char* m_Description;
  std::string m_Bytes;
  int m_Status;  // 0: no answer at all (bytes that are no request line)
};

class ListenerRefusalTest : public ListenerTest,
                            public ::testing::WithParamInterface<TRefusedRequest> {};

TEST_P(ListenerRefusalTest, AnswersWithoutCallingTheHandlerAndKeepsServing) {
  THttpListenerLimits limits;
  limits.m_MaxBodySize = 1000;
  limits.m_MaxUrlEncodedBodySize = 500;
  limits.m_MaxHeadSize = 4096;
  StartListener(limits);
  const TRefusedRequest& refused = GetParam();
  TRawConnection connection(m_Port);
  connection.Send(refused.m_Bytes);
  std::string answer = connection.ReceiveUntil("\r\n\r\n", 3000);
  EXPECT_EQ(RawStatus(answer), refused.m_Status) << refused.m_Description << "\n" << answer;
  EXPECT_TRUE(connection.WaitForClose(3000)) << refused.m_Description;
  EXPECT_EQ(m_Handled, 0) << refused.m_Description;
  TTestClient client(m_Port);
  EXPECT_EQ(client.Get("/after").m_Status, 200) << refused.m_Description;
}

INSTANTIATE_TEST_SUITE_P(
    Listener, ListenerRefusalTest,
    ::testing::Values(
        TRefusedRequest{
            "declared body above the limit",
            "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'b'),
            413},
        TRefusedRequest{"declared body above the limit, never sent",
                        "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 100000000\r\n\r\n", 413},
        TRefusedRequest{"chunked body, whose length the listener never learns",
                        "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n800\r\n" +
                            std::string(2048, 'c') + "\r\n0\r\n\r\n",
                        411},
        TRefusedRequest{"oversize body announced with Expect",
                        "POST /x HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: "
                        "5000\r\n\r\n",
                        413},
        TRefusedRequest{"form body above its own limit, declared",
                        "POST /x HTTP/1.1\r\nHost: a\r\nContent-Type: "
                        "application/x-www-form-urlencoded\r\nContent-Length: 600\r\n\r\n" +
                            std::string(600, 'f'),
                        413},
        TRefusedRequest{"form body, chunked",
                        "POST /x HTTP/1.1\r\nHost: a\r\nContent-Type: "
                        "application/x-www-form-urlencoded\r\nTransfer-Encoding: "
                        "chunked\r\n\r\n258\r\n" +
                            std::string(600, 'f') + "\r\n0\r\n\r\n",
                        411},
        TRefusedRequest{"Content-Length and Transfer-Encoding together",
                        "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nTransfer-Encoding: "
                        "chunked\r\n\r\n0\r\n\r\n",
                        400},
        TRefusedRequest{"Content-Length that is no number",
                        "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 12abc\r\n\r\n", 400},
        TRefusedRequest{"negative Content-Length",
                        "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n", 400},
        TRefusedRequest{
            "one header line above the head limit",
            "GET /x HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(6000, 'h') + "\r\n\r\n", 431},
        TRefusedRequest{"many small headers above the head limit",
                        [] {
                          std::string head = "GET /x HTTP/1.1\r\nHost: a\r\n";
                          for (int i = 0; i < 200; ++i) {
                            head += "X-" + std::to_string(i) + ": " + std::string(40, 'v') + "\r\n";
                          }
                          return head + "\r\n";
                        }(),
                        431},
        TRefusedRequest{"request line that is no request line", "HELLO\r\n\r\n", 0},
        TRefusedRequest{"unknown method", "BREW /pot HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        TRefusedRequest{"TRACE with a body",
                        "TRACE /x HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\n\r\nab", 400},
        TRefusedRequest{"binary garbage",
                        std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\r\n\r\n", 12), 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The bodies of all connections together stay within one budget: a body
// that would pass it is refused on its head, before it is read, and what an
// ended request held can be taken again.
TEST_F(ListenerTest, BodiesBeyondTheSharedBudgetAre503UntilOthersEnd) {
  THttpListenerLimits limits;
  limits.m_MaxBodySize = 3000;
  limits.m_MaxBufferedBodies = 5000;
  StartListener(limits);
  const std::string post = "POST /first HTTP/1.1\r\nHost: a\r\nContent-Length: ";
  // Holds 3000 bytes of the budget while its body is on the way.
  TRawConnection holding(m_Port);
  ASSERT_TRUE(holding.Send(post + "3000\r\nExpect: 100-continue\r\n\r\n"));
  ASSERT_EQ(RawStatus(holding.ReceiveUntil("\r\n\r\n", 10000)), 100);

  TRawConnection refused(m_Port);
  ASSERT_TRUE(refused.Send(post + "2500\r\n\r\n"));
  std::string answer = refused.ReceiveUntil("\r\n\r\n", 10000);
  EXPECT_EQ(RawStatus(answer), 503) << answer;
  EXPECT_NE(answer.find("\r\nRetry-After: "), std::string::npos) << answer;
  EXPECT_TRUE(refused.WaitForClose(5000));
  EXPECT_EQ(TTestClient(m_Port).Post("/rest", std::string(2000, 'r'), "text/plain").m_Status, 200)
      << "what is left of the budget is taken";

  ASSERT_TRUE(holding.Send(std::string(3000, 'b')));
  EXPECT_EQ(RawStatus(holding.ReceiveUntil("body=", 10000)), 200);
  EXPECT_EQ(TTestClient(m_Port).Post("/again", std::string(2500, 'a'), "text/plain").m_Status, 200)
      << "an answered request gives its share back";
  EXPECT_EQ(m_Handled, 3);
}

// A connection from that loopback address whose head declares a body of
// that length and waits for the go-ahead; then it sends nothing, holding
// the body's share of the budget. The status is 100 when the body was
// admitted.
struct TWaitingBody {
  TWaitingBody(int port, const std::string& from, size_t length) : m_Connection(port, from) {
    m_Connection.Send("POST /body HTTP/1.1\r\nHost: a\r\nContent-Length: " +
                      std::to_string(length) + "\r\nExpect: 100-continue\r\n\r\n");
    m_Status = RawStatus(m_Connection.ReceiveUntil("\r\n\r\n", 10000));
  }

  TRawConnection m_Connection;
  int m_Status = 0;
};

// The status of a whole POST of that many bytes from that loopback address.
int PostFrom(int port, const std::string& from, size_t length) {
  TRawConnection connection(port, from);
  connection.Send("POST /body HTTP/1.1\r\nHost: a\r\nConnection: close\r\nContent-Length: " +
                  std::to_string(length) + "\r\n\r\n" + std::string(length, 'p'));
  return RawStatus(connection.ReceiveUntil("body=", 10000));
}

// One client (an address, an IPv6 network) takes no more than its share of
// the body budget: a host that declares large bodies and sends them slowly
// leaves room for the bodies of the others.
TEST_F(ListenerTest, OneClientTakesNoMoreThanItsShareOfTheBodyBudget) {
  THttpListenerLimits limits;
  limits.m_MaxBodySize = 2000;
  limits.m_MaxBufferedBodies = 8000;
  limits.m_MaxBufferedBodiesPerClient = 4000;
  limits.m_SmallBodyReserve = 0;
  StartListener(limits);
  // Four bodies from one address would fill the whole budget.
  std::vector<std::unique_ptr<TWaitingBody>> flood;
  std::vector<int> statuses;
  for (int i = 0; i < 4; ++i) {
    flood.push_back(std::make_unique<TWaitingBody>(m_Port, "127.0.0.2", 2000));
    statuses.push_back(flood.back()->m_Status);
  }
  EXPECT_EQ(statuses, (std::vector<int>{100, 100, 503, 503})) << "its share, then no more";
  EXPECT_EQ(PostFrom(m_Port, "127.0.0.3", 2000), 200) << "another client";
  EXPECT_EQ(PostFrom(m_Port, "127.0.0.4", 2000), 200) << "and one more";
  ASSERT_TRUE(flood[0]->m_Connection.Send(std::string(2000, 'b')));
  EXPECT_EQ(RawStatus(flood[0]->m_Connection.ReceiveUntil("body=", 10000)), 200)
      << "the admitted bodies are read";
}

// While clients with large bodies hold all of the budget but its reserve, a
// client with a small body still gets through.
TEST_F(ListenerTest, TheLastOfTheBodyBudgetIsKeptForSmallBodies) {
  THttpListenerLimits limits;
  limits.m_MaxBodySize = 2000;
  limits.m_MaxBufferedBodies = 8000;
  limits.m_MaxBufferedBodiesPerClient = 4000;
  limits.m_SmallBodySize = 500;
  limits.m_SmallBodyReserve = 1000;
  StartListener(limits);
  const struct {
    const char* m_From;
    size_t m_Length;
  } held[] = {{"127.0.0.2", 2000}, {"127.0.0.2", 2000}, {"127.0.0.3", 1500}, {"127.0.0.3", 1500}};
  std::vector<std::unique_ptr<TWaitingBody>> large;
  for (const auto& body : held) {
    large.push_back(std::make_unique<TWaitingBody>(m_Port, body.m_From, body.m_Length));
    ASSERT_EQ(large.back()->m_Status, 100) << body.m_From << " " << body.m_Length;
  }
  EXPECT_EQ(TWaitingBody(m_Port, "127.0.0.4", 600).m_Status, 503) << "a large body: the reserve";
  EXPECT_EQ(PostFrom(m_Port, "127.0.0.4", 500), 200) << "a small body";
  EXPECT_EQ(TWaitingBody(m_Port, "127.0.0.3", 100).m_Status, 503)
      << "a small body of a client that holds large ones";
}

// The body and its share of the budget are given back when the handler
// returns, not when the answer goes out: an answer given later (a long
// poll) holds neither while it waits.
TEST_F(ListenerTest, AnAnswerGivenLaterHoldsNoShareOfTheBodyBudget) {
  THttpListenerLimits limits;
  limits.m_MaxBodySize = 3000;
  limits.m_MaxBufferedBodies = 5000;
  limits.m_SmallBodyReserve = 0;
  StartListener(limits);
  TRawConnection waiting(m_Port);
  const std::string body(3000, 'w');
  ASSERT_TRUE(
      waiting.Send("POST /later HTTP/1.1\r\nHost: a\r\nContent-Length: 3000\r\n\r\n" + body));
  ASSERT_TRUE(Eventually([this] { return LaterAnswers() == 1; }));
  EXPECT_TRUE(Eventually([this] {
    return TTestClient(m_Port).Post("/next", std::string(3000, 'n'), "text/plain").m_Status == 200;
  })) << "the waiting answer still holds the body's share";
  SendLaterAnswers();
  std::string answer = waiting.ReceiveUntil(std::string(500, 'x'), 10000);
  EXPECT_EQ(RawStatus(answer), 200);
  EXPECT_NE(answer.find("body=" + body + ";"), std::string::npos)
      << "the handler read the body before it was freed";
}

TEST_F(ListenerTest, AnUriAboveTheLibraryLimitGets414) {
  StartListener();
  std::string answer =
      SendRaw(m_Port, "GET /" + std::string(9000, 'u') + " HTTP/1.1\r\nHost: a\r\n\r\n", 1000);
  EXPECT_EQ(RawStatus(answer), 414);
  EXPECT_EQ(m_Handled, 0);
}

// Sends piece(0), piece(1), ... 200 ms apart (for 20 s at most); true once
// the server has closed the connection.
bool TrickleUntilClosed(TRawConnection& connection, const std::function<std::string(int)>& piece) {
  for (int i = 0; i < 100; ++i) {
    if (!connection.Send(piece(i)) || connection.WaitForClose(200)) {
      return true;
    }
  }
  return false;
}

TEST_F(ListenerTest, AClientThatTricklesItsHeadIsCutOff) {
  THttpListenerLimits limits;
  limits.m_HeadTimeoutSeconds = 1;
  StartListener(limits);
  TRawConnection connection(m_Port);
  ASSERT_TRUE(connection.Send("GET /slow HTTP/1.1\r\n"));
  // One header line every 200 ms: every read is quick, the head never ends.
  EXPECT_TRUE(TrickleUntilClosed(connection, [](int i) {
    return "X-" + std::to_string(i) + ": v\r\n";
  })) << "the server must end the connection on its own";
  EXPECT_EQ(m_Handled, 0);
}

TEST_F(ListenerTest, AClientThatTricklesItsBodyIsCutOff) {
  THttpListenerLimits limits;
  limits.m_RequestTimeoutSeconds = 1;
  StartListener(limits);
  TRawConnection connection(m_Port);
  ASSERT_TRUE(connection.Send("POST /slow HTTP/1.1\r\nHost: a\r\nContent-Length: 100000\r\n\r\n"));
  // One byte every 200 ms: every read is quick, the body never ends.
  EXPECT_TRUE(TrickleUntilClosed(connection, [](int) { return std::string("x"); }))
      << "the server must end the connection on its own";
  EXPECT_EQ(m_Handled, 0);
}

TEST_F(ListenerTest, WaitingLongPollsDoNotStarveOtherRequests) {
  StartListener();
  constexpr int kPolls = 20;
  std::vector<std::future<TTestReply>> polls;
  for (int i = 0; i < kPolls; ++i) {
    polls.push_back(
        std::async(std::launch::async, [this] { return TTestClient(m_Port).Get("/hold"); }));
  }
  ASSERT_TRUE(WaitForHolding(kPolls));
  auto started = std::chrono::steady_clock::now();
  TTestReply other = TTestClient(m_Port).Get("/other");
  EXPECT_EQ(other.m_Status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  Release();
  for (auto& poll : polls) {
    EXPECT_EQ(poll.get().m_Status, 200);
  }
}

TEST_F(ListenerTest, StopClosesIdleConnectionsAtOnce) {
  THttpListenerLimits limits;
  limits.m_KeepAliveSeconds = 60;
  StartListener(limits);
  std::string answer;
  std::thread idle([&] { answer = SendRaw(m_Port, "GET /x HTTP/1.1\r\nHost: a\r\n\r\n", 30000); });
  while (m_Handled == 0) {
    std::this_thread::sleep_for(10ms);
  }
  auto started = std::chrono::steady_clock::now();
  m_Listener->Stop();
  idle.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(RawStatus(answer), 200);
  EXPECT_FALSE(m_Listener->IsActive());
}

// A client that is still sending (its read time-out and deadlines are far
// off) must not hold up the stop of the service.
TEST_F(ListenerTest, StopCutsOffClientsInTheMiddleOfTheirRequest) {
  const struct {
    const char* description;
    const char* sent;
  } cases[] = {
      {"in the head", "POST /x HTTP/1.1\r\nHost: a\r\nX-Slow: "},
      {"in the body", "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\nab"},
  };
  for (const auto& c : cases) {
    StartListener();
    TRawConnection connection(m_Port);
    ASSERT_TRUE(connection.Send(c.sent));
    std::this_thread::sleep_for(200ms);  // the connection's thread is reading
    auto started = std::chrono::steady_clock::now();
    m_Listener->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << c.description;
    EXPECT_TRUE(connection.WaitForClose(5000)) << c.description;
    EXPECT_EQ(m_Handled, 0) << c.description;
  }
}

}  // namespace
