/*
 * Drives the sync manager end to end. Each node is a real loopback web server with a manager and
 * its own temporary data folder, and all nodes share a fake clock so version stamps are
 * deterministic. Pushes run by calling RunOneSync until it returns false. Answers come either over
 * HTTP with sealed bodies or from AnswerSync called directly with unsealed JSON. Arrivals are
 * captured through the manager's callbacks into per-node vectors, and restarts are modelled by
 * building a new node on an existing folder and loading sync.dat.
 */
#include "peers/SyncManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "config/DataFiles.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/misc/MiscUtils.h"
#include "peers/HttpClient.h"
#include "peers/PeerTestSupport.h"
#include "switch/ProgrammedSwitch.h"
#include "switch/ProgrammedSwitchList.h"
#include "switch/SwitchSettings.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/TempDir.h"

namespace {

// Shares major and minor with every compatible case below, so nodes and dummy peers built from it
// are kept by Compatible.
constexpr const char* kVersion = "2.1.5.10";
constexpr const char* kPassPhrase = "the same network words";
// Cheap enough for tests.
constexpr TScryptCost kTestKeyCost{16, 1, 1};

// Ids start at 1 and follow list order. Only names are compared on arrival, through Names.
std::unique_ptr<TProgrammedSwitchList> Switches(std::initializer_list<const char*> names) {
  auto list = std::make_unique<TProgrammedSwitchList>();
  int64_t id = 0;
  for (const char* name : names) {
    auto item = std::make_unique<TProgrammedSwitch>();
    item->SetId(++id);
    item->SetName(name);
    list->Add(std::move(item));
  }
  return list;
}

std::vector<std::string> Names(const TProgrammedSwitchList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.GetCount(); ++i) {
    names.push_back(list.GetItem(i)->GetName());
  }
  return names;
}

// A service's synchronisation on its own loopback address, with what it
// received.
struct TSyncNode {
  // dataDir: another node's folder, as after a restart; empty for a new one.
  TSyncNode(const std::string& address, const std::string& passPhrase, const TClock& clock,
            const std::string& dataDir = "", std::vector<std::string> macs = {})
      : m_Web(address),
        m_Manager(TSyncManagerLinks{
            .m_Logger = *TLogger::GetLogger("server", true),
            .m_Discovery = LoopbackDiscoveryLinks(address, "host-" + address, clock),
            .m_DataDir = dataDir.empty() ? m_Dir.Path() : dataDir,
            .m_Files = m_Files,
            .m_Clock = clock,
            .m_ExecutorName = "sync-test-" + address + dataDir,
            .m_KeyCost = kTestKeyCost}) {
    // The MAC list the node advertises, returned as given.
    m_Manager.m_MacAddresses = [macs] { return macs; };
    m_Manager.SetCurrentVersion(kVersion);
    m_Manager.SetPassPhrase(passPhrase);
    // Each arrival appends to a vector so tests can count them. m_From is overwritten by the
    // latest arrival of either kind.
    m_Manager.m_OnSwitchesReceived = [this](const TProgrammedSwitchList& list,
                                            const TSyncPeer& from) {
      m_ReceivedSwitches.push_back(Names(list));
      m_From = from.m_GlobalId;
    };
    m_Manager.m_OnSettingsReceived = [this](const TSettings& settings, const TSyncPeer& from) {
      m_ReceivedMailFrom.push_back(settings.Get(&TSettingsValues::m_SmtpFrom));
      m_ReceivedSettings.push_back(settings.GetValues());
      m_From = from.m_GlobalId;
    };
    m_Manager.m_OnPeerFound = [this](const TSyncPeer& peer) { m_Found.push_back(peer.m_GlobalId); };
    // Actions are registered and discovery prepared at construction, so a node can answer
    // AnswerSync calls even before Start.
    m_Manager.RegisterActions(m_Web.Server());
    m_Manager.Discovery().Prepare();
  }
  // The server stops in the destructor body, before any member is destroyed, so no request reaches
  // a manager being torn down.
  ~TSyncNode() { m_Web.Server().Stop(); }

  // Serving "_sync"; the network stays off while no kind is synchronised.
  void Start() {
    m_Web.Start();
    m_Manager.Start(m_Web.Server());
  }

  // Describes the node as another manager would store it. The sync flags are read at call time, so
  // call it after the flags are set, as Pair does.
  TSyncPeer AsPeerOf() const {
    TSyncPeer peer;
    peer.m_GlobalId = m_Manager.Discovery().OwnId();
    peer.m_Host = "host-" + m_Web.Address();
    peer.m_Ip = m_Web.Address();
    peer.m_Port = m_Web.Port();
    peer.m_Version = kVersion;
    peer.m_SyncSwitches = m_Manager.SyncingSwitches();
    peer.m_SyncSettings = m_Manager.SyncingSettings();
    return peer;
  }

  std::string SwitchesVersion() const {
    std::string settings;
    std::string switches;
    m_Manager.GetCurrentVersions(settings, switches);
    return switches;
  }

  // Declaration order matters: m_Dir and m_Files are built before m_Manager, whose links refer to
  // them.
  TTempDir m_Dir;
  TFileIOManager m_Files;
  TLoopbackServer m_Web;
  TSyncManager m_Manager;
  std::vector<std::vector<std::string>> m_ReceivedSwitches;
  std::vector<std::string> m_ReceivedMailFrom;
  std::vector<TSettingsValues> m_ReceivedSettings;
  std::vector<std::string> m_Found;
  std::string m_From;
};

class SyncManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_A.Start();
    m_B.Start();
  }
  // Both synchronise the kind and know each other.
  void Pair(bool switches, bool settings) {
    // Flags are set on both nodes before AsPeerOf, so each dummy peer advertises the kinds
    // actually synchronised.
    for (TSyncNode* node : {&m_A, &m_B}) {
      node->m_Manager.SetSyncSwitches(switches);
      node->m_Manager.SetSyncSettings(settings);
    }
    m_A.m_Manager.AddDummyPeer(m_B.AsPeerOf());
    m_B.m_Manager.AddDummyPeer(m_A.AsPeerOf());
  }
  void RunAllSyncs(TSyncNode& node) {
    // Ends when A has no task queued or in progress.
    while (node.m_Manager.RunOneSync()) {
    }
  }
  // The (unsealed) push of a switch list as A sends it.
  std::string SwitchesPush(std::initializer_list<const char*> names, const std::string& version) {
    TJSONObjectPtr push = TJSONObject::CreateObject();
    push->SetValue("switches", Switches(names)->SaveToJSON());
    push->SetValueString("version", version);
    push->SetValueString("peerId", m_A.m_Manager.OwnPeerId());
    return push->Serialize();
  }
  // A missing key reads as not updated.
  static bool Updated(const std::string& answer) {
    return TJSONObject::Parse(answer)->GetValueBoolean("updated", false);
  }

  // Both fixture nodes share this clock, so their version stamps are comparable and only move when
  // a test advances it.
  TFakeClock m_Clock{EncodeDateTime(2026, 5, 1, 12, 0, 0, 0)};
  TSyncNode m_A{"127.0.0.2", kPassPhrase, m_Clock};
  TSyncNode m_B{"127.0.0.3", kPassPhrase, m_Clock};
};

TEST_F(SyncManagerTest, ALocalChangeReachesThePeerWithItsVersion) {
  Pair(true, false);
  m_A.m_Manager.SyncSwitches(*Switches({"one", "two"}));
  // A single task covers every peer of the distribution.
  EXPECT_EQ(m_A.m_Manager.QueuedTasks(), 1u);
  RunAllSyncs(m_A);
  ASSERT_EQ(m_B.m_ReceivedSwitches.size(), 1u);
  EXPECT_EQ(m_B.m_ReceivedSwitches[0], (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(m_B.m_From, m_A.m_Manager.OwnPeerId());
  EXPECT_FALSE(m_A.SwitchesVersion().empty());
  EXPECT_EQ(m_B.SwitchesVersion(), m_A.SwitchesVersion()) << "the version id travels on";
  // A's registry records B's version from B's answer.
  EXPECT_EQ(m_A.m_Manager.GetSyncPeers().at(m_B.m_Manager.OwnPeerId()).m_SwitchesVersion,
            m_A.SwitchesVersion());
  EXPECT_EQ(m_B.m_Manager.QueuedTasks(), 0u) << "a received state is not distributed again";
  EXPECT_EQ(m_A.m_Manager.QueuedTasks(), 0u);
}

TEST_F(SyncManagerTest, SettingsAreDistributedOnlyOnceSynchronisationWasOnBefore) {
  Pair(false, true);
  TSettings settings;
  // SetSettings holds a state with synchronisation off, so the next SyncSettings switches it on.
  settings.Set(&TSettingsValues::m_SettingsSync, false);
  m_A.m_Manager.SetSettings(settings);
  settings.Set(&TSettingsValues::m_SettingsSync, true);
  settings.Set(&TSettingsValues::m_SmtpFrom, std::string("first@example.org"));
  m_A.m_Manager.SyncSettings(settings);
  EXPECT_EQ(m_A.m_Manager.QueuedTasks(), 0u) << "just switched on";
  settings.Set(&TSettingsValues::m_SmtpFrom, std::string("second@example.org"));
  m_A.m_Manager.SyncSettings(settings);
  RunAllSyncs(m_A);
  EXPECT_EQ(m_B.m_ReceivedMailFrom, std::vector<std::string>{"second@example.org"});
}

TEST_F(SyncManagerTest, AnOlderPushIsRefusedAndTheSenderTakesTheNewerState) {
  Pair(true, false);
  // B's newer version never leaves B. A then gets a hand-written history entry and B as a known
  // peer from sync.dat.
  m_B.m_Manager.SyncSwitches(*Switches({"newer"}));
  const std::string newer = m_B.SwitchesVersion();
  // B never reaches A; A then makes an older version appear by loading it.
  {
    TJSONObjectPtr file = TJSONObject::CreateObject();
    file->SetValue("switchVersions", TJSONObject::Parse(R"(["00000001-00000001"])"));
    file->SetValue("peers", SyncPeersToJSON({{m_B.m_Manager.OwnPeerId(), m_B.AsPeerOf()}}));
    file->SaveToFile(m_A.m_Files, m_A.m_Dir.File(kSyncFile), true);
    m_A.m_Manager.LoadFromFile();
  }
  // Without a held list, MonitorPeers queues nothing even though B is known.
  m_A.m_Manager.MonitorPeers();
  EXPECT_EQ(m_A.m_Manager.QueuedTasks(), 0u) << "no list held yet";
  m_A.m_Manager.SetSwitches(*Switches({"older"}));
  // Re-adding B with its advertised version gives MonitorPeers a difference to act on.
  m_A.m_Manager.AddDummyPeer([&] {
    TSyncPeer peer = m_B.AsPeerOf();
    peer.m_SwitchesVersion = newer;
    return peer;
  }());
  m_A.m_Manager.MonitorPeers();
  ASSERT_EQ(m_A.m_Manager.QueuedTasks(), 1u) << "B's advertised version differs";
  // B refuses A's push and answers with its own state and version, which A judges newer and takes.
  RunAllSyncs(m_A);
  EXPECT_TRUE(m_B.m_ReceivedSwitches.empty()) << "B keeps its newer list";
  ASSERT_EQ(m_A.m_ReceivedSwitches.size(), 1u) << "A took B's answer";
  EXPECT_EQ(m_A.m_ReceivedSwitches[0], std::vector<std::string>{"newer"});
  EXPECT_EQ(m_A.SwitchesVersion(), newer);
}

TEST_F(SyncManagerTest, PushesAreDecidedByVersion) {
  Pair(true, false);
  m_A.m_Manager.SetSwitches(*Switches({"mine"}));
  {
    TJSONObjectPtr file = TJSONObject::CreateObject();
    // A's own history. The case table below compares against this one entry.
    file->SetValue("switchVersions", TJSONObject::Parse(R"(["000003E8-00000009"])"));
    file->SaveToFile(m_A.m_Files, m_A.m_Dir.File(kSyncFile), true);
    m_A.m_Manager.LoadFromFile();
  }
  m_A.m_Manager.AddDummyPeer(m_B.AsPeerOf());
  const std::string sender = m_B.m_Manager.OwnPeerId();
  // Each case is pushed through AnswerSync. Whatever the outcome, the answer carries A's id. When
  // A does not take the push, the answer also carries A's state and the version it holds.
  const struct {
    const char* name;
    const char* version;
    const char* peerId;
    bool updated;
    const char* answeredVersion;  // empty: none
  } cases[] = {
      {"same second, smaller random", "000003E8-00000005", "", false, "000003E8-00000009"},
      {"known version", "000003E8-00000009", "", false, "000003E8-00000009"},
      {"earlier second", "000003E7-FFFFFFFF", "", false, "000003E8-00000009"},
      {"unknown sender", "000003E9-00000000", "STRANGER", false, "000003E8-00000009"},
      {"same second, larger random", "000003E8-0000000A", "", true, "000003E8-0000000A"},
  };
  for (const auto& c : cases) {
    TJSONObjectPtr push = TJSONObject::CreateObject();
    push->SetValue("switches", Switches({"theirs"})->SaveToJSON());
    push->SetValueString("version", c.version);
    // An empty peerId column means the registered sender B.
    push->SetValueString("peerId", *c.peerId != 0 ? c.peerId : sender.c_str());
    const TJSONObjectPtr answer = TJSONObject::Parse(m_A.m_Manager.AnswerSync(push->Serialize()));
    EXPECT_EQ(answer->GetValueBoolean("updated"), c.updated) << c.name;
    EXPECT_EQ(answer->GetValueString("version", ""), c.answeredVersion) << c.name;
    EXPECT_EQ(answer->GetValueString("peerId"), m_A.m_Manager.OwnPeerId()) << c.name;
    EXPECT_EQ(answer->HasValue("switches"), !c.updated) << c.name << ": the own state comes back";
  }
  // Only the last case is taken.
  EXPECT_EQ(m_A.m_ReceivedSwitches.size(), 1u);
  EXPECT_EQ(m_A.SwitchesVersion(), "000003E8-0000000A");

  // With switch sync off, even a push with the largest first part is not taken and no state comes
  // back.
  m_A.m_Manager.SetSyncSwitches(false);
  TJSONObjectPtr push = TJSONObject::CreateObject();
  push->SetValue("switches", Switches({"late"})->SaveToJSON());
  push->SetValueString("version", "FFFFFFFF-00000000");
  push->SetValueString("peerId", sender);
  const TJSONObjectPtr answer = TJSONObject::Parse(m_A.m_Manager.AnswerSync(push->Serialize()));
  EXPECT_FALSE(answer->GetValueBoolean("updated")) << "switch synchronisation is off";
  EXPECT_FALSE(answer->HasValue("switches"));
  EXPECT_EQ(m_A.SwitchesVersion(), "") << "turning off clears the history";
}

TEST_F(SyncManagerTest, AnOldPushCannotBringBackADeletedSwitchAfterAReset) {
  Pair(true, false);
  m_A.m_Manager.SyncSwitches(*Switches({"keep", "shut down at night"}));
  RunAllSyncs(m_A);
  // Rebuilt in the form A sent, so it can be replayed through AnswerSync without sealing.
  const std::string captured = SwitchesPush({"keep", "shut down at night"}, m_A.SwitchesVersion());
  // A later second gives the deleting version a later stamp.
  m_Clock.AdvanceSeconds(1);
  m_A.m_Manager.SyncSwitches(*Switches({"keep"}));
  RunAllSyncs(m_A);
  ASSERT_EQ(m_B.m_ReceivedSwitches.size(), 2u);
  ASSERT_EQ(m_B.m_ReceivedSwitches.back(), std::vector<std::string>{"keep"});
  const std::string deleting = m_A.SwitchesVersion();

  // B forgets its history and finds A again; the old push comes back.
  m_B.m_Manager.Reset();
  m_B.m_Manager.AddDummyPeer(m_A.AsPeerOf());
  {
    TScopedCapture capture(*TLogger::GetLogger("server", true));
    EXPECT_FALSE(Updated(m_B.m_Manager.AnswerSync(captured)));
    EXPECT_TRUE(capture.Contains("Ignoring switches sync request with older version"));
  }
  EXPECT_EQ(m_B.m_ReceivedSwitches.size(), 2u) << "the deleted switch stays deleted";

  // Also after a restart: the newest version is kept in sync.dat.
  {
    // A fresh node on B's folder knows only what sync.dat stored. Its refusal shows the highest
    // version was saved there.
    TSyncNode restarted("127.0.0.3", kPassPhrase, m_Clock, m_B.m_Dir.Path());
    restarted.m_Manager.LoadFromFile();
    restarted.m_Manager.SetSyncSwitches(true);
    restarted.m_Manager.AddDummyPeer(m_A.AsPeerOf());
    EXPECT_FALSE(Updated(restarted.m_Manager.AnswerSync(captured)));
    EXPECT_TRUE(restarted.m_ReceivedSwitches.empty());
  }

  // What the others hold now, or anything newer, is still taken.
  EXPECT_TRUE(Updated(m_B.m_Manager.AnswerSync(SwitchesPush({"keep"}, deleting))));
  // Moves the stamp on, so A's next version is later than the one B just took.
  m_Clock.AdvanceSeconds(1);
  m_A.m_Manager.SyncSwitches(*Switches({"keep", "new"}));
  EXPECT_TRUE(
      Updated(m_B.m_Manager.AnswerSync(SwitchesPush({"keep", "new"}, m_A.SwitchesVersion()))));
  EXPECT_EQ(m_B.m_ReceivedSwitches.back(), (std::vector<std::string>{"keep", "new"}));
}

TEST_F(SyncManagerTest, AVersionFromTheFutureIsRefused) {
  Pair(true, false);
  // Whole seconds of the fake clock, the unit of a version's first part.
  const uint32_t now = static_cast<uint32_t>(UnixMilliseconds(m_Clock) / 1000);
  const struct {
    const char* name;
    uint32_t timestamp;
    bool updated;
  } cases[] = {
      {"an hour ahead", now + 3600, false},
      {"a moment past five minutes ahead", now + 301, false},
      {"five minutes ahead", now + 300, true},
  };
  // 300 s ahead is accepted; 301 s or more is refused as from the future.
  for (const auto& c : cases) {
    const std::string version = TVersion(c.timestamp, 7).Id();
    EXPECT_EQ(Updated(m_B.m_Manager.AnswerSync(SwitchesPush({"x"}, version))), c.updated) << c.name;
  }
}

// A change made here after taking a version stamped ahead (a peer whose
// clock runs fast) still wins: the others would refuse it otherwise.
TEST_F(SyncManagerTest, ALocalChangeAfterAVersionFromAheadIsNewer) {
  Pair(true, false);
  const uint32_t now = static_cast<uint32_t>(UnixMilliseconds(m_Clock) / 1000);
  // 200 s ahead is inside the accepted window. The largest second part makes any version in the
  // same second lower, so the local change must take a later second.
  const std::string ahead = TVersion(now + 200, 0xFFFFFFFF).Id();
  ASSERT_TRUE(Updated(m_B.m_Manager.AnswerSync(SwitchesPush({"from ahead"}, ahead))));
  m_B.m_Manager.SyncSwitches(*Switches({"changed here"}));
  const TVersion local = TVersion::Parse(m_B.SwitchesVersion());
  const TVersion received = TVersion::Parse(ahead);
  EXPECT_TRUE(local.IsHigherThan(&received)) << local.Id() << " after " << ahead;
}

TEST_F(SyncManagerTest, SealedPushesAreTakenOnceAndNeverWhenAlteredOrOld) {
  Pair(true, false);
  // A's own envelope, built from the same pass phrase and cost, seals pushes as A would.
  TPeerEnvelope a(*TLogger::GetLogger("server", true), m_Clock);
  a.SetKey(DeriveNetworkKey(kPassPhrase, kTestKeyCost));
  const std::string url = m_B.m_Web.Url("/nodrix/_sync.do");
  // Posts a raw body to B and returns the HTTP status. The answer text is kept only when asked
  // for.
  const auto post = [&url](const std::string& body, std::string* answer = nullptr) {
    THttpClient client(url, "test");
    client.SetContentType("application/octet-stream");
    std::string text;
    client.Post(body, text);
    if (answer != nullptr) {
      *answer = text;
    }
    return client.GetRespCode();
  };
  // The first genuine push is taken, and its answer opens against the request it replies to.
  const std::string push =
      a.Seal(TPeerMessageKind::pmSyncRequest, SwitchesPush({"from A"}, TVersion(1000, 1).Id()));
  std::string answer;
  ASSERT_EQ(post(push, &answer), 200);
  EXPECT_TRUE(Updated(a.Open(TPeerMessageKind::pmSyncAnswer, answer, push)));
  ASSERT_EQ(m_B.m_ReceivedSwitches.size(), 1u);

  std::string altered =
      a.Seal(TPeerMessageKind::pmSyncRequest, SwitchesPush({"from A"}, TVersion(2000, 1).Id()));
  // Flips the lowest bit of the middle byte, so the body no longer authenticates.
  altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 1);
  TScopedCapture capture(*TLogger::GetLogger("server", true));
  // Each case must get 400 and its own log line, and none may reach the switch callback.
  const struct {
    const char* name;
    std::string body;
    const char* logged;
  } cases[] = {
      {"replayed", push, "Replayed"},
      {"altered", altered, "Not authentic"},
      {"a check played as a push",
       a.Seal(TPeerMessageKind::pmCheckRequest, SwitchesPush({"x"}, TVersion(3000, 1).Id())),
       "Not authentic"},
      {"the old format", "QUJDREVGR0g=", "Refused a peer message in the old format"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(post(c.body), 400) << c.name;
    EXPECT_TRUE(capture.Contains(c.logged)) << c.name;
  }
  EXPECT_EQ(m_B.m_ReceivedSwitches.size(), 1u);
}

TEST_F(SyncManagerTest, TheCredentialsTravelOnlyWhenAsked) {
  Pair(false, true);
  TSettingsValues values;
  values.m_SettingsSync = true;
  values.m_UserName = "admin";
  values.m_UserPassw = "ADMINHASH";
  values.m_UserSalt = 5;
  values.m_SmtpPassword = "mail secret";
  m_A.m_Manager.SetSettings(TSettings(values));
  // Runs once without shared credentials and once with. The SMTP server differs per round, so the
  // latest arrival shows which round it came from.
  for (const bool shared : {false, true}) {
    values.m_SyncCredentials = shared;
    values.m_SmtpServer = shared ? "shared.example" : "kept.example";
    // A later second per round keeps each distribution newer than the last.
    m_Clock.AdvanceSeconds(1);
    m_A.m_Manager.SyncSettings(TSettings(values));
    RunAllSyncs(m_A);
    ASSERT_FALSE(m_B.m_ReceivedSettings.empty()) << shared;
    const TSettingsValues received = m_B.m_ReceivedSettings.back();
    // Unshared rounds must arrive with the SMTP server, user name, password hash and SMTP password
    // all empty.
    EXPECT_EQ(received.m_SmtpServer, shared ? values.m_SmtpServer : "") << shared;
    EXPECT_EQ(received.m_SyncCredentials, shared);
    EXPECT_EQ(received.m_UserPassw, shared ? "ADMINHASH" : "") << shared;
    EXPECT_EQ(received.m_UserName, shared ? "admin" : "") << shared;
    EXPECT_EQ(received.m_SmtpPassword, shared ? "mail secret" : "") << shared;
  }
}

// Different pass phrases give different keys. A's push is answered 400 and fails, and even A's
// ping to B gets no usable reply.
TEST(SyncManagerPassPhraseTest, PeersWithAnotherPassPhraseNeverSync) {
  TFakeClock clock(EncodeDateTime(2026, 5, 1, 12, 0, 0, 0));
  TSyncNode a("127.0.0.4", "our network words", clock);
  TSyncNode b("127.0.0.5", "their network words", clock);
  a.Start();
  b.Start();
  for (TSyncNode* node : {&a, &b}) {
    node->m_Manager.SetSyncSwitches(true);
  }
  a.m_Manager.AddDummyPeer(b.AsPeerOf());
  b.m_Manager.AddDummyPeer(a.AsPeerOf());
  TScopedCapture capture(*TLogger::GetLogger("server", true));
  a.m_Manager.SyncSwitches(*Switches({"secret"}));
  while (a.m_Manager.RunOneSync()) {
  }
  EXPECT_TRUE(b.m_ReceivedSwitches.empty());
  EXPECT_TRUE(capture.Handler().Contains("Synching failed."));
  EXPECT_TRUE(capture.Handler().Contains("400 Bad Request"));
  // Nor can one read the other's peer checks.
  EXPECT_FALSE(a.m_Manager.Discovery().PingAndAdd("127.0.0.5", b.m_Web.Port()).has_value());
}

TEST_F(SyncManagerTest, VersionCompatibilityDecidesWhoIsKept) {
  const struct {
    const char* version;
    bool kept;
  } cases[] = {
      {"2.1.0.300", true}, {"2.1.5.10", true}, {"", true},         {"2.2.0.1", false},
      {"3.1.0.0", false},  {"2", false},       {"x.1.0.0", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    TSyncPeer peer;
    peer.m_GlobalId = std::string("P").append(std::to_string(++n));
    peer.m_Version = c.version;
    m_A.m_Manager.AddDummyPeer(peer);
    EXPECT_EQ(m_A.m_Manager.GetSyncPeers().contains(peer.m_GlobalId), c.kept) << c.version;
  }
  // Re-adding the known "P1" with another minor removes the existing entry instead of keeping the
  // old one.
  TSyncPeer upgraded;
  upgraded.m_GlobalId = "P1";
  upgraded.m_Version = "2.9.0.0";
  m_A.m_Manager.AddDummyPeer(upgraded);
  EXPECT_FALSE(m_A.m_Manager.GetSyncPeers().contains("P1")) << "a known peer that moved on goes";
}

// Relative to the fake clock: contacted 1 or 7 days ago or never are kept; 8 days ago or another
// minor are dropped.
TEST_F(SyncManagerTest, LoadingPrunesPeersOfOtherVersionsAndLongGone) {
  const TDateTime now = m_Clock.Now();
  TSyncPeerMap peers;
  const struct {
    const char* id;
    const char* version;
    TDateTime lastContacted;
    bool kept;
  } cases[] = {
      {"RECENT", kVersion, now - 1, true}, {"NEVER", kVersion, 0, true},
      {"SEVEN", kVersion, now - 7, true},  {"EIGHT", kVersion, now - 8, false},
      {"OTHER", "2.2.0.1", now, false},
  };
  for (const auto& c : cases) {
    TSyncPeer peer;
    peer.m_GlobalId = c.id;
    peer.m_Version = c.version;
    peer.m_LastContacted = c.lastContacted;
    peers[c.id] = peer;
  }
  TJSONObjectPtr file = TJSONObject::CreateObject();
  file->SetValue("peers", SyncPeersToJSON(peers));
  file->SetValueString("multicastNetworks", "192.168.1.,10.0.0.");
  file->SaveToFile(m_A.m_Files, m_A.m_Dir.File(kSyncFile), true);
  m_A.m_Manager.LoadFromFile();
  for (const auto& c : cases) {
    EXPECT_EQ(m_A.m_Manager.GetSyncPeers().contains(c.id), c.kept) << c.id;
  }
  // The saved file keeps the three survivors and writes the networks in the set's order, not the
  // order loaded.
  m_A.m_Manager.SaveToFile();
  const TJSONObjectPtr saved = TJSONObject::LoadFromFile(m_A.m_Files, m_A.m_Dir.File(kSyncFile));
  EXPECT_EQ(saved->GetValue("peers")->Count(), 3);
  EXPECT_EQ(saved->GetValueString("multicastNetworks"), "10.0.0.,192.168.1.");
}

TEST(SyncManagerExplorerTest, CandidatesAreTheLocalNetworksLessKnownAddresses) {
  TFakeClock clock(45000.0);
  TTempDir dir;
  TFileIOManager files;
  TPeerDiscoveryLinks discovery = LoopbackDiscoveryLinks("x", "x", clock);
  discovery.m_LocalAddresses = [] { return std::vector<std::string>{"192.168.1.20", "10.0.0.7"}; };
  TSyncManager manager(TSyncManagerLinks{*TLogger::GetLogger("server", true), discovery, dir.Path(),
                                         files, clock, "sync-test-explorer"});
  std::vector<std::string> candidates = manager.ExplorerCandidates();
  ASSERT_EQ(candidates.size(), 510u);
  EXPECT_EQ(candidates[0], "192.168.1.0");
  EXPECT_EQ(candidates[1], "10.0.0.0");
  EXPECT_EQ(std::count(candidates.begin(), candidates.end(), "192.168.1.20"), 0);

  TSyncPeer known;
  known.m_GlobalId = "K";
  known.m_Ip = "10.0.0.9";
  manager.AddDummyPeer(known);
  TPeer verified;
  verified.m_GlobalId = "V";
  verified.m_Verified = true;
  TPeerEndPoint endPoint;
  endPoint.m_Host = "192.168.1.30";
  endPoint.m_Port = 2388;
  verified.AddEndPoint(endPoint);
  manager.RegisterPeer(verified, TPeerStatus::psUnknown, 0);
  candidates = manager.ExplorerCandidates();
  EXPECT_EQ(candidates.size(), 254u) << "multicast reaches 192.168.1.: 10.0.0. less own and known";
  EXPECT_EQ(std::count(candidates.begin(), candidates.end(), "10.0.0.9"), 0);
}

TEST_F(SyncManagerTest, RegisteringAVerifiedPeerTellsOfItOnce) {
  TPeer peer;
  peer.m_GlobalId = "NEW";
  peer.m_Name = "newcomer";
  peer.m_Verified = true;
  peer.m_Status = TPeerStatus::psActive;
  peer.m_Additional =
      R"({"v":"2.1.9.9","sw":true,"sett":false,"settv":"","swv":"00000001-00000002"})";
  TPeerEndPoint endPoint;
  endPoint.m_Host = "127.0.0.9";
  endPoint.m_Port = 2400;
  peer.AddEndPoint(endPoint);
  m_A.m_Manager.RegisterPeer(peer, TPeerStatus::psUnknown, 0);
  // The second call, flag 1 from psOffline, finds the peer already in the map, so it is not
  // reported again.
  m_A.m_Manager.RegisterPeer(peer, TPeerStatus::psOffline, 1);
  EXPECT_EQ(m_A.m_Found, std::vector<std::string>{"NEW"});
  const TSyncPeer registered = m_A.m_Manager.GetSyncPeers().at("NEW");
  EXPECT_EQ(registered.m_Host, "newcomer");
  EXPECT_EQ(registered.m_Ip, "127.0.0.9");
  EXPECT_EQ(registered.m_Port, 2400);
  EXPECT_TRUE(registered.m_SyncSwitches);
  EXPECT_EQ(registered.m_SwitchesVersion, "00000001-00000002");

  peer.m_GlobalId = "PENDING";
  peer.m_Verified = false;
  // An unverified peer returns before anything is stored.
  m_A.m_Manager.RegisterPeer(peer, TPeerStatus::psUnknown, 0);
  EXPECT_FALSE(m_A.m_Manager.GetSyncPeers().contains("PENDING")) << "only verified peers";
}

TEST_F(SyncManagerTest, APeersMacAddressesAreKnownAndKeptToWakeIt) {
  // Two addresses in different separators plus one invalid entry.
  TSyncNode waking("127.0.0.4", kPassPhrase, m_Clock, "",
                   {"02:00:00:00:00:0A", "02-00-00-00-00-0B", "not a mac"});
  waking.Start();
  TPeer advertised = waking.m_Manager.Discovery().Myself();
  EXPECT_THAT(
      advertised.m_Additional,
      ::testing::HasSubstr(R"("mac":["02:00:00:00:00:0A","02-00-00-00-00-0B","not a mac"])"))
      << "told as the machine lists them";
  advertised.m_Verified = true;
  m_A.m_Manager.RegisterPeer(advertised, TPeerStatus::psUnknown, 0);
  // The registry normalises to lowercase with colons and drops anything that is not an address.
  const std::vector<std::string> expected{"02:00:00:00:00:0a", "02:00:00:00:00:0b"};
  const std::string id = advertised.m_GlobalId;
  EXPECT_EQ(m_A.m_Manager.GetSyncPeers().at(id).m_MacAddresses, expected)
      << "read as addresses, anything else left out";

  // Kept over a restart, for a computer that is switched off then.
  m_A.m_Manager.SaveToFile();
  // A new node on A's folder must read the same MAC list back from sync.dat.
  TSyncNode restarted("127.0.0.2", kPassPhrase, m_Clock, m_A.m_Dir.Path());
  restarted.m_Manager.LoadFromFile();
  EXPECT_EQ(restarted.m_Manager.GetSyncPeers().at(id).m_MacAddresses, expected);
}

TEST_F(SyncManagerTest, TheNetworkRunsOnlyWhileSynchronisingWithAStrongPassPhrase) {
  TSyncManager& manager = m_A.m_Manager;
  EXPECT_FALSE(manager.NetworkRunning()) << "started with both kinds off";
  // An empty phrase keeps the network off even with switches synchronised.
  manager.SetPassPhrase("");
  manager.SetSyncSwitches(true);
  EXPECT_FALSE(manager.NetworkRunning()) << "no pass phrase";
  for (const char* weak : {"words", "hunter2", "password1234"}) {
    TScopedCapture capture(*TLogger::GetLogger("server", true));
    manager.SetPassPhrase(weak);
    EXPECT_FALSE(manager.HasPassPhrase()) << weak;
    EXPECT_FALSE(manager.NetworkRunning()) << weak;
    EXPECT_TRUE(capture.Contains("The network pass phrase is too weak")) << weak;
  }
  // Once a phrase is accepted, the network follows whether either kind is synchronised.
  manager.SetPassPhrase("long enough words");
  EXPECT_TRUE(manager.NetworkRunning());
  manager.SetSyncSettings(true);
  manager.SetSyncSwitches(false);
  EXPECT_TRUE(manager.NetworkRunning());
  manager.SetSyncSettings(false);
  EXPECT_FALSE(manager.NetworkRunning());
}

TEST_F(SyncManagerTest, KnownPeersAreCheckedAgainOnlyAfterTwoMinutesOfSilence) {
  Pair(true, false);
  TSyncPeer quiet = m_B.AsPeerOf();
  // Marked as contacted at the fake clock's now, under a host name B does not advertise.
  quiet.m_LastContacted = m_Clock.Now();
  quiet.m_Host = "old name";
  m_A.m_Manager.AddDummyPeer(quiet);
  const std::string id = quiet.m_GlobalId;
  // Refilled before each check, because CheckKnownPeer consumes the queued id.
  m_A.m_Manager.QueueKnownPeerChecks();
  // Exactly 120 s is not more than the recheck interval, so no ping is sent.
  m_Clock.AdvanceSeconds(120);
  m_A.m_Manager.CheckKnownPeer();
  EXPECT_EQ(m_A.m_Manager.GetSyncPeers().at(id).m_Host, "old name") << "heard of recently";
  m_A.m_Manager.QueueKnownPeerChecks();
  // At 121 s the ping goes out, and B's reply replaces the host name and sets the last contact to
  // now.
  m_Clock.AdvanceSeconds(1);
  m_A.m_Manager.CheckKnownPeer();
  const TSyncPeer checked = m_A.m_Manager.GetSyncPeers().at(id);
  EXPECT_EQ(checked.m_Host, "host-127.0.0.3") << "the peer described itself";
  EXPECT_EQ(checked.m_LastContacted, m_Clock.Now());
}

TEST_F(SyncManagerTest, ThePeerIdIsKeptPrivateInTheDataFolder) {
  const std::string path = m_A.m_Dir.File("peer.id");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Owner read and write only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream file(path);
  std::string stored;
  std::getline(file, stored);
  EXPECT_EQ(stored, m_A.m_Manager.OwnPeerId());
  // A new manager on the same folder reuses the stored id.
  TSyncNode again("127.0.0.2", kPassPhrase, m_Clock, m_A.m_Dir.Path());
  EXPECT_EQ(again.m_Manager.OwnPeerId(), stored) << "the id survives a restart";
}

TEST_F(SyncManagerTest, ResetForgetsPeersAndVersions) {
  Pair(true, false);
  // Reset comes after a distribution is queued, so the queue, history, peers and last sync time
  // must all be emptied.
  m_A.m_Manager.SyncSwitches(*Switches({"x"}));
  m_A.m_Manager.Reset();
  EXPECT_EQ(m_A.m_Manager.PeerCount(), 0u);
  EXPECT_EQ(m_A.SwitchesVersion(), "");
  EXPECT_EQ(m_A.m_Manager.QueuedTasks(), 0u);
  EXPECT_EQ(m_A.m_Manager.GetLastSyncTime(), 0);
}

}  // namespace
