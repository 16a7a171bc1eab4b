#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/Result.h"

// The HTTP listener under the web server: sockets, request parsing and
// response writing on a few I/O threads (libmicrohttpd, in HttpListener.cpp),
// handlers on worker threads. Everything above sees these plain structures.

using THttpHeaderList = std::vector<std::pair<std::string, std::string>>;

// The first value of the header of that name (any case); empty when absent.
std::string FindHeader(const THttpHeaderList& headers, std::string_view name);

class THttpListenerLater;

// What the listener read of one request.
struct THttpListenerRequest {
  std::string m_Method;  // the command as sent ("GET")
  std::string m_Target;  // the request target as sent, still encoded ("/a%20b?x=1")
  std::string m_Version;
  THttpHeaderList m_Headers;
  // Freed once the handler has returned: an answer given later never reads it.
  std::string m_Body;
  std::string m_RemoteAddress;
  int m_RemotePort = 0;
  std::string m_LocalAddress;  // this end of the connection: the address the client reached
  int m_LocalPort = 0;
  bool m_Secure = false;  // came over TLS

  // Set by the listener (empty elsewhere): leaves the answer open when the
  // handler returns, see THttpListenerLater.
  std::function<std::shared_ptr<THttpListenerLater>(std::chrono::milliseconds timeout,
                                                    std::function<void()> onTimeout)>
      m_AnswerLater;

  std::string Header(std::string_view name) const { return FindHeader(m_Headers, name); }
};

// The answer to a request that its handler left open (m_AnswerLater): the
// connection waits, holding no thread, until Send. Send writes the response
// object the handler was given, as it is filled by then; it may be called
// from any thread, also before the handler has returned, and only the first
// call counts. Without Send within the time-out the listener calls
// onTimeout on a worker thread, which must fill the response and Send; it is
// also called when the listener stops.
class THttpListenerLater {
 public:
  virtual ~THttpListenerLater() = default;
  virtual void Send() = 0;
};

// What the listener writes back. Content-Length comes from the body; HEAD
// requests get the headers only.
struct THttpListenerResponse {
  int m_Status = 200;
  THttpHeaderList m_Headers;  // Content-Type, Location, Set-Cookie, ... (one entry per line)
  std::string m_Body;
};

// Bounds that keep a client from holding memory or threads without end.
struct THttpListenerLimits {
  size_t m_MaxBodySize = size_t{4} << 20;            // larger bodies: 413 before they are read
  size_t m_MaxHeadSize = size_t{32} << 10;           // request line and headers together: 431
  size_t m_MaxUrlEncodedBodySize = size_t{1} << 20;  // form bodies the pages send: 413 above
  // The bodies of all connections together, each counted by its declared
  // length until its handler has returned: a body beyond it is 503 before it
  // is read.
  size_t m_MaxBufferedBodies = size_t{64} << 20;
  // What one client (an IPv4 address, an IPv6 /64) may hold of it, so that
  // one host cannot lock the others out.
  size_t m_MaxBufferedBodiesPerClient = size_t{8} << 20;
  // The last m_SmallBodyReserve bytes of it go only to a client whose bodies
  // together stay within m_SmallBodySize (a log-in, a helper's report): such
  // a client gets through while many hosts hold the rest.
  size_t m_SmallBodySize = size_t{64} << 10;
  size_t m_SmallBodyReserve = size_t{4} << 20;
  int m_ReadTimeoutSeconds = 20;     // silence while a request is read or its answer written
  int m_HeadTimeoutSeconds = 30;     // the whole request line and headers
  int m_RequestTimeoutSeconds = 60;  // the whole request: head and body
  int m_KeepAliveSeconds = 5;        // silence before the next request (and between its pieces)
  int m_MaxConnections = 4000;       // open connections in all
  // Open connections of one client (ClientAddressGroup: an IPv4 address or
  // an IPv6 /64).
  int m_MaxConnectionsPerClient = 1000;
  // Threads that read and write every connection (epoll). Documents and quick
  // actions are answered on them, so there are more than a small machine has
  // cores: one busy with a page holds up fewer of the other connections.
  int m_IoThreads = 4;
  // Threads that run handlers, made on demand up to this many and ended when
  // idle. A handler that waits (a long poll) should answer later instead of
  // holding one (THttpListenerLater).
  int m_MaxThreads = 256;
};

// The certificate chain and private key (PEM) of a listener that speaks TLS
// (1.2 and 1.3 only, GnuTLS's default ciphers).
struct THttpListenerTls {
  std::string m_CertificatePem;
  std::string m_KeyPem;
};

class THttpListenerImpl;

// Listens on one address and port and calls the handler once per request
// whose framing is sound, on a worker thread (any number at once). The
// handler must not throw; if it does, the client gets 500.
class THttpListener {
 public:
  using THandler = std::function<void(THttpListenerRequest&, THttpListenerResponse&)>;
  // Whether a request is quick work (a document from the page cache, an
  // action that only computes from memory) that the I/O thread may handle
  // itself, sparing the hand-over to a worker. Such a request cannot be
  // answered later. If it throws, the request goes to a worker.
  using TRunsInline = std::function<bool(const THttpListenerRequest&)>;
  // Whether a request that declares a body is answered from its head alone,
  // its body never read (it would be refused whatever the body holds: a
  // request that lacks the log-in it needs); fills the response then. Runs
  // on the I/O thread, so it must never wait. If it throws, the body is read.
  using TAnswersOnHead = std::function<bool(THttpListenerRequest&, THttpListenerResponse&)>;

  // tls: the listener speaks HTTPS with that certificate (a pair the TLS
  // library refuses fails StartAccepting).
  THttpListener(THandler handler, std::string serverSoftware, THttpListenerLimits limits,
                TRunsInline runsInline = {}, TAnswersOnHead answersOnHead = {},
                std::optional<THttpListenerTls> tls = std::nullopt);
  ~THttpListener();
  THttpListener(const THttpListener&) = delete;
  THttpListener& operator=(const THttpListener&) = delete;

  // Every address, IPv6 and IPv4 (dual stack; IPv4 alone where the system
  // has no IPv6). IPv4 clients appear with their IPv4 address.
  static constexpr const char* kAnyAddress = "::";

  // Bind, then StartAccepting; the failure of either.
  TResult<void> Start(const std::string& ip, int port);
  // Binds the listening socket; no request is served yet. A failure keeps
  // the system's reason (port in use: std::errc::address_in_use; no
  // permission; an address not on this machine). Port 0 takes any free port
  // (see BoundPort).
  TResult<void> Bind(const std::string& ip, int port);
  // Accepts connections on the I/O threads (after a successful Bind).
  TResult<void> StartAccepting();
  // Closes the listening socket, cuts off connections that are reading a
  // request, answers open ones through their time-out and waits for running
  // handlers to finish; then every connection is closed.
  void Stop();
  bool IsActive() const;
  // The port bound by the last successful Bind.
  int BoundPort() const;

  // The machine's host name.
  static std::string LocalHostName();

 private:
  const THandler m_Handler;
  const TRunsInline m_RunsInline;
  const TAnswersOnHead m_AnswersOnHead;
  const std::string m_ServerSoftware;
  const THttpListenerLimits m_Limits;
  const std::optional<THttpListenerTls> m_Tls;

  mutable TMutex m_StartStopLock;
  std::unique_ptr<THttpListenerImpl> m_Server NODRIX_GUARDED_BY(m_StartStopLock);  // set once bound
  int m_BoundPort NODRIX_GUARDED_BY(m_StartStopLock) = 0;
};
