#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// The HTTP listener under the web server: sockets, connection threads,
// request parsing and response writing. It is the only part of the tree that
// knows the HTTP library (cpp-httplib, in HttpListener.cpp); everything above
// sees these plain structures.

using THttpHeaderList = std::vector<std::pair<std::string, std::string>>;

// The first value of the header of that name (any case); empty when absent.
std::string FindHeader(const THttpHeaderList& headers, std::string_view name);

// What the listener read of one request.
struct THttpListenerRequest {
  std::string m_Method;  // the command as sent ("GET")
  std::string m_Target;  // the request target as sent, still encoded ("/a%20b?x=1")
  std::string m_Version;
  THttpHeaderList m_Headers;
  std::string m_Body;
  std::string m_RemoteAddress;
  int m_RemotePort = 0;

  std::string Header(std::string_view name) const { return FindHeader(m_Headers, name); }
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
  size_t m_MaxBodySize = size_t{4} << 20;   // larger bodies: 413 before they are read
  size_t m_MaxHeadSize = size_t{32} << 10;  // request line and headers together: 400
  int m_ReadTimeoutSeconds = 20;            // one read or write of a connection
  int m_HeadTimeoutSeconds = 30;            // the whole request line and headers
  int m_RequestTimeoutSeconds = 60;         // the whole request: head and body
  int m_KeepAliveSeconds = 5;               // idle wait for the next request
  int m_KeepAliveMaxCount = 1000;           // requests per connection
  // Connection threads. A connection keeps its thread while it lives, and a
  // long poll holds one for up to 50 s, so the pool grows on demand up to
  // this many threads; further connections wait in the accept queue.
  int m_MaxThreads = 256;
};

class THttpListenerImpl;

// Listens on one address and port and calls the handler once per request, on
// the connection's thread (any number at once). The handler must not throw;
// if it does, the client gets 500.
class THttpListener {
 public:
  using THandler = std::function<void(THttpListenerRequest&, THttpListenerResponse&)>;

  THttpListener(THandler handler, std::string serverSoftware, THttpListenerLimits limits);
  ~THttpListener();
  THttpListener(const THttpListener&) = delete;
  THttpListener& operator=(const THttpListener&) = delete;

  // Bind, then StartAccepting. False when the address cannot be bound.
  bool Start(const std::string& ip, int port);
  // Binds the listening socket; no request is served yet. False when the
  // address cannot be bound (port in use, no permission). Port 0 takes any
  // free port (see BoundPort).
  bool Bind(const std::string& ip, int port);
  // Accepts connections on a thread of its own (after a successful Bind).
  void StartAccepting();
  // Closes the listening socket and waits for the connections to finish
  // their current request; idle connections are closed at once.
  void Stop();
  bool IsActive() const;
  // The port bound by the last successful Bind.
  int BoundPort() const;

  // The machine's host name.
  static std::string LocalHostName();

 private:
  const THandler m_Handler;
  const std::string m_ServerSoftware;
  const THttpListenerLimits m_Limits;

  mutable std::mutex m_StartStopLock;
  std::unique_ptr<THttpListenerImpl> m_Server;  // guarded by m_StartStopLock; set once bound
  std::thread m_Thread;                         // the accept loop; guarded by m_StartStopLock
  std::atomic<bool> m_AcceptLoopEnded{false};
  int m_BoundPort = 0;  // guarded by m_StartStopLock
};
