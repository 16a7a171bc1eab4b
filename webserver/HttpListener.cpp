#include "webserver/HttpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

// The one translation unit that uses cpp-httplib (the Debian build, with
// OpenSSL and zlib). Besides the routing hooks, we take over the connection
// loop (Server::process_and_close_socket) with a stream of our own, because
// this version of the library bounds neither the total size of the request
// head nor the time a client may take to send it.
#include <httplib.h>

#include "foundation/runtime/TextCase.h"

std::string FindHeader(const THttpHeaderList& headers, std::string_view name) {
  for (const auto& [headerName, value] : headers) {
    if (SameText(headerName, name)) {
      return value;
    }
  }
  return {};
}

namespace {

using TSteadyClock = std::chrono::steady_clock;

// The listen queue of the server socket; the library's build uses 5.
constexpr int kListenQueueLength = 50;
// How often an idle connection looks whether the listener was stopped.
constexpr int kIdlePollMs = 100;
// After refusing a request whose body was not read, we read and drop what
// the client still sends for a moment before closing, so that it sees our
// answer instead of a connection reset.
constexpr int kLingerMs = 1000;
constexpr size_t kLingerMaxBytes = size_t{1} << 20;
// Responses are sent in pieces of about this size.
constexpr size_t kOutputChunk = 64 * 1024;

bool WaitForSocket(int socket, short events, int timeoutMs) {
  pollfd entry{socket, events, 0};
  int result;
  do {
    result = ::poll(&entry, 1, std::max(timeoutMs, 0));
  } while (result < 0 && errno == EINTR);
  return result > 0;
}

int MillisecondsUntil(TSteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TSteadyClock::now());
  return static_cast<int>(std::max<int64_t>(left.count(), 0));
}

std::string AddressText(const sockaddr_storage& address, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof text);
    port = ntohs(ipv4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &ipv6.sin6_addr, text, sizeof text);
    port = ntohs(ipv6.sin6_port);
  }
  return text;
}

// A buffered socket stream that counts the bytes of the request head and
// gives the whole head one deadline and the whole request (head and body)
// another: a client that sends more than the limit, or trickles its headers
// or its body, gets its read refused (the library then answers 400 or
// closes). Every read restarting its own wait would let a client that sends
// a byte now and then hold its thread without end.
class TConnectionStream : public httplib::Stream {
 public:
  // listenSocket turns invalid when the listener stops: then every wait of
  // the connection ends at once, so that a slow client cannot hold up the
  // stop of the service.
  TConnectionStream(socket_t socket, const THttpListenerLimits& limits,
                    const std::atomic<socket_t>& listenSocket)
      : m_Socket(socket), m_Limits(limits), m_ListenSocket(listenSocket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      m_RemoteAddress = AddressText(address, m_RemotePort);
    }
    length = sizeof address;
    if (::getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      m_LocalAddress = AddressText(address, m_LocalPort);
    }
  }

  void BeginRequest() {
    m_InHead = true;
    m_HeadBytes = 0;
    m_HeadEndMatched = 0;
    const auto now = TSteadyClock::now();
    m_HeadDeadline = now + std::chrono::seconds(m_Limits.m_HeadTimeoutSeconds);
    m_RequestDeadline = now + std::chrono::seconds(m_Limits.m_RequestTimeoutSeconds);
  }

  // Waits for the first byte of the next request: false when the client
  // stays silent for the keep-alive time, closes, or the listener stops.
  bool WaitForNextRequest() const {
    return m_Position < m_End || WaitWhileListening(POLLIN, m_Limits.m_KeepAliveSeconds * 1000);
  }

  // Reads and drops input for a short time so that a client still sending a
  // refused body reads our answer before the connection goes away.
  void DrainBeforeClose() {
    ::shutdown(m_Socket, SHUT_WR);
    auto deadline = TSteadyClock::now() + std::chrono::milliseconds(kLingerMs);
    size_t dropped = 0;
    char buffer[4096];
    while (dropped < kLingerMaxBytes &&
           WaitForSocket(m_Socket, POLLIN, MillisecondsUntil(deadline))) {
      ssize_t count = ::recv(m_Socket, buffer, sizeof buffer, 0);
      if (count <= 0) {
        break;
      }
      dropped += static_cast<size_t>(count);
    }
  }

  bool is_readable() const override {
    return m_Position < m_End || WaitWhileListening(POLLIN, ReadTimeoutMs());
  }
  // Writes only fail in Flush; the library's own check would cost a system
  // call per write.
  bool is_writable() const override { return !m_WriteFailed; }

  ssize_t read(char* destination, size_t size) override {
    if (m_Position == m_End) {
      ssize_t filled = Fill();
      if (filled <= 0) {
        return filled;
      }
    }
    size_t count = std::min(size, m_End - m_Position);
    if (m_InHead && !CountHeadBytes(count)) {
      return -1;
    }
    std::memcpy(destination, m_Buffer + m_Position, count);
    m_Position += count;
    return static_cast<ssize_t>(count);
  }

  // Collects the response, so that the status line, the headers and a
  // small body leave in one packet; Flush sends it (before any read, after
  // every request, and whenever a good amount has piled up).
  ssize_t write(const char* source, size_t size) override {
    if (m_WriteFailed) {
      return -1;
    }
    m_Output.append(source, size);
    if (m_Output.size() >= kOutputChunk && !Flush()) {
      return -1;
    }
    return static_cast<ssize_t>(size);
  }

  bool Flush() {
    size_t sent = 0;
    while (sent < m_Output.size() && !m_WriteFailed) {
      ssize_t count = ::send(m_Socket, m_Output.data() + sent, m_Output.size() - sent,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
      if (count > 0) {
        sent += static_cast<size_t>(count);
      } else if (count < 0 && errno == EINTR) {
        continue;
      } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        m_WriteFailed = !WaitWhileListening(POLLOUT, m_Limits.m_ReadTimeoutSeconds * 1000);
      } else {
        m_WriteFailed = true;
      }
    }
    m_Output.clear();
    return !m_WriteFailed;
  }

  // The library asks for both addresses at every request: they are read once.
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = m_RemoteAddress;
    port = m_RemotePort;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = m_LocalAddress;
    port = m_LocalPort;
  }
  socket_t socket() const override { return m_Socket; }

 private:
  // Reads belong to the current request's head or body: the time left
  // before its deadlines.
  int DeadlineMs() const {
    int left = MillisecondsUntil(m_RequestDeadline);
    return m_InHead ? std::min(left, MillisecondsUntil(m_HeadDeadline)) : left;
  }

  int ReadTimeoutMs() const { return std::min(m_Limits.m_ReadTimeoutSeconds * 1000, DeadlineMs()); }

  // Reads what has arrived, waiting (up to the read time-out) only when
  // nothing has; nothing more once a deadline has passed.
  ssize_t Fill() {
    if (!Flush() || DeadlineMs() == 0) {
      return -1;
    }
    for (;;) {
      ssize_t count = ::recv(m_Socket, m_Buffer, sizeof m_Buffer, MSG_DONTWAIT);
      if (count > 0) {
        m_Position = 0;
        m_End = static_cast<size_t>(count);
        return count;
      }
      if (count < 0 && errno == EINTR) {
        continue;
      }
      if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitWhileListening(POLLIN, ReadTimeoutMs())) {
          return -1;
        }
        continue;
      }
      return count;  // 0: the client closed; -1: an error
    }
  }

  // Waits in short slices for the socket: false after timeoutMs or as soon
  // as the listener stops.
  bool WaitWhileListening(short events, int timeoutMs) const {
    auto deadline = TSteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_ListenSocket != INVALID_SOCKET) {
      int left = MillisecondsUntil(deadline);
      if (WaitForSocket(m_Socket, events, std::min(left, kIdlePollMs))) {
        return true;
      }
      if (left == 0) {
        return false;
      }
    }
    return false;
  }

  // Follows the head up to its blank line; false once it is too long.
  bool CountHeadBytes(size_t count) {
    static constexpr char kHeadEnd[] = "\r\n\r\n";
    for (size_t i = 0; i < count && m_InHead; ++i) {
      char byte = m_Buffer[m_Position + i];
      if (byte == kHeadEnd[m_HeadEndMatched]) {
        ++m_HeadEndMatched;
      } else {
        m_HeadEndMatched = byte == '\r' ? 1 : 0;
      }
      m_InHead = m_HeadEndMatched < 4;
      if (++m_HeadBytes > m_Limits.m_MaxHeadSize) {
        return false;
      }
    }
    return true;
  }

  const socket_t m_Socket;
  const THttpListenerLimits& m_Limits;
  const std::atomic<socket_t>& m_ListenSocket;
  std::string m_RemoteAddress;
  int m_RemotePort = 0;
  std::string m_LocalAddress;
  int m_LocalPort = 0;
  char m_Buffer[16384];
  std::string m_Output;  // written, not yet sent
  bool m_WriteFailed = false;
  size_t m_Position = 0;
  size_t m_End = 0;
  bool m_InHead = false;
  size_t m_HeadBytes = 0;
  int m_HeadEndMatched = 0;
  TSteadyClock::time_point m_HeadDeadline{};
  TSteadyClock::time_point m_RequestDeadline{};
};

// One connection while its thread serves it.
struct TConnection {
  TConnection(socket_t socket, const THttpListenerLimits& limits,
              const std::atomic<socket_t>& listenSocket)
      : m_Stream(socket, limits, listenSocket) {}

  TConnectionStream m_Stream;
  // Close after the current response, without reading what is left.
  bool m_CloseAfterResponse = false;
  // The Content-Type of a multipart request, hidden from the library so that
  // it hands us the raw body instead of parsing the parts itself.
  std::string m_MultipartContentType;
};

// The connection that the current thread serves; handlers run on it.
thread_local TConnection* tCurrentConnection = nullptr;

void CloseAfterResponse(httplib::Response& response) {
  if (tCurrentConnection != nullptr) {
    tCurrentConnection->m_CloseAfterResponse = true;
  }
  response.set_header("Connection", "close");
}

// Connection threads made on demand, kept for later connections. A pool of
// fixed size would let a few long polls starve every other client.
class TConnectionThreadPool : public httplib::TaskQueue {
 public:
  explicit TConnectionThreadPool(size_t maxThreads) : m_MaxThreads(maxThreads) {}
  ~TConnectionThreadPool() override { shutdown(); }

  void enqueue(std::function<void()> job) override {
    std::lock_guard lock(m_Lock);
    m_Jobs.push_back(std::move(job));
    if (m_IdleThreads < m_Jobs.size() && m_Threads.size() < m_MaxThreads) {
      m_Threads.emplace_back([this] { Work(); });
    }
    m_Wake.notify_one();
  }

  // Runs the queued jobs to their end, then joins every thread.
  void shutdown() override {
    {
      std::lock_guard lock(m_Lock);
      m_ShuttingDown = true;
    }
    m_Wake.notify_all();
    // No job is queued once the accept loop has ended, so the list is stable.
    for (std::thread& thread : m_Threads) {
      if (thread.joinable()) {
        thread.join();
      }
    }
  }

 private:
  void Work() {
    std::unique_lock lock(m_Lock);
    for (;;) {
      ++m_IdleThreads;
      m_Wake.wait(lock, [this] { return !m_Jobs.empty() || m_ShuttingDown; });
      --m_IdleThreads;
      if (m_Jobs.empty()) {
        return;
      }
      std::function<void()> job = std::move(m_Jobs.front());
      m_Jobs.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const size_t m_MaxThreads;
  std::mutex m_Lock;
  std::condition_variable m_Wake;
  std::deque<std::function<void()>> m_Jobs;  // guarded by m_Lock
  std::vector<std::thread> m_Threads;        // guarded by m_Lock (joined after the last enqueue)
  size_t m_IdleThreads = 0;                  // guarded by m_Lock
  bool m_ShuttingDown = false;               // guarded by m_Lock
};

// The declared body length: nullopt without the header, -1 when it is not a
// plain decimal number.
std::optional<int64_t> ContentLength(const httplib::Request& request) {
  if (!request.has_header("Content-Length")) {
    return std::nullopt;
  }
  std::string text = request.get_header_value("Content-Length");
  uint64_t length = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      length > static_cast<uint64_t>(INT64_MAX)) {
    return -1;
  }
  return static_cast<int64_t>(length);
}

}  // namespace

class THttpListenerImpl : public httplib::Server {
 public:
  THttpListenerImpl(const THttpListener::THandler& handler, const std::string& serverSoftware,
                    const THttpListenerLimits& limits);

  socket_t ListenSocket() const { return svr_sock_; }

 private:
  bool process_and_close_socket(socket_t socket) override;
  static void PrepareRequest(TConnection& connection, httplib::Request& request);
  HandlerResponse Screen(const httplib::Request& request, httplib::Response& response);
  void ReadBodyAndDispatch(const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& reader);
  void Dispatch(const httplib::Request& request, std::string body, httplib::Response& response);

  const THttpListener::THandler& m_Handler;
  const THttpListenerLimits& m_Limits;
};

THttpListenerImpl::THttpListenerImpl(const THttpListener::THandler& handler,
                                     const std::string& serverSoftware,
                                     const THttpListenerLimits& limits)
    : m_Handler(handler), m_Limits(limits) {
  // SO_REUSEADDR only: the library's default adds SO_REUSEPORT, with which a
  // second server could bind a port that is already in use.
  set_socket_options([](socket_t socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  set_default_headers({{"Server", serverSoftware}});
  set_payload_max_length(limits.m_MaxBodySize);
  set_read_timeout(limits.m_ReadTimeoutSeconds);
  set_write_timeout(limits.m_ReadTimeoutSeconds);
  set_keep_alive_timeout(limits.m_KeepAliveSeconds);
  set_keep_alive_max_count(static_cast<size_t>(limits.m_KeepAliveMaxCount));
  const auto maxThreads = static_cast<size_t>(limits.m_MaxThreads);
  // The library takes ownership of the queue it gets.
  new_task_queue = [maxThreads] {
    return std::make_unique<TConnectionThreadPool>(maxThreads).release();
  };
  set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response = httplib::Response();
        response.status = 500;
      });
  // After an answer that the library gave on its own (a request it could not
  // read), the rest of the connection cannot be trusted to start a request.
  set_logger([](const httplib::Request&, const httplib::Response& response) {
    if (tCurrentConnection != nullptr &&
        (response.status == 400 || response.status == 413 || response.status == 414)) {
      tCurrentConnection->m_CloseAfterResponse = true;
    }
  });
  set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    return Screen(request, response);
  });
  set_expect_100_continue_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        if (Screen(request, response) == HandlerResponse::Handled) {
          return response.status;
        }
        return 100;
      });
  auto withoutBody = [this](const httplib::Request& request, httplib::Response& response) {
    Dispatch(request, request.body, response);
  };
  auto withBody = [this](const httplib::Request& request, httplib::Response& response,
                         const httplib::ContentReader& reader) {
    ReadBodyAndDispatch(request, response, reader);
  };
  Get(".*", withoutBody);  // also HEAD
  Options(".*", withoutBody);
  Post(".*", withBody);
  Put(".*", withBody);
  Patch(".*", withBody);
  Delete(".*", withBody);
}

bool THttpListenerImpl::process_and_close_socket(socket_t socket) {
  int yes = 1;
  // Headers and body go out in separate writes; without this, Nagle's
  // algorithm and delayed acknowledgements hold every small response back.
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  bool served = true;
  {
    TConnection connection(socket, m_Limits, svr_sock_);
    tCurrentConnection = &connection;
    for (int count = 0; count < m_Limits.m_KeepAliveMaxCount; ++count) {
      if (!connection.m_Stream.WaitForNextRequest()) {
        break;
      }
      connection.m_Stream.BeginRequest();
      bool closed = false;
      bool last = count + 1 == m_Limits.m_KeepAliveMaxCount;
      served = process_request(
          connection.m_Stream, last, closed,
          [&connection](httplib::Request& request) { PrepareRequest(connection, request); });
      served = connection.m_Stream.Flush() && served;
      if (connection.m_CloseAfterResponse) {
        connection.m_Stream.DrainBeforeClose();
        break;
      }
      if (!served || closed) {
        break;
      }
    }
    tCurrentConnection = nullptr;
  }
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
  return served;
}

// Runs after the head was read, before routing and before the body is read.
void THttpListenerImpl::PrepareRequest(TConnection& connection, httplib::Request& request) {
  // We do not serve byte ranges; the library would cut our bodies down.
  request.ranges.clear();
  connection.m_MultipartContentType.clear();
  if (request.is_multipart_form_data()) {
    connection.m_MultipartContentType = request.get_header_value("Content-Type");
    request.headers.erase("Content-Type");
    request.headers.emplace("Content-Type", "application/octet-stream");
  }
}

// Refuses what must not be read at all and serves requests without a body;
// requests with a body go on to the routes, which read it.
httplib::Server::HandlerResponse THttpListenerImpl::Screen(const httplib::Request& request,
                                                           httplib::Response& response) {
  const bool chunked = request.has_header("Transfer-Encoding");
  const std::optional<int64_t> length = ContentLength(request);
  if ((chunked && length) || length == -1) {
    // Two framings of one body, or a length that is no number: where the
    // body ends is unclear, so nothing of it may be read as the next request.
    response.status = 400;
  } else if (length && static_cast<uint64_t>(*length) > m_Limits.m_MaxBodySize) {
    response.status = 413;
  } else if (!chunked && length.value_or(0) == 0) {
    // Nothing to read: served here, without the library's pattern routing
    // (which also has no route for TRACE and CONNECT).
    Dispatch(request, {}, response);
    return HandlerResponse::Handled;
  } else if (request.method == "TRACE" || request.method == "CONNECT") {
    response.status = 400;
  } else {
    return HandlerResponse::Unhandled;
  }
  CloseAfterResponse(response);
  return HandlerResponse::Handled;
}

void THttpListenerImpl::ReadBodyAndDispatch(const httplib::Request& request,
                                            httplib::Response& response,
                                            const httplib::ContentReader& reader) {
  std::string body;
  bool tooLarge = false;
  bool complete = reader([&](const char* data, size_t length) {
    if (body.size() + length > m_Limits.m_MaxBodySize) {
      tooLarge = true;
      return false;
    }
    body.append(data, length);
    return true;
  });
  if (!complete) {
    response.status = tooLarge || response.status == 413 ? 413 : 400;
    CloseAfterResponse(response);
    return;
  }
  Dispatch(request, std::move(body), response);
}

void THttpListenerImpl::Dispatch(const httplib::Request& request, std::string body,
                                 httplib::Response& response) {
  THttpListenerRequest ours;
  ours.m_Method = request.method;
  ours.m_Target = request.target;
  ours.m_Version = request.version;
  ours.m_Headers.reserve(request.headers.size());
  const std::string* multipartType =
      tCurrentConnection != nullptr && !tCurrentConnection->m_MultipartContentType.empty()
          ? &tCurrentConnection->m_MultipartContentType
          : nullptr;
  for (const auto& [name, value] : request.headers) {
    bool hiddenType = multipartType != nullptr && SameText(name, "Content-Type");
    ours.m_Headers.emplace_back(name, hiddenType ? *multipartType : value);
  }
  ours.m_Body = std::move(body);
  ours.m_RemoteAddress = request.remote_addr;
  ours.m_RemotePort = request.remote_port;

  THttpListenerResponse reply;
  try {
    m_Handler(ours, reply);
  } catch (...) {
    reply = THttpListenerResponse();
    reply.m_Status = 500;
  }

  response.status = reply.m_Status;
  std::string contentType;
  for (const auto& [name, value] : reply.m_Headers) {
    if (SameText(name, "Content-Type")) {
      contentType = value;
    } else {
      response.set_header(name, value);  // drops values with line breaks
    }
  }
  if (!reply.m_Body.empty()) {
    // A content provider, not Response::body: the library would compress a
    // body on its own and cut it to a requested range.
    auto shared = std::make_shared<const std::string>(std::move(reply.m_Body));
    response.set_content_provider(shared->size(), contentType,
                                  [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                                    return sink.write(shared->data() + offset, length);
                                  });
  } else if (!contentType.empty()) {
    response.set_header("Content-Type", contentType);
  }
}

THttpListener::THttpListener(THandler handler, std::string serverSoftware,
                             THttpListenerLimits limits)
    : m_Handler(std::move(handler)),
      m_ServerSoftware(std::move(serverSoftware)),
      m_Limits(limits) {}

THttpListener::~THttpListener() {
  Stop();
}

bool THttpListener::Start(const std::string& ip, int port) {
  if (!Bind(ip, port)) {
    return false;
  }
  StartAccepting();
  return true;
}

bool THttpListener::Bind(const std::string& ip, int port) {
  std::lock_guard lock(m_StartStopLock);
  if (m_Server != nullptr) {
    return true;
  }
  auto server = std::make_unique<THttpListenerImpl>(m_Handler, m_ServerSoftware, m_Limits);
  if (port == 0) {
    port = server->bind_to_any_port(ip);
    if (port <= 0) {
      return false;
    }
  } else if (!server->bind_to_port(ip, port)) {
    return false;
  }
  ::listen(server->ListenSocket(), kListenQueueLength);
  m_Server = std::move(server);
  m_BoundPort = port;
  return true;
}

void THttpListener::StartAccepting() {
  std::lock_guard lock(m_StartStopLock);
  if (m_Server == nullptr || m_Thread.joinable()) {
    return;
  }
  m_AcceptLoopEnded = false;
  m_Thread = std::thread([this, server = m_Server.get()] {
    server->listen_after_bind();
    m_AcceptLoopEnded = true;
  });
  // Stop() only reaches an accept loop that is running.
  while (!m_Server->is_running() && !m_AcceptLoopEnded) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void THttpListener::Stop() {
  std::lock_guard lock(m_StartStopLock);
  if (m_Server == nullptr) {
    return;
  }
  m_Server->stop();
  if (m_Thread.joinable()) {
    m_Thread.join();
  }
  m_Server.reset();
}

bool THttpListener::IsActive() const {
  std::lock_guard lock(m_StartStopLock);
  return m_Server != nullptr;
}

int THttpListener::BoundPort() const {
  std::lock_guard lock(m_StartStopLock);
  return m_BoundPort;
}

std::string THttpListener::LocalHostName() {
  char name[256] = "";
  if (::gethostname(name, sizeof name - 1) != 0) {
    return {};
  }
  return name;
}
