#include "webserver/HttpListener.h"

// The one translation unit that uses libmicrohttpd: epoll on a few I/O
// threads, connection limits, strict parsing of what clients send.
#include <microhttpd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "foundation/misc/ClientAddress.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/TextCase.h"
#include "platform/os/PlatformSockets.h"
#include "platform/os/PlatformSystem.h"
#include "webserver/ActionWorkers.h"
#include "webserver/BodyBudget.h"
#include "webserver/RequestFraming.h"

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
using namespace std::chrono_literals;

constexpr int kListenQueueLength = 128;
// How often deadlines are looked at: heads and bodies that take too long,
// answers that were not given in time.
constexpr auto kSweepInterval = 100ms;
// How long Stop lets the last answers of handlers go out.
constexpr auto kAnswersOutAtStop = 2s;
// Memory is given back to the system once this much of bodies was freed
// and then no body for this long: a burst is over, its connections closed.
constexpr size_t kGiveBackAfterBytes = size_t{1} << 20;
constexpr int64_t kGiveBackAfterQuietMs = 1000;
// What a client refused for the body budget is told to wait.
constexpr const char* kRetryAfterSeconds = "1";

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             TSteadyClock::now().time_since_epoch())
      .count();
}

// What the header iterator collects.
struct THeadReading {
  THttpHeaderList* m_Headers;
  const char* m_HeadEnd;  // just after the blank line that ends the head
  bool m_LinesEndWell = true;
};

// Debian 12's libmicrohttpd takes a bare LF as the end of a head line (also
// of the blank line), joins obs-fold lines and cuts a value at a NUL, where
// its later versions refuse them on request. It parses the head in place and
// writes a NUL over each CR and LF of a line end, so a line that ended in
// CRLF leaves two NULs after its last field, followed by the first byte of
// the next line (never a NUL, a space or a tab) or, after the last line, by
// the two NULs of the blank line, which end the head. Anything else means a
// bare LF, a NUL inside or at the end of the value, or a folded line.
bool EndsInCrLf(const char* field, size_t size, const char* headEnd) {
#if MHD_VERSION < 0x00097700
  const char* end = field + size;
  if (headEnd - end < 4 || end[0] != '\0' || end[1] != '\0') {
    return false;
  }
  if (headEnd - end == 4) {
    return end[2] == '\0' && end[3] == '\0';
  }
  return end[2] != '\0' && end[2] != ' ' && end[2] != '\t';
#else
  (void)field;
  (void)size;
  (void)headEnd;
  return true;  // refused by the library itself (MHD_OPTION_CLIENT_DISCIPLINE_LVL)
#endif
}

// Where the request head ends in the library's buffer, which it starts with
// the method (empty lines before the request line are not counted).
const char* HeadEnd(MHD_Connection* connection, const char* method) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
  return info != nullptr ? method + info->header_size : method;
}

// One open connection, for the deadlines that libmicrohttpd does not keep
// itself: its time-out restarts with every byte, so a client that sends a
// byte now and then would keep its connection forever.
struct TConnectionRecord {
  int m_Socket = -1;
  std::string m_RemoteAddress;  // the peer, read once for all its requests
  int m_RemotePort = 0;
  std::string m_Client;  // ClientAddressGroup of the peer: its connections are counted together
  std::string m_LocalAddress;  // this end
  int m_LocalPort = 0;
  int64_t m_PhaseStartMs = 0;  // the connection's start or its last answer
  // When the connection is cut off (0: no deadline, a handler has the request).
  std::atomic<int64_t> m_DeadlineMs{0};
};

}  // namespace

class THttpListenerImpl;

// One request from its head to its answer. The connection is suspended while
// a handler has it; the handler's answer resumes it.
struct TExchange {
  enum class TStage { Head, Body, Handling, Answered };

  THttpListenerImpl* m_Listener = nullptr;
  MHD_Connection* m_Connection = nullptr;
  TConnectionRecord* m_Record = nullptr;
  TStage m_Stage = TStage::Head;
  bool m_Dispatched = false;  // given to a worker
  TRequestFraming m_Framing;
  TBodyBudget::TReservation m_BodyReservation;
  THttpListenerRequest m_Request;
  THttpListenerResponse m_Response;

  TMutex m_Lock;               // the fields below, shared with other threads
  bool m_Suspended = false;    // the connection waits for Resume
  bool m_HandlerDone = false;  // the handler has returned
  bool m_Later = false;        // the handler left the answer open
  bool m_Sent = false;         // the answer is complete (Send or a plain return)
  bool m_Ended = false;        // the connection has finished the request
  int64_t m_LaterDeadlineMs = 0;
  std::function<void()> m_OnTimeout;
};

using TExchangePtr = std::shared_ptr<TExchange>;

class THttpListenerImpl {
 public:
  THttpListenerImpl(const THttpListener::THandler& handler,
                    const THttpListener::TRunsInline& runsInline,
                    const THttpListener::TAnswersOnHead& answersOnHead,
                    const std::string& serverSoftware, const THttpListenerLimits& limits,
                    const std::optional<THttpListenerTls>& tls)
      : m_Handler(handler),
        m_RunsInline(runsInline),
        m_AnswersOnHead(answersOnHead),
        m_ServerSoftware(serverSoftware),
        m_Limits(limits),
        m_Tls(tls),
        m_BodyBudget({.m_Total = limits.m_MaxBufferedBodies,
                      .m_PerClient = limits.m_MaxBufferedBodiesPerClient,
                      .m_SmallBody = limits.m_SmallBodySize,
                      .m_SmallReserve = limits.m_SmallBodyReserve}),
        m_Workers(static_cast<size_t>(limits.m_MaxThreads)) {}
  ~THttpListenerImpl() { Stop(); }

  TResult<void> Bind(const std::string& ip, int port);
  TResult<void> Start();
  void Stop();
  int BoundPort() const { return m_BoundPort; }

  // Called by a handler's answer, any thread.
  void AnswerReady(const TExchangePtr& exchange);
  std::shared_ptr<THttpListenerLater> AnswerLater(const TExchangePtr& exchange,
                                                  std::chrono::milliseconds timeout,
                                                  std::function<void()> onTimeout);

 private:
  static void* OnRequestLine(void* self, const char* uri, MHD_Connection* connection);
  static MHD_Result OnRequest(void* self, MHD_Connection* connection, const char* url,
                              const char* method, const char* version, const char* uploadData,
                              size_t* uploadDataSize, void** requestContext);
  static void OnRequestEnded(void* self, MHD_Connection* connection, void** requestContext,
                             MHD_RequestTerminationCode code);
  static void OnConnection(void* self, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode code);
  static MHD_Result OnAccept(void* self, const sockaddr* address, socklen_t length);

  MHD_Result BeginRequest(TExchange& exchange, const char* method, const char* version);
  bool AdmitBody(TExchange& exchange);
  bool AnswersOnHead(TExchange& exchange) const;
  void Dispatch(const TExchangePtr& exchange);
  void RunHandler(const TExchangePtr& exchange);
  bool RunsInline(const THttpListenerRequest& request) const;
  void RunInline(TExchange& exchange);
  MHD_Result Answer(TExchange& exchange, int status, bool close);
  void Sweep();
  void GiveBackFreedBodies(int64_t now);
  void CutOffReadingConnections();
  void TimeOutLaterAnswers(bool all);

  const THttpListener::THandler& m_Handler;
  const THttpListener::TRunsInline& m_RunsInline;
  const THttpListener::TAnswersOnHead& m_AnswersOnHead;
  const std::string& m_ServerSoftware;
  const THttpListenerLimits& m_Limits;
  const std::optional<THttpListenerTls>& m_Tls;
  TBodyBudget m_BodyBudget;
  int m_ListenSocket = -1;
  int m_BoundPort = 0;
  MHD_Daemon* m_Daemon = nullptr;
  TActionWorkers m_Workers;

  TMutex m_RecordsLock;
  std::unordered_set<TConnectionRecord*> m_Records NODRIX_GUARDED_BY(m_RecordsLock);
  // Open connections by client, no entry for 0.
  std::unordered_map<std::string, int> m_ConnectionsByClient NODRIX_GUARDED_BY(m_RecordsLock);
  TMutex m_LaterLock;
  std::unordered_set<TExchangePtr> m_LaterAnswers NODRIX_GUARDED_BY(m_LaterLock);  // open answers
  std::atomic<int> m_Suspended{0};
  std::atomic<int> m_Unfinished{0};  // given to a worker, the connection not yet done with it

  TMutex m_SweepLock;
  std::condition_variable m_SweepWake;
  bool m_Stopping NODRIX_GUARDED_BY(m_SweepLock) = false;
  std::thread m_Sweeper;
  // Bytes of bodies freed since memory was last given back, and when the
  // last of them was seen (the sweeper's own).
  size_t m_FreedSinceGiveBack = 0;
  int64_t m_LastFreedMs = 0;
};

namespace {

class TLaterAnswer : public THttpListenerLater {
 public:
  explicit TLaterAnswer(TExchangePtr exchange) : m_Exchange(std::move(exchange)) {}
  void Send() override {
    {
      TMutexLock lock(m_Exchange->m_Lock);
      if (m_Exchange->m_Sent) {
        return;
      }
      m_Exchange->m_Sent = true;
    }
    m_Exchange->m_Listener->AnswerReady(m_Exchange);
  }

 private:
  const TExchangePtr m_Exchange;
};

void SetConnectionTimeout(MHD_Connection* connection, int seconds) {
  MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT,
                            static_cast<unsigned int>(seconds));
}

void FreeBody(void* body) {
  delete static_cast<std::string*>(body);
}

// Once the handler has returned, also when its answer is still to come (a
// long poll): the memory and its share of the budget are free for the next
// bodies. What answers later reads the head only.
void ReleaseBody(TExchange& exchange) {
  std::string().swap(exchange.m_Request.m_Body);
  exchange.m_BodyReservation.Release();
}

}  // namespace

TResult<void> THttpListenerImpl::Bind(const std::string& ip, int port) {
  std::error_code error;
  const int listenSocket = OpenListenSocket(ip, port, kListenQueueLength, m_BoundPort, error);
  if (listenSocket < 0) {
    // A system without IPv6: every IPv4 address instead of every address.
    if (error == std::errc::address_family_not_supported && ip == THttpListener::kAnyAddress) {
      return Bind("0.0.0.0", port);
    }
    return TFailure::FromSystem(error, "Cannot listen on " + ip + " port " + std::to_string(port));
  }
  m_ListenSocket = listenSocket;
  return {};
}

TResult<void> THttpListenerImpl::Start() {
  unsigned int flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
  // TLS 1.2 and 1.3 only; GnuTLS's default ("NORMAL") ciphers of those.
  static constexpr char kTlsPriorities[] = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";
  std::vector<MHD_OptionItem> tlsOptions;
  if (m_Tls) {
    flags |= MHD_USE_TLS;
    tlsOptions = {
        {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(m_Tls->m_KeyPem.c_str())},
        {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(m_Tls->m_CertificatePem.c_str())},
        {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities)},
    };
  }
  tlsOptions.push_back({MHD_OPTION_END, 0, nullptr});
  auto memoryLimit = static_cast<size_t>(m_Limits.m_MaxHeadSize);
  m_Daemon = MHD_start_daemon(
      flags, 0, &OnAccept, this, &OnRequest, this,  //
      MHD_OPTION_LISTEN_SOCKET, m_ListenSocket,     //
      MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned int>(std::max(m_Limits.m_IoThreads, 1)),
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned int>(m_Limits.m_MaxConnections),
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned int>(m_Limits.m_ReadTimeoutSeconds),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, memoryLimit,  //
#if MHD_VERSION < 0x00097700
      // Not 1: at 1 the library answers a request without Host itself, with
      // its head sent twice; ScreenRequestHead refuses it (and a target with
      // spaces, which 1 also refuses) with one answer.
      MHD_OPTION_STRICT_FOR_CLIENT, 0,  //
#else
      MHD_OPTION_CLIENT_DISCIPLINE_LVL, 2,  //
#endif
      MHD_OPTION_URI_LOG_CALLBACK, &OnRequestLine, this,   //
      MHD_OPTION_NOTIFY_COMPLETED, &OnRequestEnded, this,  //
      MHD_OPTION_NOTIFY_CONNECTION, &OnConnection, this,   //
      MHD_OPTION_ARRAY, tlsOptions.data(),                 //
      MHD_OPTION_END);
  if (m_Daemon == nullptr) {
    // The library says no more than that it failed.
    return TFailure{{},
                    {},
                    m_Tls ? "The HTTPS library could not start serving the listening socket (is "
                            "the certificate and key a pair it can use?)"
                          : "The HTTP library could not start serving the listening socket"};
  }
  m_Sweeper = std::thread([this] { Sweep(); });
  return {};
}

void THttpListenerImpl::Stop() {
  {
    TMutexLock lock(m_SweepLock);
    if (m_Stopping) {
      return;
    }
    m_Stopping = true;
  }
  m_SweepWake.notify_all();
  if (m_Sweeper.joinable()) {
    m_Sweeper.join();
  }
  if (m_Daemon == nullptr) {
    if (m_ListenSocket >= 0) {
      CloseSocket(m_ListenSocket);
    }
    return;
  }
  // The library's thread may still use the socket it gives back (to take it
  // out of its epoll set): it is closed only once the daemon has stopped.
  const int listenSocket = MHD_quiesce_daemon(m_Daemon);
  // No connection may stay suspended when the daemon stops: running
  // handlers finish, open answers end through their time-out.
  CutOffReadingConnections();
  TimeOutLaterAnswers(true);
  m_Workers.WaitUntilIdle();
  while (m_Suspended > 0) {
    TimeOutLaterAnswers(true);
    m_Workers.WaitUntilIdle();
    std::this_thread::sleep_for(1ms);
  }
  // The answers given now go out, unless their client does not read them.
  for (auto until = TSteadyClock::now() + kAnswersOutAtStop;
       m_Unfinished > 0 && TSteadyClock::now() < until;) {
    std::this_thread::sleep_for(1ms);
  }
  MHD_stop_daemon(m_Daemon);
  m_Daemon = nullptr;
  if (listenSocket >= 0) {
    CloseSocket(listenSocket);
  }
}

void* THttpListenerImpl::OnRequestLine(void* self, const char* uri, MHD_Connection* connection) {
  auto* exchange = new TExchangePtr(std::make_shared<TExchange>());
  (*exchange)->m_Listener = static_cast<THttpListenerImpl*>(self);
  (*exchange)->m_Connection = connection;
  (*exchange)->m_Request.m_Target = uri;
  return exchange;
}

MHD_Result THttpListenerImpl::OnRequest(void* self, MHD_Connection* connection, const char* url,
                                        const char* method, const char* version,
                                        const char* uploadData, size_t* uploadDataSize,
                                        void** requestContext) {
  auto& listener = *static_cast<THttpListenerImpl*>(self);
  if (*requestContext == nullptr) {
    // A request line without a target passes no OnRequestLine.
    *requestContext = OnRequestLine(self, url, connection);
  }
  const TExchangePtr& exchange = *static_cast<TExchangePtr*>(*requestContext);
  switch (exchange->m_Stage) {
    case TExchange::TStage::Head:
      return listener.BeginRequest(*exchange, method, version);
    case TExchange::TStage::Body:
      if (*uploadDataSize > 0) {
        // The library passes no more than the declared length, which the
        // head screening and the budget have let through.
        exchange->m_Request.m_Body.append(uploadData, *uploadDataSize);
        *uploadDataSize = 0;
        return MHD_YES;
      }
      if (listener.RunsInline(exchange->m_Request)) {
        listener.RunInline(*exchange);
        return listener.Answer(*exchange, exchange->m_Response.m_Status, false);
      }
      listener.Dispatch(exchange);
      return MHD_YES;
    case TExchange::TStage::Handling:
      // Resumed: the handler's answer is ready. The library's resume orders
      // it before this call; the exchange's lock, taken by AnswerReady after
      // the answer was written, says so to the sanitizer as well.
      { TMutexLock written(exchange->m_Lock); }
      --listener.m_Suspended;
      exchange->m_Stage = TExchange::TStage::Answered;
      return listener.Answer(*exchange, exchange->m_Response.m_Status, false);
    case TExchange::TStage::Answered:
      break;
  }
  return MHD_NO;
}

MHD_Result THttpListenerImpl::BeginRequest(TExchange& exchange, const char* method,
                                           const char* version) {
  THttpListenerRequest& request = exchange.m_Request;
  request.m_Method = method;
  request.m_Version = version;
  const char* headEnd = HeadEnd(exchange.m_Connection, method);
  THeadReading head{&request.m_Headers, headEnd,
                    EndsInCrLf(version, std::strlen(version), headEnd)};
  MHD_get_connection_values_n(
      exchange.m_Connection, MHD_HEADER_KIND,
      [](void* reading, MHD_ValueKind, const char* name, size_t nameSize, const char* value,
         size_t valueSize) {
        auto& head = *static_cast<THeadReading*>(reading);
        head.m_LinesEndWell =
            head.m_LinesEndWell && value != nullptr && EndsInCrLf(value, valueSize, head.m_HeadEnd);
        head.m_Headers->emplace_back(std::string(name, nameSize),
                                     value != nullptr ? std::string(value, valueSize) : "");
        return MHD_YES;
      },
      &head);
  const MHD_ConnectionInfo* socketInfo =
      MHD_get_connection_info(exchange.m_Connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  if (socketInfo != nullptr) {
    exchange.m_Record = static_cast<TConnectionRecord*>(socketInfo->socket_context);
  }
  if (exchange.m_Record != nullptr) {
    request.m_RemoteAddress = exchange.m_Record->m_RemoteAddress;
    request.m_RemotePort = exchange.m_Record->m_RemotePort;
    request.m_LocalAddress = exchange.m_Record->m_LocalAddress;
    request.m_LocalPort = exchange.m_Record->m_LocalPort;
  }
  request.m_Secure = m_Tls.has_value();
  exchange.m_Framing = ScreenRequestHead(request.m_Method, request.m_Version, request.m_Target,
                                         request.m_Headers, m_Limits);
  if (!head.m_LinesEndWell) {
    exchange.m_Framing.m_Refusal = 400;
  }
  if (exchange.m_Framing.m_Refusal != 0) {
    return Answer(exchange, exchange.m_Framing.m_Refusal, true);
  }
  if (exchange.m_Framing.m_ContentLength > 0 && !AdmitBody(exchange)) {
    return Answer(exchange, exchange.m_Response.m_Status, true);
  }
  exchange.m_Stage = TExchange::TStage::Body;
  SetConnectionTimeout(exchange.m_Connection, m_Limits.m_ReadTimeoutSeconds);
  if (exchange.m_Record != nullptr) {
    exchange.m_Record->m_DeadlineMs =
        exchange.m_Record->m_PhaseStartMs + int64_t{m_Limits.m_RequestTimeoutSeconds} * 1000;
  }
  return MHD_YES;
}

// A body is read only when its request may be answered with it and it fits
// in the budget. Otherwise false, with the answer in the response: it goes
// out at once, the body unread.
bool THttpListenerImpl::AdmitBody(TExchange& exchange) {
  if (AnswersOnHead(exchange)) {
    return false;
  }
  const size_t length = exchange.m_Framing.m_ContentLength;
  exchange.m_BodyReservation =
      m_BodyBudget.Reserve(ClientAddressGroup(exchange.m_Request.m_RemoteAddress), length);
  if (!exchange.m_BodyReservation) {
    exchange.m_Response.m_Status = 503;
    exchange.m_Response.m_Headers.emplace_back("Retry-After", kRetryAfterSeconds);
    return false;
  }
  exchange.m_Request.m_Body.reserve(length);
  return true;
}

// Called from the library's callback, which no exception may leave.
bool THttpListenerImpl::AnswersOnHead(TExchange& exchange) const {
  if (!m_AnswersOnHead) {
    return false;
  }
  try {
    return m_AnswersOnHead(exchange.m_Request, exchange.m_Response);
  } catch (...) {
    exchange.m_Response = THttpListenerResponse();
    return false;
  }
}

void THttpListenerImpl::Dispatch(const TExchangePtr& exchange) {
  exchange->m_Stage = TExchange::TStage::Handling;
  exchange->m_Dispatched = true;
  ++m_Unfinished;
  if (exchange->m_Record != nullptr) {
    exchange->m_Record->m_DeadlineMs = 0;
  }
  {
    TMutexLock lock(exchange->m_Lock);
    exchange->m_Suspended = true;
  }
  ++m_Suspended;
  MHD_suspend_connection(exchange->m_Connection);
  std::weak_ptr<TExchange> weak = exchange;
  exchange->m_Request.m_AnswerLater = [this, weak](std::chrono::milliseconds timeout,
                                                   std::function<void()> onTimeout) {
    return AnswerLater(weak.lock(), timeout, std::move(onTimeout));
  };
  m_Workers.Post([this, exchange] { RunHandler(exchange); });
}

// Called from the library's callback, which no exception may leave.
bool THttpListenerImpl::RunsInline(const THttpListenerRequest& request) const {
  try {
    return m_RunsInline && m_RunsInline(request);
  } catch (...) {
    return false;
  }
}

void THttpListenerImpl::RunInline(TExchange& exchange) {
  if (exchange.m_Record != nullptr) {
    exchange.m_Record->m_DeadlineMs = 0;
  }
  try {
    m_Handler(exchange.m_Request, exchange.m_Response);
  } catch (...) {
    exchange.m_Response = THttpListenerResponse();
    exchange.m_Response.m_Status = 500;
  }
  ReleaseBody(exchange);
}

void THttpListenerImpl::RunHandler(const TExchangePtr& exchange) {
  try {
    m_Handler(exchange->m_Request, exchange->m_Response);
  } catch (...) {
    TMutexLock lock(exchange->m_Lock);
    if (!exchange->m_Later) {
      exchange->m_Response = THttpListenerResponse();
      exchange->m_Response.m_Status = 500;
    }
  }
  ReleaseBody(*exchange);
  bool ready;
  {
    TMutexLock lock(exchange->m_Lock);
    exchange->m_HandlerDone = true;
    ready = !exchange->m_Later || exchange->m_Sent;
    exchange->m_Sent = exchange->m_Sent || !exchange->m_Later;
  }
  if (ready) {
    AnswerReady(exchange);
  }
}

std::shared_ptr<THttpListenerLater> THttpListenerImpl::AnswerLater(
    const TExchangePtr& exchange, std::chrono::milliseconds timeout,
    std::function<void()> onTimeout) {
  {
    TMutexLock lock(exchange->m_Lock);
    exchange->m_Later = true;
    exchange->m_OnTimeout = std::move(onTimeout);
    exchange->m_LaterDeadlineMs = NowMs() + timeout.count();
  }
  {
    TMutexLock lock(m_LaterLock);
    m_LaterAnswers.insert(exchange);
  }
  return std::make_shared<TLaterAnswer>(exchange);
}

// The handler has returned and the answer is complete: the connection goes on.
void THttpListenerImpl::AnswerReady(const TExchangePtr& exchange) {
  {
    TMutexLock lock(exchange->m_Lock);
    if (!exchange->m_HandlerDone || !exchange->m_Suspended || exchange->m_Ended) {
      return;
    }
    exchange->m_Suspended = false;
    exchange->m_OnTimeout = nullptr;
    MHD_resume_connection(exchange->m_Connection);
  }
  TMutexLock lock(m_LaterLock);
  m_LaterAnswers.erase(exchange);
}

MHD_Result THttpListenerImpl::Answer(TExchange& exchange, int status, bool close) {
  exchange.m_Stage = TExchange::TStage::Answered;
  THttpListenerResponse& reply = exchange.m_Response;
  auto* body = new std::string(std::move(reply.m_Body));
  MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
      body->size(), body->data(), &FreeBody, body);
  if (response == nullptr) {
    delete body;
    return MHD_NO;
  }
  MHD_add_response_header(response, "Server", m_ServerSoftware.c_str());
  // Browsers must take the declared type, never guess one from the bytes.
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  for (const auto& [name, value] : reply.m_Headers) {
    // Refused by the library: values with line breaks, Content-Length.
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  if (close) {
    MHD_add_response_header(response, "Connection", "close");
  }
  MHD_Result queued =
      MHD_queue_response(exchange.m_Connection, static_cast<unsigned int>(status), response);
  MHD_destroy_response(response);
  return queued;
}

void THttpListenerImpl::OnRequestEnded(void* self, MHD_Connection*, void** requestContext,
                                       MHD_RequestTerminationCode) {
  auto& listener = *static_cast<THttpListenerImpl*>(self);
  auto* exchange = static_cast<TExchangePtr*>(*requestContext);
  *requestContext = nullptr;
  if (exchange == nullptr) {
    return;
  }
  if ((*exchange)->m_Dispatched) {
    --listener.m_Unfinished;
  }
  if ((*exchange)->m_Stage == TExchange::TStage::Handling) {
    // Resumed, but the client had gone: the answer was never asked for.
    --listener.m_Suspended;
  }
  TConnectionRecord* record = (*exchange)->m_Record;
  if (record != nullptr) {
    record->m_PhaseStartMs = NowMs();
    record->m_DeadlineMs =
        record->m_PhaseStartMs + int64_t{listener.m_Limits.m_HeadTimeoutSeconds} * 1000;
    SetConnectionTimeout((*exchange)->m_Connection, listener.m_Limits.m_KeepAliveSeconds);
  }
  {
    TMutexLock lock((*exchange)->m_Lock);
    (*exchange)->m_Ended = true;
  }
  delete exchange;
}

void THttpListenerImpl::OnConnection(void* self, MHD_Connection* connection, void** socketContext,
                                     MHD_ConnectionNotificationCode code) {
  auto& listener = *static_cast<THttpListenerImpl*>(self);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    auto* record = new TConnectionRecord;
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    record->m_Socket = info != nullptr ? info->connect_fd : -1;
    const MHD_ConnectionInfo* peer =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    record->m_RemoteAddress =
        SocketAddressText(peer != nullptr ? peer->client_addr : nullptr, record->m_RemotePort);
    record->m_Client = ClientAddressGroup(record->m_RemoteAddress);
    record->m_LocalAddress = LocalAddressText(record->m_Socket, record->m_LocalPort);
    record->m_PhaseStartMs = NowMs();
    record->m_DeadlineMs =
        record->m_PhaseStartMs + int64_t{listener.m_Limits.m_HeadTimeoutSeconds} * 1000;
    SetConnectionTimeout(connection, listener.m_Limits.m_KeepAliveSeconds);
    TMutexLock lock(listener.m_RecordsLock);
    listener.m_Records.insert(record);
    ++listener.m_ConnectionsByClient[record->m_Client];
    *socketContext = record;
  } else {
    auto* record = static_cast<TConnectionRecord*>(*socketContext);
    TMutexLock lock(listener.m_RecordsLock);
    listener.m_Records.erase(record);
    auto count = listener.m_ConnectionsByClient.find(record->m_Client);
    if (--count->second == 0) {
      listener.m_ConnectionsByClient.erase(count);
    }
    delete record;
  }
}

// A client (an IPv4 address, an IPv6 /64: a host picks the rest of its IPv6
// address freely) may hold a bounded number of connections. Counted when a
// connection starts, so a few accepted at the same moment may pass the bound.
MHD_Result THttpListenerImpl::OnAccept(void* self, const sockaddr* address, socklen_t) {
  auto& listener = *static_cast<THttpListenerImpl*>(self);
  int port = 0;
  const std::string client = ClientAddressGroup(SocketAddressText(address, port));
  TMutexLock lock(listener.m_RecordsLock);
  auto count = listener.m_ConnectionsByClient.find(client);
  const bool room = count == listener.m_ConnectionsByClient.end() ||
                    count->second < listener.m_Limits.m_MaxConnectionsPerClient;
  return room ? MHD_YES : MHD_NO;
}

void THttpListenerImpl::Sweep() {
  TUniqueLock lock(m_SweepLock);
  while (!lock.WaitFor(m_SweepWake, kSweepInterval,
                       [this]() NODRIX_REQUIRES(m_SweepLock) { return m_Stopping; })) {
    lock.Unlock();
    const int64_t now = NowMs();
    {
      TMutexLock records(m_RecordsLock);
      for (TConnectionRecord* record : m_Records) {
        int64_t deadline = record->m_DeadlineMs;
        if (deadline != 0 && deadline <= now) {
          // The I/O thread sees the end of the stream and closes.
          record->m_DeadlineMs = 0;
          ::shutdown(record->m_Socket, SHUT_RDWR);
        }
      }
    }
    TimeOutLaterAnswers(false);
    m_Workers.Grow();
    GiveBackFreedBodies(now);
    lock.Lock();
  }
}

void THttpListenerImpl::GiveBackFreedBodies(int64_t now) {
  if (const size_t freed = m_BodyBudget.TakeReleased(); freed > 0) {
    m_FreedSinceGiveBack += freed;
    m_LastFreedMs = now;
  } else if (m_FreedSinceGiveBack >= kGiveBackAfterBytes &&
             now - m_LastFreedMs >= kGiveBackAfterQuietMs) {
    m_FreedSinceGiveBack = 0;
    ReleaseFreeMemory();  // else a burst of large bodies would stay with the process
  }
}

void THttpListenerImpl::CutOffReadingConnections() {
  TMutexLock records(m_RecordsLock);
  for (TConnectionRecord* record : m_Records) {
    if (record->m_DeadlineMs != 0) {
      ::shutdown(record->m_Socket, SHUT_RDWR);
    }
  }
}

void THttpListenerImpl::TimeOutLaterAnswers(bool all) {
  const int64_t now = NowMs();
  std::vector<std::function<void()>> due;
  {
    TMutexLock lock(m_LaterLock);
    for (const TExchangePtr& exchange : m_LaterAnswers) {
      TMutexLock exchangeLock(exchange->m_Lock);
      if (exchange->m_OnTimeout && (all || exchange->m_LaterDeadlineMs <= now)) {
        due.push_back(std::move(exchange->m_OnTimeout));
        exchange->m_OnTimeout = nullptr;
      }
    }
  }
  for (auto& onTimeout : due) {
    m_Workers.Post(std::move(onTimeout));
  }
}

THttpListener::THttpListener(THandler handler, std::string serverSoftware,
                             THttpListenerLimits limits, TRunsInline runsInline,
                             TAnswersOnHead answersOnHead, std::optional<THttpListenerTls> tls)
    : m_Handler(std::move(handler)),
      m_RunsInline(std::move(runsInline)),
      m_AnswersOnHead(std::move(answersOnHead)),
      m_ServerSoftware(std::move(serverSoftware)),
      m_Limits(limits),
      m_Tls(std::move(tls)) {}

THttpListener::~THttpListener() {
  Stop();
}

TResult<void> THttpListener::Start(const std::string& ip, int port) {
  if (TResult<void> bound = Bind(ip, port); !bound) {
    return bound;
  }
  return StartAccepting();
}

TResult<void> THttpListener::Bind(const std::string& ip, int port) {
  TMutexLock lock(m_StartStopLock);
  if (m_Server != nullptr) {
    return {};
  }
  auto server = std::make_unique<THttpListenerImpl>(m_Handler, m_RunsInline, m_AnswersOnHead,
                                                    m_ServerSoftware, m_Limits, m_Tls);
  if (TResult<void> bound = server->Bind(ip, port); !bound) {
    return bound;
  }
  m_BoundPort = server->BoundPort();
  m_Server = std::move(server);
  return {};
}

TResult<void> THttpListener::StartAccepting() {
  TMutexLock lock(m_StartStopLock);
  if (m_Server == nullptr) {
    return TFailure{{}, {}, "The listener is not bound"};
  }
  TResult<void> started = m_Server->Start();
  if (!started) {
    m_Server.reset();
  }
  return started;
}

void THttpListener::Stop() {
  TMutexLock lock(m_StartStopLock);
  if (m_Server == nullptr) {
    return;
  }
  m_Server->Stop();
  m_Server.reset();
}

bool THttpListener::IsActive() const {
  TMutexLock lock(m_StartStopLock);
  return m_Server != nullptr;
}

int THttpListener::BoundPort() const {
  TMutexLock lock(m_StartStopLock);
  return m_BoundPort;
}

std::string THttpListener::LocalHostName() {
  char name[256] = "";
  if (::gethostname(name, sizeof name - 1) != 0) {
    return {};
  }
  return name;
}
