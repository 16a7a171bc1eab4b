#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <optional>

#include "desktop/ActorNames.h"
#include "desktop/ActorTestSupport.h"
#include "desktop/Actors.h"
#include "desktop/RemoteActorsBatch.h"
#include "desktop/RemoteActorsClient.h"
#include "desktop/RemoteActorsServer.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Clock.h"
#include "platform/fake/FakeSocketOwners.h"
#include "tests/support/CapturingLogHandler.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"
#include "webserver/WebTestClient.h"

namespace {

// Posts and polls carry this type, and a poll's 200 answer is checked to come back with this same
// Content-Type.
constexpr char kBatchType[] = "application/octet-stream";

// A 200 ms poll wait lets a poll that finds nothing end quickly with 204; tests that need a poll
// to stay waiting use the default options instead.
TRemoteActorsServerOptions ShortPolls() {
  TRemoteActorsServerOptions options;
  options.m_PollWait = std::chrono::milliseconds(200);
  return options;
}

// The callers the fake socket table can report; the case table further down expects kRoot to pass
// for any client id or uid.
const TLocalUser kRoot{0, "root"};
const TLocalUser kAna{1001, "ana"};
const TLocalUser kMallory{1002, "mallory"};

// Builds a one-message batch as a helper would post it; hops 1 stands for a message that has
// already crossed the link once, which delivery discards.
std::string Batch(const std::string& recipient, const std::string& payload, uint8_t hops = 0) {
  TActorMessageList messages;
  messages.push_back(TActorMessage::Create(recipient, payload, 10000, hops));
  return TRemoteActorsBatch::Write(messages);
}

// The service's end on a real web server on a free port of 127.0.0.1. The
// users behind the connections are the kernel's (this test runs as root),
// or, with StartServiceAs, the fake's.
class RemoteActorsTest : public ::testing::Test {
 protected:
  // Every connection from now on belongs to the user set last with SpeakAs.
  void StartServiceAs(const TLocalUser& user, TRemoteActorsServerOptions options = ShortPolls()) {
    // A non-null m_SocketOwners makes the proxy ask this fake rather than the kernel's socket
    // table.
    m_Owners = std::make_shared<TFakeSocketOwners>(user);
    options.m_SocketOwners = m_Owners;
    StartService(options);
  }
  // With none, OwnerOf finds no owner, so Admit answers 403 and warns that no process holds the
  // socket.
  void SpeakAs(std::optional<TLocalUser> user) { m_Owners->Set(std::move(user)); }
  void StartService(TRemoteActorsServerOptions options = ShortPolls()) {
    // Port 0 lets the system pick a free port, which is read back after Start.
    m_Server.SetIp("127.0.0.1");
    m_Server.SetPort(0);
    // The proxy's constructor throws EInvalidOperation unless this context already exists, so it
    // must be added first.
    m_Server.AddApplicationContext("nodrix");
    // The action ids "_r" and "_s" are reached as "/nodrix/_r.do" and "/nodrix/_s.do".
    m_Proxy = std::make_unique<TRemoteActorsServerProxy>(m_ServiceActors, m_Server, "nodrix", "_r",
                                                         "_s", options);
    // An ASSERT inside a helper only leaves the helper, so a failed start still lets the test body
    // run on.
    ASSERT_TRUE(m_Server.Start());
    m_Port = m_Server.GetListeningPort();
  }
  // Records what the service's actor of that name receives.
  void ServiceActor(const std::string& name, TReceived& received) {
    m_ServiceActors.RegisterActor(
        name, [&received](const std::string& payload, TActorContext&) { received.Add(payload); });
  }
  // An empty client id leaves the header out, which Receive answers with 400; an empty instance is
  // simply not sent.
  TTestReply Poll(const std::string& clientId, const std::string& instance = "") {
    THttpHeaderList headers;
    if (!clientId.empty()) {
      headers.push_back({"client-id", clientId});
    }
    if (!instance.empty()) {
      headers.push_back({"client-instance", instance});
    }
    return TTestClient(m_Port).Post("/nodrix/_r.do", "", kBatchType, headers);
  }
  // The default client id "x" passes only because kernel-owned connections here are root's.
  TTestReply Post(const std::string& batch, const std::string& clientId = "x") {
    return TTestClient(m_Port).Post("/nodrix/_s.do", batch, kBatchType, {{"client-id", clientId}});
  }
  std::unique_ptr<TRemoteActorsClientProxy> Helper(TActorSystem& actors, const std::string& user) {
    return std::make_unique<TRemoteActorsClientProxy>(actors, "localhost", m_Port, "/nodrix/",
                                                      user);
  }
  // A client id appears in ClientIds once its first poll has registered a helper; broadcasts
  // before that are not queued for it.
  bool HasPolled(const std::string& clientId) const {
    return WaitUntil([&] { return CountOf(m_Proxy->ClientIds(), clientId) == 1; });
  }
  // Messages the service sends to this name go to the helpers.
  void Broadcast(const std::string& name, const std::string& payload) {
    // No service actor has these names, so the unknown-recipient handler queues the message for
    // the helpers.
    m_ServiceActors.Send(name, payload);
  }
  // True once the dispatcher has handled everything sent before.
  bool DispatcherDone() {
    TReceived done;
    // A fresh name each call keeps the marker actors apart; the marker is handled only after
    // whatever the dispatcher took before it.
    m_ServiceActors.RegisterActor("test.done." + std::to_string(++m_DoneCount),
                                  [&done](const std::string&, TActorContext&) { done.Add(""); });
    m_ServiceActors.Send("test.done." + std::to_string(m_DoneCount), "");
    return done.WaitForCount(1);
  }

  // Messages of the "actors" logger are captured here, and tests check them by text.
  TScopedCapture m_Log{*TLogger::GetLogger("actors", true)};
  // Members are destroyed in reverse order: the proxy goes first, then the server, then the
  // actors, as the proxy's header asks.
  TActorSystem m_ServiceActors{TestExecutorName()};
  // The server gets this clock, and the proxy reads its times from the server, so
  // AdvanceMilliseconds moves the helper time-out.
  TFakeClock m_Clock{EncodeDateTime(2024, 3, 5, 12, 0, 0)};
  TWebServer m_Server{TResourceManager::Instance(), m_Clock};
  std::shared_ptr<TFakeSocketOwners> m_Owners;  // with StartServiceAs
  std::unique_ptr<TRemoteActorsServerProxy> m_Proxy;
  int m_Port = 0;
  int m_DoneCount = 0;
};

// One message each way: a helper's report reaches a service actor, and a service broadcast reaches
// the helper's actor with hops 1 after crossing once.
TEST_F(RemoteActorsTest, AMessageCrossesEachWay) {
  StartService();
  TReceived atService;
  ServiceActor(TActorNames::HelperIdle, atService);
  TActorSystem helperActors(TestExecutorName());
  TReceived atHelper;
  helperActors.RegisterActor(
      TActorNames::SwitchActivated, [&](const std::string& payload, TActorContext& context) {
        atHelper.Add(payload + " hops=" + std::to_string(context.GetMessage().GetHops()));
      });
  auto helper = Helper(helperActors, "ana");

  // The uid is "ana", though this connection is root's and could name any user.
  helperActors.Send(TActorNames::HelperIdle, std::string(R"({"uid":"ana","idle":5})"));
  ASSERT_TRUE(atService.WaitForCount(1));
  EXPECT_EQ(atService.Items()[0], R"({"uid":"ana","idle":5})");

  // Broadcasting before the helper's first poll registered it would find no queue to put the
  // message in.
  ASSERT_TRUE(HasPolled("ana"));
  // Non-ASCII text checks that payload bytes come through the batch unchanged.
  Broadcast(TActorNames::SwitchActivated, R"({"action":1,"name":"Ünïcode 😀"})");
  ASSERT_TRUE(atHelper.WaitForCount(1));
  EXPECT_EQ(atHelper.Items()[0], R"({"action":1,"name":"Ünïcode 😀"} hops=1)");
}

TEST_F(RemoteActorsTest, FlushReturnsOnceTheSenderPostedItsBatch) {
  StartService();
  TReceived atService;
  ServiceActor(TActorNames::HelperStarted, atService);
  TActorSystem helperActors(TestExecutorName());
  auto helper = Helper(helperActors, "ana");
  helperActors.Send(TActorNames::HelperStarted, std::string("{}"));
  helper->Flush();
  ASSERT_TRUE(atService.WaitForCount(1));
  // Dropping the helper right after the flush checks that it shuts down and joins while its own
  // poll may still be waiting.
  helper.reset();  // shuts down and joins while a poll may wait
  EXPECT_TRUE(m_Log.Contains("Shutting down RemoteActorsClientProxy"));
}

TEST_F(RemoteActorsTest, WithoutAServiceAHelperPollsAgainAndLosesWhatItSends) {
  int closedPort = 0;
  {
    // Starting and stopping a server yields a port that nothing listens on any more.
    TWebServer gone(TResourceManager::Instance());
    gone.SetIp("127.0.0.1");
    gone.SetPort(0);
    ASSERT_TRUE(gone.Start());
    closedPort = gone.GetListeningPort();
    gone.Stop();
  }
  TActorSystem helperActors(TestExecutorName());
  TRemoteActorsClientProxy helper(helperActors, "127.0.0.1", closedPort, "/nodrix/", "ana");
  helperActors.Send(TActorNames::HelperIdle, std::string("{}"));
  EXPECT_TRUE(
      WaitUntil([&] { return m_Log.Contains("Sending remote messages - Unable to connect"); }));
  // Two or more failed receive attempts show that the helper keeps polling after a connection
  // error.
  EXPECT_TRUE(WaitUntil([&] {
    const auto messages = m_Log.Handler().Messages();
    return std::count_if(messages.begin(), messages.end(), [](const std::string& message) {
             return message.starts_with("Receiving remote messages - Unable to connect");
           }) >= 2;
  })) << "polls go on";
}

TEST_F(RemoteActorsTest, AHelperWarnsWhileTheServiceShutsDownAndDropsMessagesAfterItsEnd) {
  StartService();
  TActorSystem helperActors(TestExecutorName());
  auto helper = Helper(helperActors, "ana");
  ASSERT_TRUE(HasPolled("ana"));
  // After Shutdown, Admit answers every request 503, so the helper logs failures both for its poll
  // and for its post.
  m_Proxy->Shutdown();
  EXPECT_TRUE(WaitUntil([&] { return m_Log.Contains("Exception receiving remote messages"); }));
  helperActors.Send(TActorNames::HelperIdle, std::string("{}"));
  EXPECT_TRUE(WaitUntil([&] { return m_Log.Contains("Exception sending remote messages: "); }));

  helper.reset();
  helperActors.Send("svc.late", std::string("{}"));
  EXPECT_TRUE(WaitUntil(
      [&] { return m_Log.Contains("Remote link shut down, dropped message for 'svc.late'"); }));
}

// carol's single poll ends with 204 after the short wait, but her queue stays, so the broadcast is
// still queued for her.
TEST_F(RemoteActorsTest, ABroadcastReachesEveryClientIdThatEverPolled) {
  StartService();
  TActorSystem anaActors(TestExecutorName());
  TActorSystem benActors(TestExecutorName());
  TReceived atAna;
  TReceived atBen;
  anaActors.RegisterActor(TActorNames::ManualAction,
                          [&](const std::string& payload, TActorContext&) { atAna.Add(payload); });
  benActors.RegisterActor(TActorNames::ManualAction,
                          [&](const std::string& payload, TActorContext&) { atBen.Add(payload); });
  auto ana = Helper(anaActors, "ana");
  auto ben = Helper(benActors, "ben");
  // ASSERT_TRUE on a comparison so the streamed text shows up if it fails.
  ASSERT_TRUE(Poll("carol").m_Status == 204) << "carol polls once and goes";
  ASSERT_TRUE(HasPolled("ana"));
  ASSERT_TRUE(HasPolled("ben"));

  Broadcast(TActorNames::ManualAction, R"({"action":"sleep"})");
  ASSERT_TRUE(atAna.WaitForCount(1));
  ASSERT_TRUE(atBen.WaitForCount(1));
  EXPECT_EQ(atAna.Items()[0], R"({"action":"sleep"})");
  EXPECT_EQ(atBen.Items()[0], R"({"action":"sleep"})");

  // carol's helper has ended: the message waits for the next poll with her id.
  const TTestReply carol = Poll("carol");
  ASSERT_EQ(carol.m_Status, 200);
  EXPECT_EQ(carol.Header("Content-Type"), kBatchType);
  // Read straight from the batch, the message still has hops 0; the hop seen at 531 is added
  // later, on the helper's side.
  TActorMessageList queued = TRemoteActorsBatch::Read(carol.m_Body);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]->GetRecipient(), TActorNames::ManualAction);
  EXPECT_EQ(queued[0]->GetMessage(), R"({"action":"sleep"})");
  EXPECT_EQ(queued[0]->GetHops(), 0);
  // TakeBatch removed the message, so the next poll finds the queue empty.
  EXPECT_EQ(Poll("carol").m_Status, 204) << "taken once";
}

// With no helper registered the broadcast has no queue; "late" gets its queue only with this poll,
// after the message was sent.
TEST_F(RemoteActorsTest, WithoutAnyClientABroadcastIsDropped) {
  StartService();
  Broadcast("svc.nobody", "{}");
  ASSERT_TRUE(DispatcherDone());
  EXPECT_EQ(Poll("late").m_Status, 204);
}

// Both discards below still answer 202: Send accepts once the batch is parsed and the uid check
// passes, and delivery problems are only logged.
TEST_F(RemoteActorsTest, AMessageThatCrossedBeforeIsDropped) {
  StartService();
  TReceived atService;
  ServiceActor(TActorNames::HelperIdle, atService);
  // Above debug level: delivery must not depend on the trace.
  TLogger::GetLogger("actors", true)->SetLevel(TLevel::WARNING());
  // A posted hop count of 1 becomes 2 on crossing, and delivery drops it.
  EXPECT_EQ(Post(Batch(TActorNames::HelperIdle, "crossed twice", 1)).m_Status, 202);
  EXPECT_EQ(Post(Batch(TActorNames::HelperIdle, "crossed once", 0)).m_Status, 202);
  EXPECT_EQ(Post(Batch("no.such.actor", "lost", 0)).m_Status, 202);
  ASSERT_TRUE(atService.WaitForCount(1));
  EXPECT_EQ(atService.Items(), std::vector<std::string>{"crossed once"});
  EXPECT_TRUE(m_Log.Contains("Hop count=2. Message discarded"));
  EXPECT_TRUE(m_Log.Contains("Discarded remote message for unknown actor 'no.such.actor'"));
}

TEST_F(RemoteActorsTest, BadRequestsAreRefused) {
  StartService();
  TReceived atService;
  ServiceActor(TActorNames::HelperIdle, atService);
  EXPECT_EQ(Poll("").m_Status, 400) << "a poll without client id";
  EXPECT_TRUE(m_Proxy->ClientIds().empty()) << "nothing is queued for it";
  const std::string good = Batch(TActorNames::HelperIdle, "first");
  // Read throws EBatchFormatError for trailing bytes, and Send answers 400 before anything is
  // delivered.
  EXPECT_EQ(Post(good + "garbage").m_Status, 400) << "a batch with bytes after its messages";
  EXPECT_EQ(Post(good.substr(0, good.size() - 2)).m_Status, 400) << "a cut batch";
  // The actions are registered for POST only, so the web server rejects a GET.
  EXPECT_EQ(TTestClient(m_Port).Get("/nodrix/_r.do", {{"client-id", "ana"}}).m_Status, 405);
  // 65 characters is longer than kMaxInstanceLength, so Receive answers 400 before registering a
  // helper.
  EXPECT_EQ(Poll("ana", std::string(65, 'i')).m_Status, 400) << "an instance id too long";
  EXPECT_EQ(Post(Batch(TActorNames::HelperIdle, "second")).m_Status, 202);
  ASSERT_TRUE(atService.WaitForCount(1));
  EXPECT_EQ(atService.Items(), std::vector<std::string>{"second"})
      << "nothing of a malformed batch is delivered";
}

TEST_F(RemoteActorsTest, ShutdownEndsAWaitingPollAtOnceAndRefusesWhatFollows) {
  // The real 50-second wait keeps the poll pending until Shutdown answers it.
  StartService(TRemoteActorsServerOptions());  // the real 50-second poll
  auto waiting = std::async(std::launch::async, [this] { return Poll("ana").m_Status; });
  ASSERT_TRUE(HasPolled("ana"));
  m_Proxy->Shutdown();
  // The 503 comes from Shutdown answering the pending poll on the spot.
  EXPECT_EQ(waiting.get(), 503) << "not the 204 that ends the wait after 50 s";
  EXPECT_EQ(Poll("ana").m_Status, 503);
  // Admit checks for shutdown before looking at the client id, so an unknown id also gets 503.
  EXPECT_EQ(Poll("new").m_Status, 503);
  EXPECT_EQ(Post(Batch(TActorNames::HelperIdle, "{}")).m_Status, 503);
  EXPECT_TRUE(m_Log.Contains("Shutting down RemoteActorsServerProxy"));
}

// Both polls share one key (ana, no instance): the later registration answers the earlier with 204
// at once, and Shutdown answers the later with 503; which one arrived first is not known, hence
// the sort.
TEST_F(RemoteActorsTest, ANewerPollOfAClientIdEndsTheOlderAndShutdownTheNewer) {
  StartService(TRemoteActorsServerOptions());
  auto first = std::async(std::launch::async, [this] { return Poll("ana").m_Status; });
  auto second = std::async(std::launch::async, [this] { return Poll("ana").m_Status; });
  // m_Status is a long, so the futures hold long.
  auto ended = [](std::future<long>& poll) {
    return poll.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  // Whichever came first ends as soon as the other waits.
  ASSERT_TRUE(WaitUntil([&] { return ended(first) || ended(second); }));
  m_Proxy->Shutdown();
  std::vector<long> statuses{first.get(), second.get()};
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<long>{204, 503}));
}

TEST_F(RemoteActorsTest, WaitingPollsHoldNoThreadAndABroadcastEndsEachAtOnce) {
  // Two worker threads in all: a poll that held one would leave none for
  // the others.
  m_Server.ListenerLimits().m_MaxThreads = 2;
  constexpr size_t kPolls = 12;
  TRemoteActorsServerOptions options;    // the real 50-second poll
  // All connections here are root's, and the default limit of 8 helpers per user would answer the
  // ninth poll with 503.
  options.m_MaxHelpersPerUser = kPolls;  // all are root's
  StartService(options);
  std::vector<std::future<TTestReply>> polls;
  for (size_t i = 0; i < kPolls; ++i) {
    polls.push_back(
        std::async(std::launch::async, [this, i] { return Poll("client" + std::to_string(i)); }));
  }
  ASSERT_TRUE(WaitUntil([&] { return m_Proxy->ClientIds().size() == kPolls; }));
  TReceived atService;
  ServiceActor(TActorNames::HelperIdle, atService);
  // A post that succeeds while twelve polls wait shows that a worker is still free.
  EXPECT_EQ(Post(Batch(TActorNames::HelperIdle, "while they wait")).m_Status, 202);
  ASSERT_TRUE(atService.WaitForCount(1));

  // The handler answers each waiting poll on the dispatcher with a batch taken from that helper's
  // own queue.
  Broadcast("svc.news", "for all");
  for (size_t i = 0; i < kPolls; ++i) {
    const TTestReply reply = polls[i].get();
    ASSERT_EQ(reply.m_Status, 200) << "poll " << i << " ended without the message";
    TActorMessageList messages = TRemoteActorsBatch::Read(reply.m_Body);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]->GetRecipient(), "svc.news");
    EXPECT_EQ(messages[0]->GetMessage(), "for all");
  }
}

TEST_F(RemoteActorsTest, AClientQueueKeepsTheNewestThousandMessages) {
  StartService();
  // The 204 leaves a registered helper with no waiting poll, so the 1001 broadcasts pile up in its
  // queue.
  ASSERT_EQ(Poll("gone").m_Status, 204);
  for (int i = 1; i <= 1001; ++i) {
    Broadcast("svc.note", std::to_string(i));
  }
  ASSERT_TRUE(DispatcherDone());
  const TTestReply reply = Poll("gone");
  ASSERT_EQ(reply.m_Status, 200);
  TActorMessageList messages = TRemoteActorsBatch::Read(reply.m_Body);
  // The default capacity is expected to keep 1000 messages, so message "1" is dropped and "2" to
  // "1001" remain.
  ASSERT_EQ(messages.size(), 1000u);
  EXPECT_EQ(messages.front()->GetMessage(), "2") << "the oldest was dropped";
  EXPECT_EQ(messages.back()->GetMessage(), "1001");
  EXPECT_TRUE(m_Log.Contains("Message queue of client [gone] full"));
}

TEST_F(RemoteActorsTest, TheNumberOfClientIdsIsBounded) {
  TRemoteActorsServerOptions options = ShortPolls();
  // With room for two client ids, a third new id gets 503, while polls of known ids still pass.
  options.m_MaxClients = 2;
  StartService(options);
  EXPECT_EQ(Poll("ana").m_Status, 204);
  EXPECT_EQ(Poll("ben").m_Status, 204);
  EXPECT_EQ(Poll("made-up").m_Status, 503);
  EXPECT_EQ(Poll("ana").m_Status, 204) << "known ids go on";
  EXPECT_EQ(m_Proxy->ClientIds().size(), 2u);
  EXPECT_TRUE(m_Log.Contains("Too many helper clients, refused client [made-up]"));
}

TEST_F(RemoteActorsTest, OnlyThisComputerIsServed) {
  // The requests below have no connection for the kernel to know.
  StartServiceAs(kRoot);
  TReceived atService;
  ServiceActor(TActorNames::SwitchUserCancel, atService);
  // The listener fills in the peer's address; a request made here can say
  // it came from elsewhere.
  auto answer = [&](bool send, const std::string& address) {
    THttpListenerRequest raw;
    raw.m_Method = "POST";
    raw.m_Target = send ? "/nodrix/_s.do" : "/nodrix/_r.do";
    raw.m_Headers = {{"client-id", "mallory"}};
    raw.m_Body = send ? Batch(TActorNames::SwitchUserCancel, "from " + address) : "";
    raw.m_RemoteAddress = address;
    THttpListenerResponse rawResponse;
    THttpRequest request(raw);
    request.Prepare(TRequestBodyOptions());
    THttpResponse response(rawResponse, TClock::System());
    TPageContext context(m_Server, request, response);
    send ? m_Proxy->Send(context) : m_Proxy->Receive(context);
    return response.GetResponseCode();
  };
  for (const char* address : {"192.168.1.20", "10.0.0.7", "fe80::1", "::ffff:192.168.1.20", ""}) {
    EXPECT_EQ(answer(false, address), 403) << "poll from " << address;
    EXPECT_EQ(answer(true, address), 403) << "send from " << address;
  }
  EXPECT_TRUE(m_Proxy->ClientIds().empty());
  EXPECT_EQ(answer(true, "127.0.0.1"), 202);
  ASSERT_TRUE(atService.WaitForCount(1));
  EXPECT_EQ(atService.Items(), std::vector<std::string>{"from 127.0.0.1"});
}

// The fake first says ana, and each row sets its own caller with SpeakAs; Send checks a non-empty
// client id first and then the "uid" of every message.
TEST_F(RemoteActorsTest, AProcessSpeaksOnlyForItsOwnUserAndRootForAny) {
  StartServiceAs(kAna);
  TReceived atService;
  ServiceActor(TActorNames::HelperIdle, atService);
  auto report = [](const std::string& uid) {
    return Batch(TActorNames::HelperIdle, R"({"uid":")" + uid + R"(","idle":0})");
  };
  TActorMessageList mixed;
  mixed.push_back(TActorMessage::Create(TActorNames::HelperIdle, R"({"uid":"mallory"})", 10000, 0));
  mixed.push_back(TActorMessage::Create(TActorNames::HelperIdle, R"({"uid":"ana"})", 10000, 0));
  // An empty name fails MaySpeakFor even for the uid "": with client id "" the client check is
  // skipped, but the uid check still refuses it.
  const TLocalUser nameless{1003, ""};
  const struct {
    const char* m_Description;
    std::optional<TLocalUser> m_Caller;  // none: no process holds the socket
    const char* m_Action;                // "_r" or "_s"
    const char* m_ClientId;
    std::string m_Batch;
    long m_Status;
  } cases[] = {
      {"mallory polls for ana", kMallory, "_r", "ana", "", 403},
      {"mallory reports for ana", kMallory, "_s", "mallory", report("ana"), 403},
      {"mallory reports for ana as ana", kMallory, "_s", "ana", report("ana"), 403},
      {"mallory's own report sent as ana", kMallory, "_s", "ana", report("mallory"), 403},
      {"a report without uid", kMallory, "_s", "mallory",
       Batch(TActorNames::HelperIdle, R"({"idle":0})"), 403},
      {"a report that is no JSON object", kMallory, "_s", "mallory",
       Batch(TActorNames::HelperIdle, "mallory"), 403},
      {"one foreign report among own ones", kMallory, "_s", "mallory",
       TRemoteActorsBatch::Write(mixed), 403},
      {"a user without a name", nameless, "_s", "", report(""), 403},
      {"a closed connection polls", std::nullopt, "_r", "ana", "", 403},
      {"a closed connection reports", std::nullopt, "_s", "ana", report("ana"), 403},
      {"mallory's own report", kMallory, "_s", "mallory", report("mallory"), 202},
      {"mallory's own poll", kMallory, "_r", "mallory", "", 204},
      {"root polls for ana", kRoot, "_r", "ana", "", 204},
      {"root reports for ana", kRoot, "_s", "root", report("ana"), 202},
  };
  // Only two rows answer 202 and deliver a message; in "one foreign report among own ones" the
  // "ana" message rejects the whole batch, mallory's message included.
  for (const auto& row : cases) {
    SpeakAs(row.m_Caller);
    // Poll rows ignore m_Batch.
    const TTestReply reply = std::string(row.m_Action) == "_r" ? Poll(row.m_ClientId)
                                                               : Post(row.m_Batch, row.m_ClientId);
    EXPECT_EQ(reply.m_Status, row.m_Status) << row.m_Description;
  }
  // Only what was accepted arrives, in order.
  ASSERT_TRUE(atService.WaitForCount(2));
  EXPECT_EQ(atService.Items(), (std::vector<std::string>{R"({"uid":"mallory","idle":0})",
                                                         R"({"uid":"ana","idle":0})"}));
  EXPECT_TRUE(m_Log.Contains(
      "Remote link refused: user [mallory] (uid 1002) may not speak for client [ana]"));
  EXPECT_TRUE(
      m_Log.Contains("Remote link refused: user [mallory] (uid 1002) may not speak for uid [ana]"));
  EXPECT_TRUE(m_Log.Contains("no process holds its socket"));
}

TEST_F(RemoteActorsTest, MessagesQueuedForAUserReachOnlyThatUsersProcesses) {
  StartServiceAs(kAna);
  // ana's queue must already exist, or the broadcast below would have nowhere to go.
  ASSERT_EQ(Poll("ana").m_Status, 204);  // ana's helper polled before
  Broadcast("svc.news", "for ana");
  ASSERT_TRUE(DispatcherDone());

  SpeakAs(kMallory);
  EXPECT_EQ(Poll("ana").m_Status, 403);
  // mallory's queue begins with this poll, after the broadcast, so it is empty.
  EXPECT_EQ(Poll("mallory").m_Status, 204) << "sent before mallory's first poll";

  SpeakAs(kAna);
  const TTestReply reply = Poll("ana");
  ASSERT_EQ(reply.m_Status, 200);
  TActorMessageList messages = TRemoteActorsBatch::Read(reply.m_Body);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]->GetMessage(), "for ana");
}

TEST_F(RemoteActorsTest, OneUserCannotTakeTheHelperTableFromOthers) {
  TRemoteActorsServerOptions options = ShortPolls();
  // Room for one client id more than a single user's limit, so another user can still get in after
  // mallory fills her share.
  options.m_MaxClients = options.m_MaxHelpersPerUser + 1;
  StartServiceAs(kMallory, options);
  for (int i = 1; i <= 5; ++i) {
    // Ids other than mallory's own name are refused with 403 by MaySpeakFor and never get into the
    // helper table.
    EXPECT_EQ(Poll("made-up-" + std::to_string(i)).m_Status, 403) << i;
  }
  for (size_t i = 1; i <= options.m_MaxHelpersPerUser; ++i) {
    // Each instance is a separate helper under client id "mallory", so these eight fill mallory's
    // per-user quota.
    EXPECT_EQ(Poll("mallory", "session-" + std::to_string(i)).m_Status, 204) << i;
  }
  EXPECT_EQ(Poll("mallory", "one session too many").m_Status, 503);
  EXPECT_EQ(Poll("mallory", "session-1").m_Status, 204) << "known helpers go on";
  EXPECT_TRUE(m_Log.Contains("Too many helpers of uid 1002, refused client [mallory]"));

  SpeakAs(kAna);
  EXPECT_EQ(Poll("ana").m_Status, 204) << "another user still finds room";
  // Two client ids: mallory, listed once for all her sessions, and ana.
  EXPECT_EQ(m_Proxy->ClientIds().size(), 2u);
}

TEST_F(RemoteActorsTest, AHelperThatStoppedPollingLosesItsQueueAfterTheTimeOut) {
  const TRemoteActorsServerOptions options;  // the real 50-second poll
  StartService(options);
  auto waitingPolls = [&](size_t count) {
    return WaitUntil([&] { return m_Proxy->WaitingPollsForTesting() == count; });
  };
  auto ana = std::async(std::launch::async, [this] { return Poll("ana").m_Status; });
  auto ben = std::async(std::launch::async, [this] { return Poll("ben").m_Status; });
  ASSERT_TRUE(waitingPolls(2));
  Broadcast("svc.news", "first");
  ASSERT_EQ(ana.get(), 200);
  ASSERT_EQ(ben.get(), 200);

  // ana's helper has ended; ben's polls on.
  auto benAgain = std::async(std::launch::async, [this] { return Poll("ben").m_Status; });
  ASSERT_TRUE(waitingPolls(1));
  // The fake clock has not moved since the polls, so ana has now been silent for 299,999 ms, one
  // less than the 300,000 ms default time-out.
  m_Clock.AdvanceMilliseconds(options.m_HelperTimeout.count() - 1);
  Broadcast("svc.news", "second");
  ASSERT_EQ(benAgain.get(), 200);
  // Waiting for the dispatcher makes sure the broadcast has been handled before ClientIds is read.
  ASSERT_TRUE(DispatcherDone());
  EXPECT_EQ(CountOf(m_Proxy->ClientIds(), "ana"), 1u) << "not yet";

  auto benThird = std::async(std::launch::async, [this] { return Poll("ben").m_Status; });
  ASSERT_TRUE(waitingPolls(1));
  // One more millisecond makes exactly 300,000 ms: ana, with no waiting poll, is dropped, while
  // ben is kept because his poll is waiting.
  m_Clock.AdvanceMilliseconds(1);
  Broadcast("svc.news", "third");
  EXPECT_EQ(benThird.get(), 200) << "a waiting helper stays";
  ASSERT_TRUE(DispatcherDone());
  EXPECT_EQ(m_Proxy->ClientIds(), std::vector<std::string>{"ben"});
}

TEST_F(RemoteActorsTest, TwoHelpersOfOneUserEachWaitAndEachGetEveryMessage) {
  StartService(TRemoteActorsServerOptions());  // the real 50-second poll
  // A different instance makes a different helper, so neither poll replaces the other.
  auto first = std::async(std::launch::async, [this] { return Poll("ana", "session-1"); });
  auto second = std::async(std::launch::async, [this] { return Poll("ana", "session-2"); });
  ASSERT_TRUE(WaitUntil([&] { return m_Proxy->WaitingPollsForTesting() == 2; }))
      << "neither ends the other's poll";
  Broadcast("svc.news", "for both");
  for (auto* poll : {&first, &second}) {
    const TTestReply reply = poll->get();
    ASSERT_EQ(reply.m_Status, 200);
    TActorMessageList messages = TRemoteActorsBatch::Read(reply.m_Body);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]->GetMessage(), "for both");
  }
  // The client id is listed once, even though two helpers share it.
  EXPECT_EQ(m_Proxy->ClientIds(), std::vector<std::string>{"ana"});
}

// Two client proxies with the same user name stand for two sessions, and each one gets its own
// copy of the broadcast.
TEST_F(RemoteActorsTest, TheHelpersOfTwoSessionsOfOneUserBothShowTheCountdown) {
  StartService(TRemoteActorsServerOptions());  // the real 50-second poll
  TActorSystem sessionOne(TestExecutorName());
  TActorSystem sessionTwo(TestExecutorName());
  TReceived atOne;
  TReceived atTwo;
  sessionOne.RegisterActor(TActorNames::SwitchActivated,
                           [&](const std::string& payload, TActorContext&) { atOne.Add(payload); });
  sessionTwo.RegisterActor(TActorNames::SwitchActivated,
                           [&](const std::string& payload, TActorContext&) { atTwo.Add(payload); });
  auto one = Helper(sessionOne, "ana");
  auto two = Helper(sessionTwo, "ana");
  ASSERT_TRUE(WaitUntil([&] { return m_Proxy->WaitingPollsForTesting() == 2; }))
      << "both helpers wait at once";

  Broadcast(TActorNames::SwitchActivated, R"({"action":1})");
  ASSERT_TRUE(atOne.WaitForCount(1));
  ASSERT_TRUE(atTwo.WaitForCount(1));
  EXPECT_EQ(atOne.Items()[0], R"({"action":1})");
  EXPECT_EQ(atTwo.Items()[0], R"({"action":1})");
}

TEST(RemoteActorsLoopback, KnowsTheLoopbackAddresses) {
  const struct {
    const char* address;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.1.2.3", true},
      {"::1", true},
      {"::ffff:127.0.0.1", true},
      {"::FFFF:127.0.0.9", true},
      {"128.0.0.1", false},
      {"10.127.0.1", false},
      {"192.168.1.2", false},
      {"::ffff:10.0.0.1", false},
      {"fe80::1", false},
      {"::2", false},
      {"127.0.0.1.evil", false},
      {"127.abc", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsLoopbackAddress(c.address), c.loopback) << c.address;
  }
}

}  // namespace
