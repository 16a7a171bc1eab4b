/*
 * Keeps one MQTT connection to a broker through libmosquitto on a background thread. Connect and
 * Disconnect run under m_ControlLock and change the options, a generation counter and a stop flag
 * under m_Lock, then wake the thread. Run loops: it copies the options, runs one TSession until it
 * ends, then retries with a growing random delay, falls back from MQTT 5 to 3.1.1, or starts over
 * when the generation changed. Publish reaches the current session through m_Connected under
 * m_Lock. Status changes are queued under the lock and handed to the listener by ReportStatus
 * outside it.
 */
#include "mqtt/MqttClient.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include "foundation/logging/Logger.h"
#include "mqtt/MqttUrl.h"

namespace {

using TSteadyClock = std::chrono::steady_clock;

// Publishes, the will and subscriptions all use QoS 1, so the broker acknowledges each publish;
// m_Unacknowledged counts on that.
constexpr int kQos = 1;
// A broker that stops answering within this interval ends the loop with MOSQ_ERR_KEEPALIVE, which
// Lost reports as "the broker stopped answering".
constexpr int kKeepAliveSeconds = 30;
// How long one turn of libmosquitto's loop waits for the network, and so
// how soon the connection's thread notices new options or Disconnect.
constexpr int kLoopMilliseconds = 100;
// Applies only until the broker accepts the connection; an accepted link has no time limit.
constexpr auto kConnectTimeout = std::chrono::seconds(30);
// What Disconnect waits at most for the broker to take what was published,
// then for the DISCONNECT packet to leave.
constexpr auto kFlushTimeout = std::chrono::seconds(3);
constexpr auto kDisconnectTimeout = std::chrono::seconds(2);
// Passed as libmosquitto's CA directory, beside the optional CA file of the options.
constexpr const char* kSystemCaPath = "/etc/ssl/certs";
// SSL_VERIFY_PEER of OpenSSL, which mosquitto_tls_opts_set takes.
constexpr int kVerifyPeer = 1;

// OpenSSL's text for a certificate chain it could not verify (also what a
// failed host name check ends in), and libmosquitto's own line for the host
// name check. libmosquitto reports TLS failures only as MOSQ_ERR_TLS and
// these lines of its log.
constexpr const char* kCertificateRejected = "certificate verify failed";
constexpr const char* kHostNameRejected = "host name verification failed";

// A function-local static is initialised once even when clients are made on several threads, so
// mosquitto_lib_init runs once per process.
void InitLibraryOnce() {
  static const bool initialised = [] {
    mosquitto_lib_init();
    return true;
  }();
  (void)initialised;
}

// All four fields count. SetStatusLocked uses this to drop repeats, so the listener sees only real
// changes.
bool SameStatus(const TMqttStatus& a, const TMqttStatus& b) {
  return a.m_State == b.m_State && a.m_Error == b.m_Error && a.m_Detail == b.m_Detail &&
         a.m_ProtocolVersion == b.m_ProtocolVersion;
}

// Used by Connect at once and by Run, so the status and the logged failure carry the same text.
TMqttStatus BadUrlStatus() {
  return {TMqttLinkState::Failed, TMqttError::BadUrl,
          "The broker address is not of the form mqtt://host[:port] or mqtts://host[:port]", 0};
}

// Any version other than MQTT 5 is named 3.1.1.
std::string ProtocolName(int version) {
  return version == MQTT_PROTOCOL_V5 ? "MQTT 5" : "MQTT 3.1.1";
}

// The caller must capture errno right after the failing call; later calls may change it.
std::string SystemMessage(int error) {
  return std::system_category().message(error);
}

// Events run inside libmosquitto's C frames, which no exception may cross.
template <class TCall>
void CallEvent(TLogger& log, const char* what, TCall&& call) {
  // Both catch clauses swallow and log, so no exception leaves a listener.
  try {
    call();
  } catch (const std::exception& e) {
    log.error(std::string("The MQTT event ") + what + " failed:", e);
  } catch (...) {
    log.error(std::string("The MQTT event ") + what + " failed");
  }
}

}  // namespace

// How one session ended, and why.
struct TMqttClient::TSessionEnd {
  // Run's reaction to each: Asked loops at once; VersionRefused retries once with 3.1.1; Lost
  // resets the backoff; Failed waits a growing delay.
  enum class TWhy {
    Asked,           // Disconnect was called or the options changed
    Failed,          // no connection came about
    VersionRefused,  // the broker does not speak the protocol version asked for
    Lost,            // the connection broke after it was accepted
  };
  // The default is Asked, so "return {}" means an asked end.
  TWhy m_Why = TWhy::Asked;
  TMqttError m_Error = TMqttError::None;
  std::string m_Detail;
};

// One connection with one libmosquitto client, from connect to disconnect.
// Lives on the connection's thread; Publish reaches it from other threads
// through m_Connected, under the client's lock.
class TMqttClient::TSession {
 public:
  // options is Run's copy for this iteration; the session is a temporary of that iteration, so the
  // reference outlives it.
  TSession(TMqttClient& client, const TMqttOptions& options, TMqttUrl url, int protocolVersion,
           uint64_t generation)
      : m_Client(client),
        m_Options(options),
        m_Url(std::move(url)),
        m_ProtocolVersion(protocolVersion),
        m_Generation(generation) {}
  // m_Connected is cleared under the client's lock before the handle is destroyed. Publish sends
  // under the same lock, so it either ends before this or finds no session.
  ~TSession() {
    {
      TMutexLock lock(m_Client.m_Lock);
      if (m_Client.m_Connected == this) {
        m_Client.m_Connected = nullptr;
      }
    }
    if (m_Handle != nullptr) {
      mosquitto_destroy(m_Handle);
    }
  }
  // libmosquitto's callbacks hold this object's address, so it must never be copied or moved.
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  TSessionEnd Run();
  // Queues a message; any thread.
  bool Send(const TMqttMessage& message);

 private:
  std::optional<TSessionEnd> Prepare();
  TSessionEnd Close();
  TSessionEnd Failure(int error, int systemError) const;
  TSessionEnd TlsFailure() const;
  TSessionEnd Lost(int error, int systemError) const;

  void OnConnect(int code);
  void OnDisconnect() { m_Closed = true; }
  void OnPublish() { m_Unacknowledged.fetch_sub(1); }
  void OnSubscribe(int mid, int count, const int* granted);
  void OnMessage(const mosquitto_message& message);
  void OnLog(int level, const char* text);

  TMqttClient& m_Client;
  const TMqttOptions& m_Options;
  const TMqttUrl m_Url;
  const int m_ProtocolVersion;
  const uint64_t m_Generation;
  mosquitto* m_Handle = nullptr;

  // Written by libmosquitto's callbacks, on the connection's thread.
  std::optional<TMqttRefusal> m_Refusal;
  // Chooses between Lost and Failure for a loop error, whether the connect deadline applies and
  // whether Close sends DISCONNECT.
  bool m_Accepted = false;
  // Set by the disconnect callback; ends Close's wait for the DISCONNECT to leave.
  bool m_Closed = false;
  std::map<int, std::string> m_Subscribing;  // message id to topic

  // QoS 1 messages the broker has not acknowledged yet; Publish counts up.
  std::atomic<int> m_Unacknowledged{0};
  // The error lines of libmosquitto's log; it may log on the thread of a
  // Publish.
  mutable TMutex m_ErrorsLock;
  // Only MOSQ_LOG_ERR lines are kept; TlsFailure searches them for the cause of MOSQ_ERR_TLS.
  std::vector<std::string> m_Errors NODRIX_GUARDED_BY(m_ErrorsLock);
};

// Returns a session end only when the client cannot be set up; std::nullopt means ready to
// connect.
std::optional<TMqttClient::TSessionEnd> TMqttClient::TSession::Prepare() {
  using TWhy = TSessionEnd::TWhy;
  const char* clientId = m_Options.m_ClientId.empty() ? nullptr : m_Options.m_ClientId.c_str();
  // An empty client id is passed as null, and clean session is on. The session itself is the user
  // data every callback casts back to.
  m_Handle = mosquitto_new(clientId, true, this);
  if (m_Handle == nullptr) {
    return TSessionEnd{TWhy::Failed, TMqttError::Protocol,
                       "libmosquitto cannot make a client: " + SystemMessage(errno)};
  }
  // Publish is called from other threads than the one running the loop.
  mosquitto_threaded_set(m_Handle, true);
  // Set before connecting: Run asks for MQTT 5 first and 3.1.1 after a version refusal.
  mosquitto_int_option(m_Handle, MOSQ_OPT_PROTOCOL_VERSION, m_ProtocolVersion);
  // Captureless lambdas convert to the plain C function pointers libmosquitto takes.
  mosquitto_connect_callback_set(m_Handle, [](mosquitto*, void* self, int code) {
    static_cast<TSession*>(self)->OnConnect(code);
  });
  mosquitto_disconnect_callback_set(
      m_Handle, [](mosquitto*, void* self, int) { static_cast<TSession*>(self)->OnDisconnect(); });
  mosquitto_publish_callback_set(
      m_Handle, [](mosquitto*, void* self, int) { static_cast<TSession*>(self)->OnPublish(); });
  mosquitto_subscribe_callback_set(
      m_Handle, [](mosquitto*, void* self, int mid, int count, const int* granted) {
        static_cast<TSession*>(self)->OnSubscribe(mid, count, granted);
      });
  mosquitto_message_callback_set(m_Handle,
                                 [](mosquitto*, void* self, const mosquitto_message* message) {
                                   static_cast<TSession*>(self)->OnMessage(*message);
                                 });
  mosquitto_log_callback_set(m_Handle, [](mosquitto*, void* self, int level, const char* text) {
    static_cast<TSession*>(self)->OnLog(level, text);
  });

  // MQTT 3.1.1 allows no password without a user name.
  if (!m_Options.m_User.empty()) {
    // An empty password is passed as null, so only the user name is sent.
    mosquitto_username_pw_set(
        m_Handle, m_Options.m_User.c_str(),
        m_Options.m_Password.empty() ? nullptr : m_Options.m_Password.c_str());
  }
  const TMqttMessage& will = m_Options.m_Will;
  // A will is set only when it has a topic. A topic libmosquitto rejects ends the session before
  // any connect.
  if (!will.m_Topic.empty() &&
      mosquitto_will_set(m_Handle, will.m_Topic.c_str(), static_cast<int>(will.m_Payload.size()),
                         will.m_Payload.data(), kQos, will.m_Retain) != MOSQ_ERR_SUCCESS) {
    return TSessionEnd{TWhy::Failed, TMqttError::Protocol,
                       "The will's topic \"" + will.m_Topic + "\" is not valid"};
  }
  // Only for URLs that ask for TLS; plain URLs skip all of this.
  if (m_Url.m_Tls) {
    // The broker's certificate and host name are always verified (libmosquitto
    // checks the host name unless told to be insecure, which we never do).
    const char* caFile = m_Options.m_CaFile.empty() ? nullptr : m_Options.m_CaFile.c_str();
    // Without a CA file only the system directory is used, so an own CA must be named in m_CaFile.
    if (mosquitto_tls_set(m_Handle, caFile, kSystemCaPath, nullptr, nullptr, nullptr) !=
            MOSQ_ERR_SUCCESS ||
        mosquitto_tls_opts_set(m_Handle, kVerifyPeer, "tlsv1.2", nullptr) != MOSQ_ERR_SUCCESS) {
      return TSessionEnd{TWhy::Failed, TMqttError::Tls,
                         caFile != nullptr ? "The CA file " + m_Options.m_CaFile + " cannot be read"
                                           : std::string("TLS cannot be set up")};
    }
  }
  return std::nullopt;
}

// Connects without blocking, then turns the loop one packet at a time. The checks keep an order: a
// new generation or stop wins, then a refusal, then a loop error, then the connect deadline.
TMqttClient::TSessionEnd TMqttClient::TSession::Run() {
  using TWhy = TSessionEnd::TWhy;
  if (auto failed = Prepare()) {
    return *failed;
  }
  int error =
      mosquitto_connect_async(m_Handle, m_Url.m_Host.c_str(), m_Url.m_Port, kKeepAliveSeconds);
  if (error != MOSQ_ERR_SUCCESS) {
    // errno is read at once, since it explains MOSQ_ERR_ERRNO.
    return Failure(error, errno);
  }
  const auto deadline = TSteadyClock::now() + kConnectTimeout;
  for (;;) {
    error = mosquitto_loop(m_Handle, kLoopMilliseconds, 1);
    // Captured before Changed, which takes a lock and may change errno.
    const int systemError = errno;
    if (m_Client.Changed(m_Generation)) {
      return Close();
    }
    if (m_Refusal) {
      // VersionRefused only when MqttConnackRefusal flagged the code; any other refusal is Failed
      // with its own error.
      return {m_Refusal->m_VersionRefused ? TWhy::VersionRefused : TWhy::Failed, m_Refusal->m_Error,
              m_Refusal->m_Detail};
    }
    if (error != MOSQ_ERR_SUCCESS) {
      return m_Accepted ? Lost(error, systemError) : Failure(error, systemError);
    }
    if (!m_Accepted && TSteadyClock::now() > deadline) {
      return {TWhy::Failed, TMqttError::Unreachable,
              "The broker did not answer within " +
                  std::to_string(std::chrono::seconds(kConnectTimeout).count()) + " seconds"};
    }
  }
}

// Before acceptance there is nothing to close, so the end is Asked without a DISCONNECT. After it,
// unacknowledged publishes get up to 3 s; each wait stops early on a loop error.
TMqttClient::TSessionEnd TMqttClient::TSession::Close() {
  if (!m_Accepted) {
    return {};
  }
  const auto flushed = TSteadyClock::now() + kFlushTimeout;
  while (m_Unacknowledged.load() > 0 && TSteadyClock::now() < flushed &&
         mosquitto_loop(m_Handle, kLoopMilliseconds, 1) == MOSQ_ERR_SUCCESS) {
  }
  // A normal DISCONNECT: the broker drops the will.
  if (mosquitto_disconnect(m_Handle) == MOSQ_ERR_SUCCESS) {
    const auto sent = TSteadyClock::now() + kDisconnectTimeout;
    while (!m_Closed && TSteadyClock::now() < sent &&
           mosquitto_loop(m_Handle, kLoopMilliseconds, 1) == MOSQ_ERR_SUCCESS) {
    }
  }
  m_Client.m_Log.info("Disconnected from " + m_Options.m_Url);
  return {};
}

// Maps libmosquitto's connect errors to the status error and a text; only TLS errors need the
// logged lines.
TMqttClient::TSessionEnd TMqttClient::TSession::Failure(int error, int systemError) const {
  using TWhy = TSessionEnd::TWhy;
  switch (error) {
    case MOSQ_ERR_EAI:
      return {TWhy::Failed, TMqttError::Unreachable,
              "The host name " + m_Url.m_Host + " cannot be resolved"};
    case MOSQ_ERR_ERRNO:
      return {TWhy::Failed, TMqttError::Unreachable,
              "Cannot reach " + m_Url.m_Host + ":" + std::to_string(m_Url.m_Port) + ": " +
                  SystemMessage(systemError)};
    case MOSQ_ERR_TLS:
      return TlsFailure();
    case MOSQ_ERR_CONN_LOST:
      return {TWhy::Failed, TMqttError::Protocol,
              "The broker closed the connection before accepting it"};
    default:
      return {TWhy::Failed, TMqttError::Protocol,
              std::string("The connection failed: ") + mosquitto_strerror(error)};
  }
}

// Order matters: a failed host name check also logs "certificate verify failed", so the host name
// is checked first.
TMqttClient::TSessionEnd TMqttClient::TSession::TlsFailure() const {
  using TWhy = TSessionEnd::TWhy;
  TMutexLock lock(m_ErrorsLock);
  const auto logged = [this](const char* text) NODRIX_REQUIRES(m_ErrorsLock) {
    return std::any_of(m_Errors.begin(), m_Errors.end(), [text](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  };
  if (logged(kHostNameRejected)) {
    return {TWhy::Failed, TMqttError::TlsUntrusted,
            "The broker's certificate is not trusted for the host name " + m_Url.m_Host};
  }
  if (logged(kCertificateRejected)) {
    return {TWhy::Failed, TMqttError::TlsUntrusted,
            "The broker's certificate is not trusted: no trusted authority signed it"};
  }
  if (m_Errors.empty()) {
    return {TWhy::Failed, TMqttError::Tls, "The TLS connection failed"};
  }
  // "OpenSSL Error[0]: error:...": OpenSSL's own words.
  const std::string& last = m_Errors.back();
  // "OpenSSL Error[0]: error:X" gives "error:X"; a line without "]: " is kept whole.
  const size_t words = last.find("]: ");
  return {
      TWhy::Failed, TMqttError::Tls,
      "The TLS connection failed: " + (words == std::string::npos ? last : last.substr(words + 3))};
}

// Every cause ends as Lost with the error Unreachable; only the text differs.
TMqttClient::TSessionEnd TMqttClient::TSession::Lost(int error, int systemError) const {
  std::string why;
  switch (error) {
    case MOSQ_ERR_ERRNO:
      why = SystemMessage(systemError);
      break;
    case MOSQ_ERR_CONN_LOST:
      why = "the broker closed the connection";
      break;
    case MOSQ_ERR_KEEPALIVE:
      why = "the broker stopped answering";
      break;
    default:
      why = mosquitto_strerror(error);
  }
  return {TSessionEnd::TWhy::Lost, TMqttError::Unreachable, why};
}

// Counted up before publishing, so that an acknowledgement handled on the loop thread before this
// returns cannot take the count below zero. A failed publish takes it back.
bool TMqttClient::TSession::Send(const TMqttMessage& message) {
  m_Unacknowledged.fetch_add(1);
  if (mosquitto_publish(m_Handle, nullptr, message.m_Topic.c_str(),
                        static_cast<int>(message.m_Payload.size()), message.m_Payload.data(), kQos,
                        message.m_Retain) != MOSQ_ERR_SUCCESS) {
    m_Unacknowledged.fetch_sub(1);
    return false;
  }
  return true;
}

// A nonzero code only records the refusal; Run ends the session at its next check.
void TMqttClient::TSession::OnConnect(int code) {
  if (code != 0) {
    m_Refusal = MqttConnackRefusal(code);
    return;
  }
  m_Accepted = true;
  // The online message goes first, so that it replaces the will a broken
  // link left behind; then the subscriptions; then the owner's own state.
  if (!m_Options.m_Online.m_Topic.empty() && !Send(m_Options.m_Online)) {
    m_Client.m_Log.warn("Cannot publish to " + m_Options.m_Online.m_Topic);
  }
  for (const std::string& topic : m_Options.m_Subscriptions) {
    int mid = 0;
    if (mosquitto_subscribe(m_Handle, &mid, topic.c_str(), kQos) == MOSQ_ERR_SUCCESS) {
      m_Subscribing[mid] = topic;
    } else {
      m_Client.m_Log.warn("Cannot subscribe to \"" + topic + "\": not a valid topic filter");
    }
  }
  // Disconnect or Connect may have run since this session began. Then it is not made current, so
  // Publish never sends through it, and Run's next Changed check closes it.
  bool current = false;
  {
    TMutexLock lock(m_Client.m_Lock);
    current = !m_Client.m_Stop && m_Client.m_Generation == m_Generation;
    if (current) {
      m_Client.m_Connected = this;
      m_Client.SetStatusLocked(
          {TMqttLinkState::Connected, TMqttError::None, "", m_ProtocolVersion});
    }
  }
  if (!current) {
    return;
  }
  m_Client.m_Log.info("Connected to " + m_Options.m_Url + " with " +
                      ProtocolName(m_ProtocolVersion));
  // Runs after the lock is released, so the listener and OnConnected run without m_Lock held.
  m_Client.ReportStatus();
  if (m_Client.m_Events.m_OnConnected) {
    CallEvent(m_Client.m_Log, "OnConnected", m_Client.m_Events.m_OnConnected);
  }
}

// A message id not in m_Subscribing is ignored. Each known id is removed once its answer arrives.
void TMqttClient::TSession::OnSubscribe(int mid, int count, const int* granted) {
  const auto topic = m_Subscribing.find(mid);
  if (topic == m_Subscribing.end()) {
    return;
  }
  // 0x80 and above: refused (MQTT 3.1.1's failure code and MQTT 5's reasons).
  if (std::any_of(granted, granted + count, [](int code) { return code >= 0x80; })) {
    m_Client.m_Log.warn("The broker refused the subscription to \"" + topic->second + "\"");
  }
  m_Subscribing.erase(topic);
}

// The payload is copied into the message, and a negative length counts as 0.
void TMqttClient::TSession::OnMessage(const mosquitto_message& message) {
  if (!m_Client.m_Events.m_OnMessage) {
    return;
  }
  const TMqttMessage received{message.topic,
                              std::string(static_cast<const char*>(message.payload),
                                          static_cast<size_t>(std::max(message.payloadlen, 0))),
                              message.retain};
  CallEvent(m_Client.m_Log, "OnMessage", [&] { m_Client.m_Events.m_OnMessage(received); });
}

// Error lines are stored under their own lock, since libmosquitto may log on a Publish thread.
void TMqttClient::TSession::OnLog(int level, const char* text) {
  if (level == MOSQ_LOG_ERR) {
    TMutexLock lock(m_ErrorsLock);
    m_Errors.emplace_back(text);
  }
  if (m_Client.m_Log.IsDebugEnabled()) {
    m_Client.m_Log.debug(std::string("libmosquitto: ") + text);
  }
}

TMqttClient::TMqttClient(TMqttEvents events)
    : m_Events(std::move(events)), m_Log(*TLogger::GetLogger("mqtt", true)) {
  InitLibraryOnce();
}

// Disconnect joins the thread, so no session refers to this client once it is gone.
TMqttClient::~TMqttClient() {
  Disconnect();
}

// m_ControlLock makes Connect and Disconnect run one at a time, so a thread is never started while
// another call joins it.
void TMqttClient::Connect(const TMqttOptions& options) {
  TMutexLock control(m_ControlLock);
  {
    TMutexLock lock(m_Lock);
    // A failed link with the same options tries again at once.
    if (m_Thread.joinable() && options == m_Options && m_Status.m_State != TMqttLinkState::Failed) {
      return;
    }
    m_Options = options;
    // A new generation makes the running session close at its next check and makes Run reset its
    // failures and protocol version.
    ++m_Generation;
    m_Connected = nullptr;
    // A bad URL is reported as Failed at once instead of Connecting.
    SetStatusLocked(ParseMqttUrl(options.m_Url)
                        ? TMqttStatus{TMqttLinkState::Connecting, TMqttError::None, "", 0}
                        : BadUrlStatus());
  }
  // Ends a WaitUnchanged in progress, so a new address is tried without waiting out the delay.
  m_Wake.notify_all();
  if (!m_Thread.joinable()) {
    m_Thread = std::thread([this] { Run(); });
  }
}

// Does nothing when no thread runs. m_Stop is cleared after the join, so a later Connect can start
// a new thread.
void TMqttClient::Disconnect() {
  TMutexLock control(m_ControlLock);
  if (!m_Thread.joinable()) {
    return;
  }
  {
    TMutexLock lock(m_Lock);
    m_Stop = true;
    m_Connected = nullptr;
  }
  m_Wake.notify_all();
  m_Thread.join();
  TMutexLock lock(m_Lock);
  m_Stop = false;
}

// False when no session is connected or libmosquitto rejects the message. The lock keeps the
// session alive while Send runs.
bool TMqttClient::Publish(const TMqttMessage& message) {
  TMutexLock lock(m_Lock);
  return m_Connected != nullptr && m_Connected->Send(message);
}

TMqttStatus TMqttClient::Status() const {
  TMutexLock lock(m_Lock);
  return m_Status;
}

void TMqttClient::Run() {
  using TWhy = TSessionEnd::TWhy;
  // Random spread for the reconnect delays, so that many clients do not retry at the same moment.
  std::mt19937 random{std::random_device()()};
  std::uniform_real_distribution<double> spread(0.0, 1.0);
  uint64_t generation = 0;
  int failures = 0;
  int protocolVersion = MQTT_PROTOCOL_V5;
  std::string logged;  // the last failure logged, so that retries do not repeat it
  for (;;) {
    TMqttOptions options;
    {
      TMutexLock lock(m_Lock);
      if (m_Stop) {
        break;
      }
      // A new generation starts clean: no failures, MQTT 5 again, and no failure logged yet.
      if (m_Generation != generation) {
        generation = m_Generation;
        failures = 0;
        protocolVersion = MQTT_PROTOCOL_V5;
        logged.clear();
      }
      options = m_Options;
    }
    ReportStatus();

    TSessionEnd end;
    if (const auto url = ParseMqttUrl(options.m_Url)) {
      // The temporary session is destroyed at the end of this statement, which clears m_Connected
      // and destroys the handle.
      end = TSession(*this, options, *url, protocolVersion, generation).Run();
    } else {
      const TMqttStatus status = BadUrlStatus();
      end = {TWhy::Failed, status.m_Error, status.m_Detail};
    }
    // An asked end loops at once; the top of the loop then stops or takes up the new options.
    if (end.m_Why == TWhy::Asked) {
      continue;
    }
    // Retries at once, without a delay. At 3.1.1 a version refusal falls through to the Failed
    // path.
    if (end.m_Why == TWhy::VersionRefused && protocolVersion == MQTT_PROTOCOL_V5) {
      m_Log.info(options.m_Url + " does not speak MQTT 5; trying MQTT 3.1.1");
      protocolVersion = MQTT_PROTOCOL_V311;
      continue;
    }
    std::chrono::milliseconds delay;
    // A lost link starts the backoff over: failures 0 gives about 1 s (800 to 1200 ms), and the
    // status goes back to Connecting.
    if (end.m_Why == TWhy::Lost) {
      m_Log.warn("Lost the connection to " + options.m_Url + ": " + end.m_Detail);
      failures = 0;
      logged.clear();
      SetStatus(generation, {TMqttLinkState::Connecting, TMqttError::None, "", 0});
      delay = MqttReconnectDelay(failures++, spread(random));
    } else {
      // The same failure is logged only once while retries repeat it; a different detail is logged
      // again.
      if (end.m_Detail != logged) {
        // The address is left out when it is the problem: it may hold anything.
        m_Log.warn(end.m_Error == TMqttError::BadUrl
                       ? end.m_Detail
                       : "Cannot connect to " + options.m_Url + ": " + end.m_Detail);
        logged = end.m_Detail;
      }
      SetStatus(generation, {TMqttLinkState::Failed, end.m_Error, end.m_Detail, 0});
      // Nothing to retry until the address changes.
      delay = end.m_Error == TMqttError::BadUrl ? std::chrono::hours(24)
                                                : MqttReconnectDelay(failures++, spread(random));
    }
    ReportStatus();
    // Returns early on Disconnect or a new generation.
    WaitUnchanged(generation, TSteadyClock::now() + delay);
  }
  {
    TMutexLock lock(m_Lock);
    SetStatusLocked({});
  }
  ReportStatus();
}

// The predicate is checked under the lock, so a wake that comes before the wait begins is not
// missed, and spurious wakes just wait again.
void TMqttClient::WaitUnchanged(uint64_t generation, TSteadyClock::time_point deadline) {
  TUniqueLock lock(m_Lock);
  lock.WaitUntil(m_Wake, deadline, [this, generation]() NODRIX_REQUIRES(m_Lock) {
    return m_Stop || m_Generation != generation;
  });
}

// Polled after each turn of a session's loop, so a change is seen within about kLoopMilliseconds.
bool TMqttClient::Changed(uint64_t generation) const {
  TMutexLock lock(m_Lock);
  return m_Stop || m_Generation != generation;
}

// A status from an old generation, or one set after a stop, is dropped, so a finished session
// cannot overwrite the current status.
void TMqttClient::SetStatus(uint64_t generation, const TMqttStatus& status) {
  TMutexLock lock(m_Lock);
  if (!m_Stop && m_Generation == generation) {
    SetStatusLocked(status);
  }
}

// The caller holds m_Lock. Each change is also queued for the next ReportStatus.
void TMqttClient::SetStatusLocked(const TMqttStatus& status) {
  if (!SameStatus(status, m_Status)) {
    m_Status = status;
    m_Unreported.push_back(status);
  }
}

// Takes all queued changes under the lock and calls the listener for each, in order, outside it.
void TMqttClient::ReportStatus() {
  std::vector<TMqttStatus> changes;
  {
    TMutexLock lock(m_Lock);
    changes.swap(m_Unreported);
  }
  if (m_Events.m_OnStatusChanged) {
    for (const TMqttStatus& status : changes) {
      CallEvent(m_Log, "OnStatusChanged", [&] { m_Events.m_OnStatusChanged(status); });
    }
  }
}

// Doubles from 1 s up to a 5-minute cap, spread ±20%. Failures 3 with random 0.5 gives 8000 ms.
// Failures 9 gives 512000 ms, capped at 300000; random 0 gives 240000 ms.
std::chrono::milliseconds MqttReconnectDelay(int failedAttempts, double random) {
  constexpr double kFirstMs = 1000;
  constexpr double kLongestMs = 5 * 60 * 1000;
  constexpr double kSpread = 0.2;
  // 2^9 s is beyond the cap already; the clamp keeps the power finite.
  const double base = std::min(kFirstMs * std::exp2(std::clamp(failedAttempts, 0, 10)), kLongestMs);
  // random 0 gives a factor of 0.8, 0.5 gives 1 and 1 gives 1.2; values outside 0 to 1 are clamped
  // first.
  const double factor = 1 + kSpread * (2 * std::clamp(random, 0.0, 1.0) - 1);
  // Spread at the cap too, below it.
  return std::chrono::milliseconds(std::llround(std::min(base * factor, kLongestMs)));
}

// Maps both MQTT 3.1.1 CONNACK codes and MQTT 5 reason codes to an error and a text. Only a
// version refusal sets the third field that makes Run fall back to 3.1.1.
TMqttRefusal MqttConnackRefusal(int code) {
  switch (code) {
    case CONNACK_REFUSED_PROTOCOL_VERSION:
    case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION:
      return {TMqttError::Protocol, "The broker does not speak this version of MQTT", true};
    case CONNACK_REFUSED_IDENTIFIER_REJECTED:
    case MQTT_RC_CLIENTID_NOT_VALID:
      return {TMqttError::Protocol, "The broker refused the client id"};
    case CONNACK_REFUSED_SERVER_UNAVAILABLE:
    case MQTT_RC_SERVER_UNAVAILABLE:
    case MQTT_RC_SERVER_BUSY:
      return {TMqttError::Unreachable, "The broker is unavailable"};
    case CONNACK_REFUSED_BAD_USERNAME_PASSWORD:
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
      return {TMqttError::NotAuthorised, "The broker refused the user name or password"};
    // What mosquitto answers to a wrong password too.
    case CONNACK_REFUSED_NOT_AUTHORIZED:
    case MQTT_RC_NOT_AUTHORIZED:
      return {TMqttError::NotAuthorised,
              "The broker refused the user name or password (not authorised)"};
    case MQTT_RC_BANNED:
      return {TMqttError::NotAuthorised, "The broker has banned this client"};
    case MQTT_RC_BAD_AUTHENTICATION_METHOD:
      return {TMqttError::NotAuthorised, "The broker refused the authentication method"};
    default:
      // Below 0x80 only MQTT 3.1.1's codes, which the cases above cover.
      return {TMqttError::Protocol, "The broker refused the connection (" + std::to_string(code) +
                                        ": " + mosquitto_reason_string(code) + ")"};
  }
}
