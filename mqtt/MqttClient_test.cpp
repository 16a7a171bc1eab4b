/*
 * Exercises TMqttClient against a real test broker and a hand-written MQTT 3.1.1 broker, and
 * checks the pure helpers MqttReconnectDelay and MqttConnackRefusal. Each client sits in a
 * TTestClient whose TRecorder collects connects, messages and status events arriving on the
 * client's thread. Tests poll those records with Eventually, since everything arrives
 * asynchronously. The broker handles one connection's packets in order and delivers one
 * publisher's messages in order, so AnnounceReady and marker messages can prove that a
 * subscription is in place or that a message never came.
 */
#include "mqtt/MqttClient.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "foundation/logging/Logger.h"
#include "foundation/runtime/Mutex.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/Eventually.h"
#include "tests/support/MqttTestBroker.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// Reconnecting waits 1 s, 2 s, 4 s ... between attempts: enough for a few.
constexpr auto kReconnectBound = 60s;

// The service user's password; several tests check that it never shows up in a log line or a
// status detail.
const std::string kPassword = "pa55-Word%";

// What one client's events saw.
class TRecorder {
 public:
  // Each event captures this, so the recorder must outlive any client given these events. Connects
  // are counted atomically, while messages and statuses go under m_Lock because they arrive on the
  // client's thread while the test thread reads them.
  TMqttEvents Events() {
    return {[this] { m_Connects.fetch_add(1); },
            [this](const TMqttMessage& message) {
              TMutexLock lock(m_Lock);
              m_Messages.push_back(message);
            },
            [this](const TMqttStatus& status) {
              TMutexLock lock(m_Lock);
              m_Statuses.push_back(status);
            }};
  }
  int Connects() const { return m_Connects.load(); }
  // Returns a copy taken under the lock, so callers can iterate while the client's thread keeps
  // appending.
  std::vector<TMqttMessage> Messages() const {
    TMutexLock lock(m_Lock);
    return m_Messages;
  }
  // The payloads received on topic, in order.
  std::vector<std::string> Payloads(const std::string& topic) const {
    std::vector<std::string> payloads;
    for (const TMqttMessage& message : Messages()) {
      if (message.m_Topic == topic) {
        payloads.push_back(message.m_Payload);
      }
    }
    return payloads;
  }
  // True if any message on topic carried exactly payload; payloads compare as std::string, so
  // embedded NUL bytes count.
  bool Received(const std::string& topic, const std::string& payload) const {
    const auto payloads = Payloads(topic);
    return std::find(payloads.begin(), payloads.end(), payload) != payloads.end();
  }
  std::vector<TMqttStatus> Statuses() const {
    TMutexLock lock(m_Lock);
    return m_Statuses;
  }

 private:
  // Atomic so that it can be read without the lock, both from the test thread and from inside the
  // connected event.
  std::atomic<int> m_Connects{0};
  mutable TMutex m_Lock;
  std::vector<TMqttMessage> m_Messages NODRIX_GUARDED_BY(m_Lock);
  std::vector<TMqttStatus> m_Statuses NODRIX_GUARDED_BY(m_Lock);
};

// A client with its recorder, which outlives it.
struct TTestClient {
  // onConnected: also run on each connect, with the count of connects.
  explicit TTestClient(std::function<void(TMqttClient&, int)> onConnected = {}) {
    // When onConnected is given, the connected event is replaced by one that first counts and then
    // calls it. onConnected therefore sees a count that includes the current connect, for example
    // 2 on the first reconnect.
    TMqttEvents events = m_Recorder.Events();
    if (onConnected) {
      // m_Client is dereferenced only when the event runs, which is after the constructor has set
      // it.
      events.m_OnConnected = [this, onConnected, counted = events.m_OnConnected] {
        counted();
        onConnected(*m_Client, m_Recorder.Connects());
      };
    }
    m_Client = std::make_unique<TMqttClient>(events);
  }
  TMqttClient& operator*() { return *m_Client; }
  TMqttClient* operator->() { return m_Client.get(); }

  // Declared before m_Client, so it is destroyed after the client and outlives every event the
  // client runs.
  TRecorder m_Recorder;
  std::unique_ptr<TMqttClient> m_Client;
};

TMqttOptions Options(const std::string& url, const std::string& user, const std::string& password,
                     const std::string& clientId) {
  TMqttOptions options;
  options.m_Url = url;
  options.m_User = user;
  options.m_Password = password;
  options.m_ClientId = clientId;
  return options;
}

bool IsConnected(TMqttClient& client) {
  return client.Status().m_State == TMqttLinkState::Connected;
}

// For a client whose subscriptions must be in place before others publish:
// the broker takes a connection's packets in order, so once "nodrix/ready"
// says n, the subscriptions of the n-th connect are made.
void AnnounceReady(TMqttClient& client, int connects) {
  // Retained, so a client that subscribes to nodrix/ready after the announcement still receives
  // the count.
  EXPECT_TRUE(client.Publish({"nodrix/ready", std::to_string(connects), true}));
}

// m_OnConnected runs last after a connect: once it has, so have the
// status events.
bool ConnectedTimes(const TTestClient& client, int times) {
  return client.m_Recorder.Connects() == times;
}

class MqttClientTest : public ::testing::Test {
 protected:
  // "nodrix" is the service; "other" stands for everything else on the
  // broker (home automation, a user's tools) and may also use secret/.
  TMqttTestBroker m_Broker{
      {{"nodrix", kPassword, {{"readwrite", "nodrix/#"}}},
       {"other", "other-pw", {{"readwrite", "nodrix/#"}, {"readwrite", "secret/#"}}}}};

  // The will and the online message share the retained topic nodrix/status: a clean session leaves
  // online retained, and an abrupt death leaves offline.
  TMqttOptions Service(const std::string& clientId = "nodrix-service") const {
    TMqttOptions options = Options(m_Broker.PlainUrl(), "nodrix", kPassword, clientId);
    options.m_Will = {"nodrix/status", "offline", true};
    options.m_Online = {"nodrix/status", "online", true};
    options.m_Subscriptions = {"nodrix/cmd/#"};
    return options;
  }
  TMqttOptions Other(const std::string& clientId, std::vector<std::string> subscriptions) const {
    TMqttOptions options = Options(m_Broker.PlainUrl(), "other", "other-pw", clientId);
    options.m_Subscriptions = std::move(subscriptions);
    return options;
  }
  // Connects a client of "other" subscribed to topics, and waits for it.
  void ConnectOther(TTestClient& client, const std::string& clientId,
                    std::vector<std::string> topics) {
    client->Connect(Other(clientId, std::move(topics)));
    ASSERT_TRUE(Eventually([&] { return IsConnected(*client); })) << clientId;
  }
};

TEST(MqttReconnectDelay, DoublesFromOneSecondUpToFiveMinutesSpreadByAFifth) {
  struct Case {
    int failures;
    double random;
    std::chrono::milliseconds expected;
  };
  // The base doubles per failure and is capped both before and after the spread. With 2 failures
  // at 0.25: 4000 × (0.8 + 0.4 × 0.25) = 3600 ms. With 8 failures at 1.0: 256 s × 1.2 = 307.2 s,
  // capped to 300 s. With 9 failures at 0.0: min(512 s, 300 s) × 0.8 = 240 s. Negative failure
  // counts act as 0, and random outside 0..1 is clamped.
  const Case cases[] = {
      {0, 0.5, 1000ms},      {0, 0.0, 800ms},    {0, 1.0, 1200ms},   {1, 0.5, 2000ms},
      {2, 0.5, 4000ms},      {2, 0.25, 3600ms},  {8, 0.5, 256000ms}, {8, 1.0, 300000ms},
      {8, 0.0, 204800ms},    {9, 0.5, 300000ms}, {9, 0.0, 240000ms}, {40, 0.5, 300000ms},
      {1000, 0.0, 240000ms}, {-3, 0.5, 1000ms},  {0, 7.0, 1200ms},   {0, -1.0, 800ms},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MqttReconnectDelay(c.failures, c.random), c.expected)
        << c.failures << " failures, random " << c.random;
  }
}

TEST(MqttConnackRefusal, NamesTheReasonOfBothProtocolVersions) {
  struct Case {
    int code;
    TMqttError error;
    bool versionRefused;
  };
  // Codes 1 and 0x84 are the two marked as a refused protocol version, the case in which the
  // client falls back to 3.1.1.
  const Case cases[] = {
      // MQTT 3.1.1 return codes
      {1, TMqttError::Protocol, true},
      {2, TMqttError::Protocol, false},
      {3, TMqttError::Unreachable, false},
      {4, TMqttError::NotAuthorised, false},
      {5, TMqttError::NotAuthorised, false},
      // MQTT 5 reason codes
      {0x80, TMqttError::Protocol, false},
      {0x84, TMqttError::Protocol, true},
      {0x85, TMqttError::Protocol, false},
      {0x86, TMqttError::NotAuthorised, false},
      {0x87, TMqttError::NotAuthorised, false},
      {0x88, TMqttError::Unreachable, false},
      {0x89, TMqttError::Unreachable, false},
      {0x8A, TMqttError::NotAuthorised, false},
      {0x97, TMqttError::Protocol, false},
  };
  for (const Case& c : cases) {
    const TMqttRefusal refusal = MqttConnackRefusal(c.code);
    EXPECT_EQ(refusal.m_Error, c.error) << c.code;
    EXPECT_EQ(refusal.m_VersionRefused, c.versionRefused) << c.code;
    // Every code, known or not, must come with a detail text; for 0x97 the check after the loop
    // looks for its decimal form 151 in it.
    EXPECT_FALSE(refusal.m_Detail.empty()) << c.code;
  }
  // An unexpected code is named with the library's text for it.
  EXPECT_NE(MqttConnackRefusal(0x97).m_Detail.find("151"), std::string::npos);
}

TEST_F(MqttClientTest, ExchangesMessagesWithPasswordOverMqtt5) {
  // Captures the mqtt logger's output for the scope of the test so that lines can be searched
  // afterwards.
  TScopedCapture log(*TLogger::GetLogger("mqtt", true));
  TTestClient observer;
  ConnectOther(observer, "observer", {"nodrix/#"});

  // Publishes from inside the connected event, as the header allows; the retained initial state
  // must reach the observer after the online message.
  TTestClient service([](TMqttClient& client, int) {
    EXPECT_TRUE(client.Publish({"nodrix/state", "initial", true}));
  });
  service->Connect(Service());
  // Waiting on the connect count lets the status and event checks below run without polling.
  ASSERT_TRUE(Eventually([&] { return ConnectedTimes(service, 1); }));
  const TMqttStatus status = service->Status();
  EXPECT_EQ(status.m_State, TMqttLinkState::Connected);
  EXPECT_EQ(status.m_Error, TMqttError::None);
  EXPECT_EQ(status.m_ProtocolVersion, 5);
  const auto statuses = service.m_Recorder.Statuses();
  // Exactly Connecting then Connected: a first successful connect reports no duplicate or
  // intermediate status.
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].m_State, TMqttLinkState::Connecting);
  EXPECT_EQ(statuses[1].m_State, TMqttLinkState::Connected);

  // The online message first, then what the service publishes on connect.
  ASSERT_TRUE(Eventually([&] { return observer.m_Recorder.Received("nodrix/state", "initial"); }));
  const auto seen = observer.m_Recorder.Messages();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0].m_Topic, "nodrix/status");
  EXPECT_EQ(seen[0].m_Payload, "online");

  // Both ways, QoS 1.
  EXPECT_TRUE(observer->Publish({"nodrix/cmd/power", "off", false}));
  ASSERT_TRUE(Eventually([&] { return service.m_Recorder.Received("nodrix/cmd/power", "off"); }));
  // The explicit length keeps the leading NUL byte, which a C-string constructor would stop at; 11
  // bytes in all.
  const std::string binary("\0\x01\xff payload", 11);
  EXPECT_TRUE(service->Publish({"nodrix/state", binary, true}));
  ASSERT_TRUE(Eventually([&] { return observer.m_Recorder.Received("nodrix/state", binary); }));

  // A client that comes later gets what was retained, marked so.
  TTestClient late;
  ConnectOther(late, "late", {"nodrix/state"});
  ASSERT_TRUE(Eventually([&] { return !late.m_Recorder.Messages().empty(); }));
  // The retained copy is delivered on subscribing, and the retain flag must survive to the
  // receiver.
  const TMqttMessage retained = late.m_Recorder.Messages().front();
  EXPECT_EQ(retained.m_Payload, binary);
  EXPECT_TRUE(retained.m_Retain);

  EXPECT_TRUE(log.Contains("Connected to " + m_Broker.PlainUrl() + " with MQTT 5"));
  // Neither the connect log line nor any other line may carry the password.
  EXPECT_FALSE(log.Contains(kPassword));
}

// What a connection that cannot come about reports.
TEST_F(MqttClientTest, FailureNamesItsReason) {
  TTempDir dir;
  const std::string ca = m_Broker.CaFile();
  const std::string tls = std::to_string(m_Broker.TlsPort());
  const std::string plain = std::to_string(m_Broker.PlainPort());
  struct Case {
    std::string name;
    std::string url;
    std::string user;
    std::string password;
    std::string caFile;
    TMqttError expected;
    std::string said;  // in the detail
  };
  // Each case is a bad URL, credential or trust setting paired with the error class and the words
  // expected in the detail. Authentication refusals map to NotAuthorised, certificate checks to
  // TlsUntrusted, handshake and file problems to Tls, a peer closing before CONNACK to Protocol,
  // and a wrong scheme to BadUrl.
  const Case cases[] = {
      {"wrong password", m_Broker.PlainUrl(), "nodrix", "wrong", "", TMqttError::NotAuthorised,
       "refused the user name or password"},
      {"unknown user", m_Broker.PlainUrl(), "nobody", kPassword, "", TMqttError::NotAuthorised,
       "refused the user name or password"},
      {"no user", m_Broker.PlainUrl(), "", "", "", TMqttError::NotAuthorised, "not authorised"},
      {"system authorities only", m_Broker.TlsUrl(), "nodrix", kPassword, "",
       TMqttError::TlsUntrusted, "certificate is not trusted: no trusted authority"},
      {"self-signed", m_Broker.RogueUrl(), "nodrix", kPassword, ca, TMqttError::TlsUntrusted,
       "certificate is not trusted: no trusted authority"},
      {"another host name", "mqtts://127.1:" + tls, "nodrix", kPassword, ca,
       TMqttError::TlsUntrusted, "not trusted for the host name 127.1"},
      {"unreadable CA file", m_Broker.TlsUrl(), "nodrix", kPassword, dir.File("missing.pem"),
       TMqttError::Tls, "missing.pem cannot be read"},
      {"TLS to the plain port", "mqtts://127.0.0.1:" + plain, "nodrix", kPassword, ca,
       TMqttError::Tls, "The TLS connection failed: error:"},
      {"plain to the TLS port", "mqtt://127.0.0.1:" + tls, "nodrix", kPassword, "",
       TMqttError::Protocol, "closed the connection before accepting it"},
      {"not an address", "http://127.0.0.1:" + plain, "nodrix", kPassword, "", TMqttError::BadUrl,
       "mqtt://host[:port]"},
  };
  // Every case fails before a session is up: the status must reach Failed with no password in the
  // detail and protocol version 0, and Publish must refuse.
  for (const Case& c : cases) {
    TMqttOptions options = Options(c.url, c.user, c.password, "failing");
    options.m_CaFile = c.caFile;
    // A fresh client and recorder per case, so statuses from one case never mix with the next.
    TTestClient client;
    client->Connect(options);
    ASSERT_TRUE(Eventually([&] { return client->Status().m_State == TMqttLinkState::Failed; }))
        << c.name;
    const TMqttStatus status = client->Status();
    EXPECT_EQ(status.m_Error, c.expected) << c.name << ": " << status.m_Detail;
    EXPECT_NE(status.m_Detail.find(c.said), std::string::npos) << c.name << ": " << status.m_Detail;
    EXPECT_EQ(status.m_Detail.find(kPassword), std::string::npos) << c.name;
    EXPECT_EQ(status.m_ProtocolVersion, 0) << c.name;
    EXPECT_FALSE(client->Publish({"nodrix/x", "dropped", false})) << c.name;
  }
}

TEST_F(MqttClientTest, RetriesAnUnreachableBrokerInTheBackgroundAndLogsTheReasonOnce) {
  TScopedCapture log(*TLogger::GetLogger("mqtt", true));
  // Starting and then stopping a broker yields a port on which nothing listens any more, so every
  // attempt is refused.
  TMqttTestBroker nothing({});
  const std::string url = nothing.PlainUrl();
  nothing.Stop();

  TTestClient client;
  client->Connect(Options(url, "nodrix", kPassword, "retrying"));
  ASSERT_TRUE(Eventually([&] { return client->Status().m_State == TMqttLinkState::Failed; }));
  EXPECT_EQ(client->Status().m_Error, TMqttError::Unreachable);
  EXPECT_FALSE(client->Publish({"nodrix/x", "dropped", false}));

  // Three attempts, each refused the same way: one warning.
  const auto attempts = [&] {
    // Counts log lines for outgoing CONNECT packets, one per attempt; with 1 s, 2 s ... between
    // attempts, three take several seconds, hence the longer bound.
    const auto lines = log.Handler().Messages();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("sending CONNECT") != std::string::npos;
    });
  };
  ASSERT_TRUE(Eventually([&] { return attempts() >= 3; }, kReconnectBound));
  // Connect came back before the network said anything; retrying changes nothing.
  const auto statuses = client.m_Recorder.Statuses();
  // Only two status events despite at least three failures: a retry that fails the same way does
  // not report again.
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].m_State, TMqttLinkState::Connecting);
  EXPECT_EQ(statuses[1].m_State, TMqttLinkState::Failed);
  const auto lines = log.Handler().Lines();
  // Only lines starting with WARN count: the unreachable reason is warned about once, not once per
  // attempt.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.rfind("WARN", 0) == 0 &&
                                   line.find("Cannot connect to") != std::string::npos;
                          }),
            1);
  EXPECT_FALSE(log.Contains(kPassword));

  // New options take effect at once, whatever the back-off.
  client->Connect(Service());
  // Connect with new options wakes the connection's thread from its back-off wait, so the link
  // comes up without waiting out the next scheduled retry.
  ASSERT_TRUE(Eventually([&] { return IsConnected(*client); }));
}

TEST_F(MqttClientTest, SubscriptionTheAclDeniesGetsNothing) {
  // AnnounceReady runs after the subscriptions were sent, so ready 1 means both filters, the
  // denied one included, were requested.
  TTestClient service(AnnounceReady);
  TMqttOptions options = Service();
  options.m_Subscriptions = {"secret/#", "nodrix/cmd/#"};
  service->Connect(options);
  TTestClient other;
  ConnectOther(other, "other", {"nodrix/ready"});
  ASSERT_TRUE(Eventually([&] { return other.m_Recorder.Received("nodrix/ready", "1"); }));

  // The same publisher's messages arrive in order: once the second is in,
  // the first would have been too.
  EXPECT_TRUE(other->Publish({"secret/plans", "hidden", false}));
  EXPECT_TRUE(other->Publish({"nodrix/cmd/after", "marker", false}));
  ASSERT_TRUE(
      Eventually([&] { return service.m_Recorder.Received("nodrix/cmd/after", "marker"); }));
  // The fixture's ACL gives secret/# to other but not to the nodrix user, so the hidden message
  // must not appear among the service's messages.
  EXPECT_TRUE(service.m_Recorder.Payloads("secret/plans").empty());
}

TEST_F(MqttClientTest, TlsWithTheTrustedAuthority) {
  // Both spellings of the loopback host must pass the certificate check when the broker's CA file
  // is given.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    TTestClient client;
    TMqttOptions options = Service("tls-" + host);
    options.m_Url = "mqtts://" + host + ":" + std::to_string(m_Broker.TlsPort());
    options.m_CaFile = m_Broker.CaFile();
    options.m_Subscriptions = {"nodrix/cmd/echo"};
    client->Connect(options);
    ASSERT_TRUE(Eventually([&] { return IsConnected(*client); }))
        << host << ": " << client->Status().m_Detail;
    // The client subscribes to its own echo topic, so a round trip through the broker proves that
    // the TLS link carries data both ways.
    EXPECT_TRUE(client->Publish({"nodrix/cmd/echo", host, false}));
    EXPECT_TRUE(Eventually([&] { return client.m_Recorder.Received("nodrix/cmd/echo", host); }))
        << host;
  }
}

TEST_F(MqttClientTest, BrokerPublishesTheRetainedWillWhenTheClientDiesAbruptly) {
  // The client runs in a child process, forked before this process has any
  // thread of its own, and is killed there.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child never returns into the test framework: it connects and then sleeps in pause until it
  // is killed, so no DISCONNECT is ever sent.
  if (child == 0) {
    TMqttClient client({});
    client.Connect(Service("doomed"));
    for (;;) {
      pause();
    }
  }
  TTestClient observer;
  ConnectOther(observer, "observer", {"nodrix/status"});
  // The result is kept and asserted only after kill and waitpid, so a failed wait never leaves the
  // child running.
  const bool online =
      Eventually([&] { return observer.m_Recorder.Received("nodrix/status", "online"); });
  // SIGKILL gives the client no chance to close the link, so the broker sees the connection drop
  // and publishes the will.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(online);
  ASSERT_TRUE(Eventually([&] { return observer.m_Recorder.Received("nodrix/status", "offline"); }));

  TTestClient late;
  ConnectOther(late, "late", {"nodrix/status"});
  ASSERT_TRUE(Eventually([&] { return !late.m_Recorder.Messages().empty(); }));
  // The retained offline will has replaced the retained online message.
  const TMqttMessage will = late.m_Recorder.Messages().front();
  EXPECT_EQ(will.m_Payload, "offline");
  EXPECT_TRUE(will.m_Retain);
}

TEST_F(MqttClientTest, DisconnectSendsWhatWasPublishedAndNoWill) {
  TTestClient observer;
  ConnectOther(observer, "observer", {"nodrix/#"});
  TTestClient service;
  service->Connect(Service());
  ASSERT_TRUE(Eventually([&] { return IsConnected(*service); }));

  constexpr int kCount = 200;
  // 200 QoS 1 publishes are queued back to back; Disconnect must get every one of them out before
  // closing.
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(service->Publish({"nodrix/count", std::to_string(i), false}));
  }
  service->Disconnect();
  // Every event ran before Disconnect returned, the last saying so.
  ASSERT_FALSE(service.m_Recorder.Statuses().empty());
  EXPECT_EQ(service.m_Recorder.Statuses().back().m_State, TMqttLinkState::Off);
  EXPECT_EQ(service->Status().m_State, TMqttLinkState::Off);
  // With the session ended, Publish refuses rather than queueing for later.
  EXPECT_FALSE(service->Publish({"nodrix/count", "late", false}));

  ASSERT_TRUE(Eventually(
      [&] { return observer.m_Recorder.Received("nodrix/count", std::to_string(kCount - 1)); }));
  // Exactly 200, so nothing was lost or sent twice.
  EXPECT_EQ(observer.m_Recorder.Payloads("nodrix/count").size(), size_t{kCount});
  // What stays retained is the online message, not the will.
  TTestClient late;
  ConnectOther(late, "late", {"nodrix/status"});
  ASSERT_TRUE(Eventually([&] { return !late.m_Recorder.Messages().empty(); }));
  EXPECT_EQ(late.m_Recorder.Messages().front().m_Payload, "online");
  EXPECT_FALSE(observer.m_Recorder.Received("nodrix/status", "offline"));

  // And it connects again after.
  service->Connect(Service());
  // The same client connects again after Disconnect.
  EXPECT_TRUE(Eventually([&] { return IsConnected(*service); }));
}

TEST_F(MqttClientTest, ReconnectsAfterTheBrokerRestarts) {
  TTestClient service(AnnounceReady);
  service->Connect(Service());
  ASSERT_TRUE(Eventually([&] { return IsConnected(*service); }));

  // Stopping the broker drops the link; the status leaves Connected and Publish refuses while no
  // session is up.
  m_Broker.Stop();
  ASSERT_TRUE(Eventually([&] { return !IsConnected(*service); }));
  EXPECT_FALSE(service->Publish({"nodrix/x", "dropped", false}));
  m_Broker.Start();

  // The broker kept nothing: the online message and the subscription are
  // the client's own doing again.
  TTestClient observer;
  // Both topics carry retained messages, so the observer gets them whether it subscribes before or
  // after the service's reconnect.
  ConnectOther(observer, "observer", {"nodrix/status", "nodrix/ready"});
  // The reconnect waits out a back-off that may last several seconds, hence the longer bound.
  ASSERT_TRUE(Eventually([&] { return ConnectedTimes(service, 2); }, kReconnectBound));
  // Ready 2 comes from the second connect, so nodrix/cmd/# is subscribed again before the command
  // is sent.
  ASSERT_TRUE(Eventually([&] { return observer.m_Recorder.Received("nodrix/ready", "2"); }));
  EXPECT_TRUE(observer.m_Recorder.Received("nodrix/status", "online"));
  EXPECT_TRUE(observer->Publish({"nodrix/cmd/again", "yes", false}));
  EXPECT_TRUE(Eventually([&] { return service.m_Recorder.Received("nodrix/cmd/again", "yes"); }));
}

TEST_F(MqttClientTest, NewOptionsReconnectAndTheSameOnesDoNothing) {
  TTestClient observer;
  ConnectOther(observer, "observer", {"nodrix/status", "nodrix/ready"});
  TTestClient service(AnnounceReady);
  TMqttOptions first = Service();
  first.m_Online.m_Payload = "first";
  first.m_Subscriptions = {"nodrix/cmd/a"};
  service->Connect(first);
  ASSERT_TRUE(Eventually([&] { return observer.m_Recorder.Received("nodrix/ready", "1"); }));
  EXPECT_TRUE(observer.m_Recorder.Received("nodrix/status", "first"));

  // The same options again: nothing differs, so there is no reconnect and no second online
  // message, and the state stays Connected.
  service->Connect(first);
  EXPECT_EQ(service->Status().m_State, TMqttLinkState::Connected);
  EXPECT_TRUE(observer->Publish({"nodrix/cmd/a", "still", false}));
  ASSERT_TRUE(Eventually([&] { return service.m_Recorder.Received("nodrix/cmd/a", "still"); }));
  EXPECT_EQ(service.m_Recorder.Connects(), 1);
  EXPECT_EQ(observer.m_Recorder.Payloads("nodrix/status"), std::vector<std::string>{"first"});

  // Changing the online payload and the subscriptions makes the options differ, so Connect ends
  // the old session and starts one with these options.
  TMqttOptions second = first;
  second.m_Online.m_Payload = "second";
  second.m_Subscriptions = {"nodrix/cmd/b"};
  service->Connect(second);
  ASSERT_TRUE(Eventually([&] { return observer.m_Recorder.Received("nodrix/ready", "2"); }));
  EXPECT_TRUE(IsConnected(*service));
  // The old link went cleanly: no will in between.
  EXPECT_EQ(observer.m_Recorder.Payloads("nodrix/status"),
            (std::vector<std::string>{"first", "second"}));

  // nodrix/cmd/a was subscribed only by the first session. It is published before b by the same
  // publisher, so its absence once b has arrived shows that the old subscription did not carry
  // over.
  EXPECT_TRUE(observer->Publish({"nodrix/cmd/a", "old", false}));
  EXPECT_TRUE(observer->Publish({"nodrix/cmd/b", "new", false}));
  ASSERT_TRUE(Eventually([&] { return service.m_Recorder.Received("nodrix/cmd/b", "new"); }));
  EXPECT_FALSE(service.m_Recorder.Received("nodrix/cmd/a", "old"));
}

// A broker that speaks MQTT 3.1.1 only, as older ones do: it answers a
// CONNECT of another version with return code 1 (unacceptable protocol
// version) and closes; it acknowledges what a 3.1.1 client sends, and
// refuses subscriptions to "refused...".
class TMqtt311Broker {
 public:
  // Binding the loopback address with port 0 lets the kernel choose a free port, and getsockname
  // reads it back into address. Serving starts on its own thread only after m_Port is set.
  TMqtt311Broker() {
    m_Listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(m_Listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(m_Listener, 4) != 0 ||
        getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen");
    }
    m_Port = ntohs(address.sin_port);
    m_Thread = std::thread([this] { Serve(); });
  }
  // Shutting down the listener and any open conversation makes a blocked accept or recv return, so
  // Serve ends and the join can finish. The listener is closed only after the thread is gone.
  ~TMqtt311Broker() {
    shutdown(m_Listener, SHUT_RDWR);
    const int conversation = m_Conversation.load();
    if (conversation >= 0) {
      shutdown(conversation, SHUT_RDWR);
    }
    m_Thread.join();
    close(m_Listener);
  }
  std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(m_Port); }
  // The protocol level of each CONNECT, in order.
  std::vector<int> Versions() const {
    TMutexLock lock(m_Lock);
    return m_Versions;
  }

 private:
  // One client at a time: a second connection waits in the listen backlog until the current
  // conversation ends, as happens when the client reconnects after the version refusal.
  void Serve() {
    for (int client; (client = accept(m_Listener, nullptr, nullptr)) >= 0;) {
      m_Conversation.store(client);
      Converse(client);
      m_Conversation.store(-1);
      close(client);
    }
  }
  // Reads exactly size bytes, looping over partial recv results; returns false on end of stream or
  // error.
  static bool Read(int socket, void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    for (size_t done = 0; done < size;) {
      const ssize_t n = recv(socket, bytes + done, size - done, 0);
      if (n <= 0) {
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // A single send whose result is ignored; MSG_NOSIGNAL keeps a peer that has already closed from
  // raising SIGPIPE in the test process.
  static void Write(int socket, std::initializer_list<unsigned char> bytes) {
    const std::vector<unsigned char> data(bytes);
    [[maybe_unused]] ssize_t n = send(socket, data.data(), data.size(), MSG_NOSIGNAL);
  }
  // Reads each packet as a fixed header byte, a remaining length and a body, then answers by the
  // packet type in the high four bits; any failed read ends the conversation.
  void Converse(int client) {
    for (;;) {
      unsigned char type = 0;
      if (!Read(client, &type, 1)) {
        return;
      }
      size_t length = 0;
      // The remaining length is base 128 with low digits first, and a set high bit means more
      // digits follow: bytes 0x80 0x01 give 0 + 1 × 128 = 128.
      for (int shift = 0;; shift += 7) {
        unsigned char digit = 0;
        if (!Read(client, &digit, 1)) {
          return;
        }
        length |= static_cast<size_t>(digit & 0x7f) << shift;
        if ((digit & 0x80) == 0) {
          break;
        }
      }
      std::vector<unsigned char> body(length);
      if (!Read(client, body.data(), length)) {
        return;
      }
      switch (type >> 4) {
        case 1: {  // CONNECT: "\0\4MQTT", then the level
          // body[6] is the level after the 6-byte protocol name; the client's first CONNECT says 5
          // and its retry says 4, so Versions becomes {5, 4}.
          const int version = body.size() > 6 ? body[6] : 0;
          {
            TMutexLock lock(m_Lock);
            m_Versions.push_back(version);
          }
          // The CONNACK's last byte is the return code, chosen from the level just read.
          Write(client, {0x20, 0x02, 0x00, static_cast<unsigned char>(version == 4 ? 0 : 1)});
          if (version != 4) {
            return;
          }
          break;
        }
        case 3:  // PUBLISH: topic, then the id of a QoS 1 message
          // Bits 1 and 2 of the first byte hold the QoS; only a QoS above 0 carries a packet id to
          // acknowledge.
          if ((type & 0x06) != 0) {
            // The topic's length is the first two body bytes, big-endian, and the packet id
            // follows the topic: for nodrix/state, 12 bytes, the id is body[14] and body[15].
            const size_t at = 2 + (size_t{body[0]} << 8 | body[1]);
            Write(client, {0x40, 0x02, body[at], body[at + 1]});
          }
          break;
        case 8: {  // SUBSCRIBE of one filter: QoS 1 granted, unless it starts "refused"
          // The packet id takes bytes 0 and 1 and the filter's length bytes 2 and 3. The filter
          // runs from byte 4 up to the last byte, which holds the requested QoS, so this works
          // only when each SUBSCRIBE carries one filter.
          const std::string filter(body.begin() + 4, body.end() - 1);
          const unsigned char granted = filter.rfind("refused", 0) == 0 ? 0x80 : 0x01;
          Write(client, {0x90, 0x03, body[0], body[1], granted});
          break;
        }
        case 12:  // PINGREQ
          Write(client, {0xd0, 0x00});
          break;
        case 14:  // DISCONNECT
          return;
      }
    }
  }

  int m_Listener = -1;
  int m_Port = 0;
  // Shared between Serve and the destructor, hence atomic; -1 while no conversation is open.
  std::atomic<int> m_Conversation{-1};
  std::thread m_Thread;
  mutable TMutex m_Lock;
  std::vector<int> m_Versions NODRIX_GUARDED_BY(m_Lock);
};

TEST(MqttClientFallback, SpeaksMqtt311WhenTheBrokerRefuses5) {
  TScopedCapture log(*TLogger::GetLogger("mqtt", true));
  TMqtt311Broker broker;
  TTestClient client;
  TMqttOptions options = Options(broker.Url(), "nodrix", kPassword, "old-broker");
  options.m_Online = {"nodrix/status", "online", true};
  // This broker refuses only refused/#, and each filter's outcome is logged on its own.
  options.m_Subscriptions = {"nodrix/cmd/#", "refused/#"};
  client->Connect(options);
  ASSERT_TRUE(Eventually([&] { return ConnectedTimes(client, 1); })) << client->Status().m_Detail;
  EXPECT_EQ(client->Status().m_ProtocolVersion, 4);
  EXPECT_TRUE(
      Eventually([&] { return log.Contains("refused the subscription to \"refused/#\""); }));
  EXPECT_FALSE(log.Contains("refused the subscription to \"nodrix/cmd/#\""));
  // The first CONNECT asked for level 5; refused with code 1, the client tried again at level 4.
  EXPECT_EQ(broker.Versions(), (std::vector<int>{5, 4}));
  EXPECT_TRUE(log.Contains("with MQTT 3.1.1"));
  // The broker acknowledges QoS 1 publishes, so Publish succeeds on the 3.1.1 link.
  EXPECT_TRUE(client->Publish({"nodrix/state", "on", false}));
  client->Disconnect();
}

}  // namespace
