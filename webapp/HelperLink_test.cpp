// The helpers' link on the application's web server: both actions answer
// without a log-in, carry messages both ways and end with the application.
#include <algorithm>
#include <future>

#include "desktop/ActorNames.h"
#include "desktop/RemoteActorsBatch.h"
#include "desktop/RemoteActorsServer.h"
#include "tests/support/Eventually.h"
#include "webapp/WebAppTestSupport.h"

namespace {

constexpr char kBatchType[] = "application/octet-stream";

class HelperLinkTest : public WebAppTest {
 protected:
  // Sends an empty body to the receive action as the given client. The call blocks until the reply
  // brings a batch of messages for that helper.
  TTestReply Poll(const std::string& clientId) {
    return Client().Post("/nodrix/_r.do", "", kBatchType, {{"client-id", clientId}});
  }
  // Writes one message for recipient in batch form and sends it to the send action as client
  // "ana".
  TTestReply Post(const std::string& recipient, const std::string& payload) {
    TActorMessageList messages;
    messages.push_back(TActorMessage::Create(recipient, payload, 10000, 0));
    return Client().Post("/nodrix/_s.do", TRemoteActorsBatch::Write(messages), kBatchType,
                         {{"client-id", "ana"}});
  }
};

// A password is set, yet the send action still answers 202 and the cancel reaches its handler,
// shown by its log line. A poll without the client-id header gets 400.
TEST_F(HelperLinkTest, AHelpersCancelArrivesAlsoWhenALogInIsRequired) {
  SetPassword("admin", "pw");
  StartApp();
  EXPECT_EQ(
      Post(TActorNames::SwitchUserCancel, R"({"uid":"ana","t":"\t2026-12-13T10:00:00"})").m_Status,
      202);
  EXPECT_TRUE(
      Eventually([&] { return m_Capture.Contains("Switch could not be cancelled, too late."); }));
  EXPECT_EQ(Client().Post("/nodrix/_r.do", "", kBatchType).m_Status, 400) << "no client id";
}

TEST_F(HelperLinkTest, WhatTheServiceSendsToAHelperNameReachesItsPoll) {
  StartApp();
  // The poll blocks until a message is queued, so it runs on its own thread.
  auto poll = std::async(std::launch::async, [this] { return Poll("ana"); });
  // Sending only after a client id is registered makes sure the poll is already waiting when the
  // message is queued.
  ASSERT_TRUE(Eventually([&] { return !m_App->RemoteActorsForTesting()->ClientIds().empty(); }));
  m_Actors.Send(TActorNames::ManualAction, std::string(R"({"action":"sleep"})"));
  const TTestReply reply = poll.get();
  ASSERT_EQ(reply.m_Status, 200);
  // The body decodes to exactly the one message sent, with its recipient and payload unchanged.
  TActorMessageList messages = TRemoteActorsBatch::Read(reply.m_Body);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]->GetRecipient(), TActorNames::ManualAction);
  EXPECT_EQ(messages[0]->GetMessage(), R"({"action":"sleep"})");
}

// Any local process may ping, and every helper gets the answer: a flood of
// pings must not fill the helpers' queues (where it would crowd out a
// countdown) nor forge log lines.
TEST_F(HelperLinkTest, PingsAreAnsweredAtMostOnceASecond) {
  StartApp();
  auto first = std::async(std::launch::async, [this] { return Poll("ana"); });
  ASSERT_TRUE(Eventually([&] { return !m_App->RemoteActorsForTesting()->ClientIds().empty(); }));
  // All 50 pings go in one batch. The first carries newlines inside its payload.
  constexpr int kPings = 50;
  TActorMessageList pings;
  pings.push_back(TActorMessage::Create(TActorNames::HelperPing,
                                        "{\"uid\":\"ana\",\nFORGED LOG LINE\n\"n\":0}", 10000, 0));
  for (int i = 1; i < kPings; ++i) {
    pings.push_back(TActorMessage::Create(
        TActorNames::HelperPing, R"({"uid":"ana","n":)" + std::to_string(i) + "}", 10000, 0));
  }
  ASSERT_EQ(Client()
                .Post("/nodrix/_s.do", TRemoteActorsBatch::Write(pings), kBatchType,
                      {{"client-id", "ana"}})
                .m_Status,
            202);
  const auto pingLines = [&] {
    const std::vector<std::string> messages = m_Capture.Handler().Messages();
    return std::count_if(messages.begin(), messages.end(), [](const std::string& message) {
      return message.starts_with("Helper ping msg: ");
    });
  };
  // Every ping is logged, even though at most one of them is answered.
  ASSERT_TRUE(Eventually([&] { return pingLines() == kPings; }));
  // The newlines come out as "?", so the forged text stays inside a single log line.
  EXPECT_TRUE(m_Capture.Contains("?FORGED LOG LINE?")) << "one line";
  // What is left in the queue comes with the next message.
  m_Actors.Send(TActorNames::ManualAction, std::string(R"({"action":"sleep"})"));
  // The first poll may return before every answer is queued. A second poll collects the rest, and
  // answers are counted across both.
  TActorMessageList received = TRemoteActorsBatch::Read(first.get().m_Body);
  for (TActorMessagePtr& message : TRemoteActorsBatch::Read(Poll("ana").m_Body)) {
    received.push_back(std::move(message));
  }
  // Ping answers are addressed to "actor". Only one of the 50 is answered because the test clock
  // has not moved.
  const auto answers = std::count_if(received.begin(), received.end(), [](const auto& message) {
    return message->GetRecipient() == "actor";
  });
  EXPECT_EQ(answers, 1) << "the clock stands still";
  // One second on the test clock allows the next answer, so a single fresh ping gets exactly one
  // reply.
  m_Clock.AdvanceSeconds(1);
  auto next = std::async(std::launch::async, [this] { return Poll("ana"); });
  m_Actors.Send(TActorNames::HelperPing, std::string(R"({"uid":"ana"})"));
  received = TRemoteActorsBatch::Read(next.get().m_Body);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]->GetRecipient(), "actor") << "a second later";
}

// Stop must end a blocked poll with 503 at once, not leave it to run until the 204 that ends an
// idle poll.
TEST_F(HelperLinkTest, StopEndsAWaitingPollAtOnce) {
  StartApp();
  auto waiting = std::async(std::launch::async, [this] { return Poll("ana").m_Status; });
  ASSERT_TRUE(Eventually([&] { return !m_App->RemoteActorsForTesting()->ClientIds().empty(); }));
  m_App->Stop();
  EXPECT_EQ(waiting.get(), 503) << "not the 204 after the whole poll time";
}

}  // namespace
