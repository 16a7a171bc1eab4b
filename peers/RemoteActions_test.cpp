/*
 * Runs TRemoteActions end to end between computers on separate loopback addresses, each a
 * TActionNode whose synchronisation is never started and only supplies the peer registry and the
 * envelope. A sender adds the receiver with AddDummyPeer; Send then seals a request and posts it
 * to the receiver's "_action", where the node's carry-out lambda records the request and returns a
 * preset answer. The cases cover an answer and a refusal passed back unchanged, the sender's own
 * reasons when no answer can be read, and the envelope turning away replays and other kinds, while
 * unreadable JSON is answered, not carried out.
 */
#include "peers/RemoteActions.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/io/FileIOManager.h"
#include "peers/HttpClient.h"
#include "peers/PeerPostAction.h"
#include "peers/PeerTestSupport.h"
#include "peers/SyncManager.h"
#include "tests/support/TempDir.h"

namespace {

// Every node derives its key at this low cost, so nodes given the same phrase derive the same key,
// and SetPassPhrase stays quick.
constexpr TScryptCost kTestKeyCost{16, 1, 1};
// Shared by m_A and m_B; the stranger node gets other words, which is what makes it
// "not-authentic".
constexpr const char* kPassPhrase = "the same network words";

// One computer: its synchronisation (never started: the registry and the
// envelope are all the actions need), its "_action" on a loopback address of
// its own, and what the application was asked for.
struct TActionNode {
  // Members are built in declaration order: m_Dir, m_Files and m_Web come before m_Sync, so
  // m_Dir.Path() and m_Files are ready here, and m_Actions comes last so it can take m_Sync.
  TActionNode(const std::string& address, const std::string& passPhrase, const TClock& clock)
      : m_Web(address),
        m_Sync(TSyncManagerLinks{
            .m_Logger = *TLogger::GetLogger("server", true),
            .m_Discovery = LoopbackDiscoveryLinks(address, "host-" + address, clock),
            .m_DataDir = m_Dir.Path(),
            .m_Files = m_Files,
            .m_Clock = clock,
            .m_ExecutorName = "action-test-" + address,
            .m_KeyCost = kTestKeyCost}),
        m_Actions(m_Sync, *TLogger::GetLogger("server", true),
                  [this](const TRemoteActionRequest& request) {
                    // Records every request this node is asked to carry out, so the tests can
                    // check that a refused or unreadable message never got this far.
                    m_Asked.push_back(request);
                    return m_Answer;
                  }) {
    // Set before Register and Start, so the first request that arrives already opens under the
    // key.
    m_Sync.SetPassPhrase(passPhrase);
    m_Sync.Discovery().Prepare();  // its id and name
    m_Actions.Register(m_Web.Server());
    m_Web.Start();
  }
  // Stops serving before the members go, because the "_action" handler calls into m_Actions and
  // m_Sync.
  ~TActionNode() { m_Web.Server().Stop(); }

  // The registry entry another node needs to reach this one: m_Ip and m_Port are where Send posts.
  TSyncPeer AsPeer() const {
    TSyncPeer peer;
    peer.m_GlobalId = m_Sync.OwnPeerId();
    peer.m_Host = "host-" + m_Web.Address();
    peer.m_Ip = m_Web.Address();
    peer.m_Port = m_Web.Port();
    return peer;
  }
  // What a peer would post to "_action": the status and the body.
  std::pair<int, std::string> PostRaw(const std::string& body) {
    // Posts straight to "_action", bypassing Send, so a test can send bodies it sealed by hand or
    // the same body twice.
    THttpClient client(m_Web.Url("/nodrix/_action.do"), "test");
    client.SetContentType(kPeerContentType);
    std::string answer;
    client.Post(body, answer);
    return {client.GetRespCode(), answer};
  }

  TTempDir m_Dir;
  TFileIOManager m_Files;
  TLoopbackServer m_Web;
  TSyncManager m_Sync;
  TRemoteActions m_Actions;
  // What the receiver decides; a test overwrites it to change the answer, e.g. to a refusal.
  TRemoteActionAnswer m_Answer{true, "started", "2026-05-01T12:10:00+00:00", "Shut down in 10"};
  std::vector<TRemoteActionRequest> m_Asked;
};

class RemoteActionsTest : public ::testing::Test {
 protected:
  // One fake clock for all nodes, so sender and receiver see the same time when sealing and
  // opening.
  TFakeClock m_Clock{EncodeDateTime(2026, 5, 1, 12, 0, 0, 0)};
  TActionNode m_A{"127.0.0.2", kPassPhrase, m_Clock};
  TActionNode m_B{"127.0.0.3", kPassPhrase, m_Clock};
};

TEST_F(RemoteActionsTest, TheReceiverDecidesAndTheSenderGetsItsAnswer) {
  // Only A registers B; B never registers A and still carries the request out and answers.
  m_A.m_Sync.AddDummyPeer(m_B.AsPeer());
  const TRemoteActionAnswer answer = m_A.m_Actions.Send(m_B.m_Sync.OwnPeerId(), "shutdown10min");
  EXPECT_TRUE(answer.m_Ok);
  EXPECT_EQ(answer.m_Result, "started");
  EXPECT_EQ(answer.m_Due, "2026-05-01T12:10:00+00:00");
  EXPECT_EQ(answer.m_Message, "Shut down in 10");
  ASSERT_EQ(m_B.m_Asked.size(), 1u);
  EXPECT_EQ(m_B.m_Asked[0].m_FromId, m_A.m_Sync.OwnPeerId());
  EXPECT_EQ(m_B.m_Asked[0].m_FromName, "host-127.0.0.2");
  EXPECT_EQ(m_B.m_Asked[0].m_Switch, "shutdown10min");

  // A refusal travels back as is: m_Ok false and the receiver's result; A's own carry-out is never
  // asked.
  m_B.m_Answer = {false, "refused", "", "Not allowed"};
  const TRemoteActionAnswer refused = m_A.m_Actions.Send(m_B.m_Sync.OwnPeerId(), "cancel");
  EXPECT_FALSE(refused.m_Ok);
  EXPECT_EQ(refused.m_Result, "refused");
  EXPECT_EQ(refused.m_Due, "");
  EXPECT_EQ(m_B.m_Asked.back().m_Switch, "cancel");
  EXPECT_TRUE(m_A.m_Asked.empty());
}

TEST_F(RemoteActionsTest, WhatCannotBeAskedGivesItsOwnReason) {
  // Its key differs from A's, so A's sealed request cannot be opened there.
  TActionNode stranger("127.0.0.4", "their network words", m_Clock);
  m_A.m_Sync.AddDummyPeer(stranger.AsPeer());
  TSyncPeer gone = m_B.AsPeer();
  gone.m_GlobalId = "gone";
  // Connecting fails within kConnectTimeoutMs, which Send reports as "offline".
  gone.m_Ip = "127.0.0.5";  // nobody listens there
  m_A.m_Sync.AddDummyPeer(gone);
  const struct {
    std::string m_Peer;
    const char* m_Result;
  } cases[] = {
      {"no-such-peer", "unknown-peer"},
      {"gone", "offline"},
      {stranger.m_Sync.OwnPeerId(), "not-authentic"},
  };
  // Every failure must carry a message as well as its reason.
  for (const auto& c : cases) {
    const TRemoteActionAnswer answer = m_A.m_Actions.Send(c.m_Peer, "reboot");
    EXPECT_FALSE(answer.m_Ok) << c.m_Result;
    EXPECT_EQ(answer.m_Result, c.m_Result);
    EXPECT_FALSE(answer.m_Message.empty()) << c.m_Result << ": never a silent failure";
  }
  EXPECT_TRUE(stranger.m_Asked.empty());
}

TEST_F(RemoteActionsTest, OnlyAFreshSealedRequestIsCarriedOut) {
  // Sealed by hand as A; the "from" id "x" belongs to no registered peer, yet B carries it out.
  const std::string request = m_A.m_Sync.Envelope().Seal(
      TPeerMessageKind::pmActionRequest, R"({"from":{"id":"x","name":"a"},"switch":"sleep"})");
  const auto [status, body] = m_B.PostRaw(request);
  ASSERT_EQ(status, 200);
  // The answer opens only with the request it answers passed in.
  EXPECT_NE(m_A.m_Sync.Envelope()
                .Open(TPeerMessageKind::pmActionAnswer, body, request)
                .find(R"("result":"started")"),
            std::string::npos);
  // The same sealed bytes again are refused with 400 and never reach the carry-out.
  EXPECT_EQ(m_B.PostRaw(request).first, 400) << "replayed";
  EXPECT_EQ(m_B.PostRaw(m_A.m_Sync.Envelope().Seal(TPeerMessageKind::pmSyncRequest, "{}")).first,
            400)
      << "another kind";
  // Only the first post reached the application.
  ASSERT_EQ(m_B.m_Asked.size(), 1u);

  // Sealed properly but not an object: the envelope opens it, so it gets a sealed "bad-request"
  // with status 200 instead of a refusal.
  const std::string unreadable =
      m_A.m_Sync.Envelope().Seal(TPeerMessageKind::pmActionRequest, "[1, 2]");
  const auto [unreadableStatus, unreadableBody] = m_B.PostRaw(unreadable);
  ASSERT_EQ(unreadableStatus, 200);
  EXPECT_NE(m_A.m_Sync.Envelope()
                .Open(TPeerMessageKind::pmActionAnswer, unreadableBody, unreadable)
                .find(R"("result":"bad-request")"),
            std::string::npos);
  EXPECT_EQ(m_B.m_Asked.size(), 1u);
}

}  // namespace
