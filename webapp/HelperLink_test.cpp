// The helpers' link on the application's web server: both actions answer
// without a log-in, carry messages both ways and end with the application.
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
  TTestReply Poll(const std::string& clientId) {
    return Client().Post("/nodrix/_r.do", "", kBatchType, {{"client-id", clientId}});
  }
  TTestReply Post(const std::string& recipient, const std::string& payload) {
    TActorMessageList messages;
    messages.push_back(TActorMessage::Create(recipient, payload, 10000, 0));
    return Client().Post("/nodrix/_s.do", TRemoteActorsBatch::Write(messages), kBatchType,
                         {{"client-id", "ana"}});
  }
};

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
  auto poll = std::async(std::launch::async, [this] { return Poll("ana"); });
  ASSERT_TRUE(Eventually([&] { return !m_App->RemoteActorsForTesting()->ClientIds().empty(); }));
  m_Actors.Send(TActorNames::ManualAction, std::string(R"({"action":"sleep"})"));
  const TTestReply reply = poll.get();
  ASSERT_EQ(reply.m_Status, 200);
  TActorMessageList messages = TRemoteActorsBatch::Read(reply.m_Body);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]->GetRecipient(), TActorNames::ManualAction);
  EXPECT_EQ(messages[0]->GetMessage(), R"({"action":"sleep"})");
}

TEST_F(HelperLinkTest, StopEndsAWaitingPollAtOnce) {
  StartApp();
  auto waiting = std::async(std::launch::async, [this] { return Poll("ana").m_Status; });
  ASSERT_TRUE(Eventually([&] { return !m_App->RemoteActorsForTesting()->ClientIds().empty(); }));
  m_App->Stop();
  EXPECT_EQ(waiting.get(), 503) << "not the 204 after the whole poll time";
}

}  // namespace
