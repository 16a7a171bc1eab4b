#include "webapp/PeerActions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "foundation/misc/MiscUtils.h"
#include "peers/MulticastMessage.h"
#include "peers/PeerTestSupport.h"
#include "webapp/ComputerState.h"
#include "webapp/SyncActions.h"
#include "webapp/WebAppTestSupport.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Both computers use these words, so each accepts the other; the stranger's different words give
// "not-authentic".
constexpr const char* kPassPhrase = "the same network words";

// Another computer of the peer network on a loopback address of its own: its
// synchronisation and its remote actions, which answer as it is told.
struct TOtherComputer {
  // m_Sync uses m_Dir and m_Files, which are declared before it and so are built first; m_Answer
  // and m_Asked are declared later but are only touched when a request arrives.
  TOtherComputer(const std::string& address, const std::string& passPhrase, const TClock& clock)
      : m_Web(address),
        m_Sync(TSyncManagerLinks{.m_Logger = *TLogger::GetLogger("server", true),
                                 .m_Discovery = LoopbackDiscoveryLinks(address, "other", clock),
                                 .m_DataDir = m_Dir.Path(),
                                 .m_Files = m_Files,
                                 .m_Clock = clock,
                                 .m_ExecutorName = "peer-actions-test-" + address,
                                 .m_KeyCost = {16, 1, 1}}),
        m_Actions(m_Sync, *TLogger::GetLogger("server", true),
                  [this](const TRemoteActionRequest& r) {
                    // Every switch is recorded and answered with the same m_Answer, whatever it
                    // is.
                    m_Asked.push_back(r.m_Switch);
                    return m_Answer;
                  }) {
    m_Sync.SetPassPhrase(passPhrase);
    m_Sync.Discovery().Prepare();  // its id and name
    // The action is registered before the server starts, so the first request finds it.
    m_Actions.Register(m_Web.Server());
    m_Web.Start();
  }
  // The server stops first because members are destroyed in reverse order, and m_Actions and
  // m_Sync go before m_Web.
  ~TOtherComputer() { m_Web.Server().Stop(); }

  TSyncPeer AsPeer(const std::string& address, int port) const {
    TSyncPeer peer;
    peer.m_GlobalId = m_Sync.OwnPeerId();
    peer.m_Host = "other";
    peer.m_Ip = address;
    peer.m_Port = port;
    return peer;
  }

  TTempDir m_Dir;
  TFileIOManager m_Files;
  TLoopbackServer m_Web;
  TSyncManager m_Sync;
  TRemoteActions m_Actions;
  TRemoteActionAnswer m_Answer{true, "started", "2026-12-13T10:10:00+01:00", "Started"};
  std::vector<std::string> m_Asked;
};

class PeerActionsTest : public WebAppTest {
 protected:
  PeerActionsTest() {
    m_Sync.SetPassPhrase(kPassPhrase);
    m_Sync.Discovery().Prepare();
  }

  // The other computer asks this one's "_action".
  TRemoteActionAnswer Ask(const std::string& switchValue) {
    // On each call, this computer is added to the other's peers at this application's served port;
    // the request is then sent by this computer's id.
    TSyncPeer self;
    self.m_GlobalId = m_Sync.OwnPeerId();
    self.m_Host = "a-computer";
    self.m_Ip = "127.0.0.1";
    self.m_Port = m_App->ServedPort();
    m_Other.m_Sync.AddDummyPeer(self);
    return m_Other.m_Actions.Send(m_Sync.OwnPeerId(), switchValue);
  }
  // This computer's page asks another one.
  TJSONObjectPtr PeerAction(const std::string& peer, const std::string& switchValue) {
    // The status is 200 for every outcome; success or failure is only in the JSON.
    TTestReply reply = Client().Post("/nodrix/peerAction.do",
                                     "peer=" + peer + "&switch=" + switchValue, kFormType);
    EXPECT_EQ(reply.m_Status, 200) << reply.m_Body;
    return TJSONObject::Parse(reply.m_Body);
  }
  // The action this computer tells the others is pending ("shutdown
  // 2026-12-13T11:00"), "none" without one.
  std::string ToldPending() {
    // Decodes this computer's own multicast advertisement as the others would, and keeps the due
    // time to the minute (16 characters).
    const std::optional<TMulticastMessage> told =
        ReadMulticastMessage(m_Sync.Discovery().Advertise());
    const TJSONObjectPtr state =
        TPeerDiscovery::StateOf(PeerFromAdvertisement(*told, m_Clock.Now()));
    const std::optional<TComingAction> pending = ComputerStateFromJson(state.get()).m_Pending;
    return pending ? std::string(SwitchActionName(pending->m_Action)) + " " +
                         FormatISODateTime(pending->m_Due).substr(0, 16)
                   : "none";
  }
  void AllowRemoteActions(bool allow) {
    m_Settings.Set(&TSettingsValues::m_AllowRemoteActions, allow);
  }

  // m_Clock belongs to the base fixture, so it already exists when this member is built.
  TOtherComputer m_Other{"127.0.0.2", kPassPhrase, m_Clock};
};

TEST_F(PeerActionsTest, AnAllowedActionStartsAsAButtonWouldAndCanBeCancelled) {
  AllowRemoteActions(true);
  m_Config.SetValueString(TSyncActions::kPassPhraseKey, kPassPhrase);
  StartApp();
  m_App->StartSync();
  EXPECT_EQ(ToldPending(), "none");
  const TRemoteActionAnswer started = Ask("shutdown10min");
  EXPECT_TRUE(started.m_Ok);
  EXPECT_EQ(started.m_Result, "started");
  // Ten of the test's minutes of 6 minutes each.
  EXPECT_EQ(started.m_Due.substr(0, 16), "2026-12-13T11:00") << started.m_Due;
  // Newest first.
  EXPECT_THAT(Events(), ElementsAre("log-event.delayed.shutdown", "log-event.remote.action"));
  // Items(1) is the second newest entry, the remote action, because the list is newest first.
  EXPECT_EQ(m_EventLog.Items(1).Param(0), "other") << "names the sender";
  EXPECT_EQ(m_EventLog.Items(1).Param(1), "shutdown10min");
  EXPECT_TRUE(m_Capture.Contains("Peer other action: Shut down in 10 minutes"));
  EXPECT_EQ(ToldPending(), "shutdown 2026-12-13T11:00") << "the other dashboards show it";

  const TRemoteActionAnswer cancelled = Ask("cancel");
  EXPECT_TRUE(cancelled.m_Ok);
  EXPECT_EQ(cancelled.m_Result, "cancelled");
  EXPECT_THAT(Events(), Contains("log-event.cancel.shutdown"));
  EXPECT_EQ(ToldPending(), "none");
  // A second cancel finds nothing pending.
  EXPECT_EQ(Ask("cancel").m_Result, "nothing-to-cancel");
  // The shutdown was cancelled before its time, so the backend never received it.
  EXPECT_THAT(m_Power.Kinds(), IsEmpty()) << "nothing was carried out";
}

TEST_F(PeerActionsTest, WithoutTheSettingEveryActionIsRefused) {
  StartApp();
  // "cancel" is refused like the power actions, because the setting is checked before anything
  // else.
  for (const char* action : {"shutdown", "sleep10min", "cancel"}) {
    const TRemoteActionAnswer answer = Ask(action);
    EXPECT_FALSE(answer.m_Ok);
    EXPECT_EQ(answer.m_Result, "refused") << action;
  }
  EXPECT_THAT(Events(), ElementsAre("log-event.remote.refused", "log-event.remote.refused",
                                    "log-event.remote.refused"));
}

TEST_F(PeerActionsTest, AnImmediateActionHeldOffByABlockLockIsInhibited) {
  AllowRemoteActions(true);
  StartApp();
  // The held lock stops the immediate reboot, and the lock's name appears in the answer.
  HoldLocks({{"Backup", "Copying the disks"}});
  const TRemoteActionAnswer answer = Ask("reboot");
  EXPECT_EQ(answer.m_Result, "inhibited");
  EXPECT_THAT(answer.m_Message, ::testing::HasSubstr("Backup"));
  EXPECT_THAT(Events(), Not(Contains("log-event.action.reboot")));
  EXPECT_EQ(Ask("dance").m_Result, "bad-request");
}

TEST_F(PeerActionsTest, ThePageGetsAClearAnswerForEveryOutcome) {
  StartApp();
  // Uses other network words, so its requests are not authentic.
  TOtherComputer stranger("127.0.0.3", "their network words", m_Clock);
  m_Sync.AddDummyPeer(m_Other.AsPeer("127.0.0.2", m_Other.m_Web.Port()));
  m_Sync.AddDummyPeer(stranger.AsPeer("127.0.0.3", stranger.m_Web.Port()));
  TSyncPeer gone = m_Other.AsPeer("127.0.0.4", m_Other.m_Web.Port());  // nobody listens there
  gone.m_GlobalId = "gone";
  m_Sync.AddDummyPeer(gone);
  const struct {
    std::string m_Peer;
    const char* m_Switch;
    bool m_Ok;
    const char* m_Result;
    const char* m_Msg;
  } cases[] = {
      {m_Other.m_Sync.OwnPeerId(), "reboot10min", true, "started", "carrying out"},
      {"nobody", "reboot", false, "unknown-peer", "not in the peer network"},
      {"gone", "reboot", false, "offline", "does not answer"},
      {stranger.m_Sync.OwnPeerId(), "reboot", false, "not-authentic", "pass phrase"},
      {m_Other.m_Sync.OwnPeerId(), "dance", false, "bad-request", "dance"},
  };
  for (const auto& c : cases) {
    TJSONObjectPtr answer = PeerAction(c.m_Peer, c.m_Switch);
    EXPECT_EQ(answer->GetValueBoolean("ok"), c.m_Ok) << c.m_Result;
    EXPECT_EQ(answer->GetValueString("result"), c.m_Result);
    EXPECT_THAT(answer->GetValueString("msg"), ::testing::HasSubstr(c.m_Msg)) << c.m_Result;
  }
  // The due time is passed on exactly as the other computer gave it.
  EXPECT_EQ(PeerAction(m_Other.m_Sync.OwnPeerId(), "reboot10min")->GetValueString("due"),
            m_Other.m_Answer.m_Due);
  // The peer's own message is "Not allowed", but the page shows this computer's resource text for
  // "refused".
  m_Other.m_Answer = {false, "refused", "", "Not allowed"};
  TJSONObjectPtr refused = PeerAction(m_Other.m_Sync.OwnPeerId(), "cancel");
  EXPECT_EQ(refused->GetValueString("result"), "refused");
  EXPECT_THAT(refused->GetValueString("msg"), ::testing::HasSubstr("does not allow"));
  // "reboot10min" appears twice: once from the cases and once from the due check. "dance" is
  // stopped on this side, and the unknown, gone and stranger peers never reach this computer.
  EXPECT_THAT(m_Other.m_Asked, ElementsAre("reboot10min", "reboot10min", "cancel"));
  // An unauthentic request stops before the stranger's callback runs.
  EXPECT_TRUE(stranger.m_Asked.empty());
}

}  // namespace
