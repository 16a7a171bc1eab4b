/*
 * Drives TPeerDiscovery between two nodes on separate loopback addresses that share one fake
 * clock. Each node serves "_peer" from a real local web server. Datagrams go straight to
 * HandleDatagram, and checks run one at a time through RunOneCheck, so no executor or multicast
 * socket takes part and every step happens in a fixed order. The filters wrap and unwrap "<...>",
 * so a message that skipped a filter would be refused or read wrongly. The tests follow a peer
 * through discovery, merging, silence, carried state and blocking, and also cover the check
 * action's refusals, the table limit, address refresh and the stored id.
 */
#include "peers/PeerDiscovery.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "peers/HttpClient.h"
#include "peers/MulticastMessage.h"
#include "peers/PeerTestSupport.h"
#include "tests/support/CapturingLogHandler.h"

namespace {

// What the test filters make of a text.
std::string Wrap(const std::string& text) {
  // Gives the same result as a node's out filter, so a test can forge a datagram that the in
  // filter accepts: "{}" becomes "<{}>".
  std::string wrapped = "<";
  wrapped += text;
  wrapped += '>';
  return wrapped;
}

// A peer that answers checks on its own loopback address. Both sides wrap
// what they send in "<" ... ">" so that the filters are seen to be applied.
struct TNode {
  TNode(const std::string& address, const std::string& name, const TClock& clock)
      : m_Web(address), m_Discovery(LoopbackDiscoveryLinks(address, name, clock)) {
    // The filters and the update event are set before Setup and Prepare, as the header requires.
    // SetPort comes after m_Web.Start and reads the port the running server reports, so Prepare
    // describes this computer with that port.
    m_Discovery.m_FilterOut = [](TPeerMessageKind, const std::string& text, const std::string&) {
      return Wrap(text);
    };
    m_Discovery.m_FilterIn = [](TPeerMessageKind, const std::string& text, const std::string&) {
      // A filter refuses by throwing. HandleDatagram logs such a datagram as invalid, as the
      // "another filter" case shows, and the check action refuses such a body, as the "another
      // key" case shows.
      if (text.size() < 2 || text.front() != '<' || text.back() != '>') {
        throw Exception("not ours");
      }
      // Strips the two wrapper characters: for "<ab>" of size 4, substr(1, 2) gives "ab".
      return text.substr(1, text.size() - 2);
    };
    // Records every update so tests can assert its flag and previous status. It captures this, so
    // a node must stay where it was built; the fixture holds both nodes as members and never moves
    // them.
    m_Discovery.m_OnPeerUpdate = [this](const TPeer& peer, TPeerStatus previous, int flag) {
      m_Updates.push_back({peer, previous, flag});
    };
    m_Discovery.Setup(m_Web.Server(), "nodrix");
    m_Web.Start();
    m_Discovery.SetPort(m_Web.Port());
    m_Discovery.Prepare();
  }

  // The datagram this node would send.
  std::string Datagram() { return Wrap(AdvertisementText(m_Discovery.Myself())); }

  struct TUpdate {
    TPeer m_Peer;
    TPeerStatus m_Previous;
    int m_Flag;
  };
  // Declaration order sets the order of construction. m_Web must exist before m_Discovery because
  // the constructor registers "_peer" on m_Web.Server().
  TLoopbackServer m_Web;
  TPeerDiscovery m_Discovery;
  std::vector<TUpdate> m_Updates;
};

class PeerDiscoveryTest : public ::testing::Test {
 protected:
  // Runs the checks both have queued, and those they queue meanwhile, until
  // none is left or limit ran; the number run.
  int RunQueuedChecks(int limit = 50) {
    // The || short-circuits, so B runs a check only in a pass where A had none waiting. The loop
    // ends when both queues are empty, or after limit checks if the two nodes keep queuing checks
    // of each other.
    int run = 0;
    while (run < limit && (m_A.m_Discovery.RunOneCheck() || m_B.m_Discovery.RunOneCheck())) {
      ++run;
    }
    return run;
  }

  // Both nodes read this clock, so one AdvanceSeconds ages every timestamp on both sides at once.
  TFakeClock m_Clock{45000.0};
  TNode m_A{"127.0.0.2", "alpha", m_Clock};
  TNode m_B{"127.0.0.3", "bravo", m_Clock};
};

TEST_F(PeerDiscoveryTest, AnAdvertisedPeerIsCheckedAndBothLearnOfEachOther) {
  // Hearing a datagram only records the peer and queues a check; no request is sent yet, so the
  // peer stays unverified.
  m_A.m_Discovery.HandleDatagram(m_B.Datagram());
  TPeerMap table = m_A.m_Discovery.ExportPeerTable();
  ASSERT_EQ(table.size(), 1u);
  const TPeer& heard = table.begin()->second;
  EXPECT_EQ(heard.m_GlobalId, m_B.m_Discovery.OwnId());
  EXPECT_EQ(heard.m_Name, "bravo");
  EXPECT_FALSE(heard.m_Verified);
  EXPECT_EQ(m_A.m_Discovery.QueuedChecks(), 1u);

  // The check is a real HTTP request to B's "_peer". The answer verifies both the peer and the end
  // point it reached, which then gets a distance below kUnknownDistance.
  ASSERT_TRUE(m_A.m_Discovery.RunOneCheck());
  table = m_A.m_Discovery.ExportPeerTable();
  const TPeer& checked = table.at(m_B.m_Discovery.OwnId());
  EXPECT_TRUE(checked.m_Verified);
  EXPECT_EQ(checked.m_Status, TPeerStatus::psActive);
  const TPeerEndPoint endPoint = *checked.GetPreferredEndPoint();
  EXPECT_EQ(endPoint.Key(), "127.0.0.3:" + std::to_string(m_B.m_Web.Port()));
  EXPECT_TRUE(endPoint.m_Verified);
  EXPECT_LT(endPoint.m_Distance, TPeerEndPoint::kUnknownDistance);
  // This is a single update with flag 0, since B had never been checked before; its previous
  // status is psUnknown.
  ASSERT_EQ(m_A.m_Updates.size(), 1u);
  EXPECT_EQ(m_A.m_Updates[0].m_Flag, 0) << "an unverified peer was discovered";
  EXPECT_EQ(m_A.m_Updates[0].m_Previous, TPeerStatus::psUnknown);

  // The check told B of A: B checks back and finds A.
  ASSERT_EQ(m_B.m_Discovery.QueuedChecks(), 1u);
  // B learned of A from A's check request body and queued it because A was not in its table. B's
  // check back verifies A.
  ASSERT_TRUE(m_B.m_Discovery.RunOneCheck());
  EXPECT_TRUE(m_B.m_Discovery.ExportPeerTable().at(m_A.m_Discovery.OwnId()).m_Verified);
}

TEST_F(PeerDiscoveryTest, DatagramsThatAreNotNewAdvertisementsChangeNothing) {
  const std::string ownText = m_A.Datagram();
  std::string typeOne = AdvertisementText(m_B.m_Discovery.Myself());
  // Changing "t" from 0 to 1 keeps the JSON valid but makes the message another type. It is
  // deserialized, then ignored as no advertisement.
  typeOne.replace(typeOne.find("\"t\":0"), 5, "\"t\":1");
  // The block is set before the forged datagram arrives, so the datagram is dropped at once.
  m_A.m_Discovery.BlockPeer("BLOCKED");
  TPeer blocked = m_B.m_Discovery.Myself();
  blocked.m_GlobalId = "BLOCKED";
  const struct {
    const char* name;
    std::string datagram;
    const char* logged;
  } cases[] = {
      {"own advertisement", ownText, "Ignoring own message."},
      {"another type", Wrap(typeOne), "Message deserialized"},
      {"blocked peer", Wrap(AdvertisementText(blocked)), "Peer has been blocked: BLOCKED"},
      {"another filter", AdvertisementText(m_B.m_Discovery.Myself()),
       "Invalid multicast message received. Discarded."},
      {"not JSON", "<{nope>", "Invalid multicast message received. Discarded."},
      {"JSON but no object", "<[1]>", "Invalid multicast message received. Discarded."},
  };
  // Level ALL lets the capture see each expected message, whatever its level.
  TLogger& logger = *TLogger::GetLogger("p2p", true);
  logger.SetLevel(TLevel::ALL());
  for (const auto& c : cases) {
    // A fresh capture for each case keeps one case's log from satisfying the next.
    TScopedCapture capture(logger);
    m_A.m_Discovery.HandleDatagram(c.datagram);
    EXPECT_TRUE(capture.Handler().Contains(c.logged)) << c.name;
    EXPECT_TRUE(m_A.m_Discovery.ExportPeerTable().empty()) << c.name;
    EXPECT_EQ(m_A.m_Discovery.QueuedChecks(), 0u) << c.name;
  }
}

TEST_F(PeerDiscoveryTest, MergingQueuesAChecksOnlyForChangesOrPeersNotActive) {
  m_A.m_Discovery.HandleDatagram(m_B.Datagram());
  ASSERT_TRUE(m_A.m_Discovery.RunOneCheck());
  ASSERT_EQ(m_A.m_Discovery.QueuedChecks(), 0u);

  // An unchanged advertisement from a peer that is active and verified queues nothing.
  m_A.m_Discovery.HandleDatagram(m_B.Datagram());
  EXPECT_EQ(m_A.m_Discovery.QueuedChecks(), 0u) << "an active peer heard again as before";

  TPeer renamed = m_B.m_Discovery.Myself();
  renamed.m_Name = "bravo2";
  // The renamed peer's end points are replaced by a single one. A merge keeps only the advertised
  // end points, and the change queues a check.
  renamed.RemoveAllEndPoints();
  TPeerEndPoint moved;
  moved.m_Host = "127.0.0.9";
  moved.m_Port = 1;
  renamed.AddEndPoint(moved);
  m_A.m_Discovery.HandleDatagram(Wrap(AdvertisementText(renamed)));
  EXPECT_EQ(m_A.m_Discovery.QueuedChecks(), 1u);
  const TPeer merged = m_A.m_Discovery.ExportPeerTable().at(renamed.m_GlobalId);
  EXPECT_EQ(merged.m_Name, "bravo2");
  ASSERT_EQ(merged.EndPoints().size(), 1u) << "end points the advertisement lacks are removed";
  EXPECT_EQ(merged.EndPoints().begin()->first, "127.0.0.9:1");

  // Nobody answers there: the peer goes offline, and is checked again when heard.
  ASSERT_TRUE(m_A.m_Discovery.RunOneCheck());
  EXPECT_EQ(m_A.m_Discovery.ExportPeerTable().at(renamed.m_GlobalId).m_Status,
            TPeerStatus::psOffline);
  EXPECT_EQ(m_A.m_Updates.back().m_Flag, 1) << "a verified peer changed status";
  // An offline peer heard again is queued even though its advertisement is unchanged.
  m_A.m_Discovery.HandleDatagram(Wrap(AdvertisementText(renamed)));
  EXPECT_EQ(m_A.m_Discovery.QueuedChecks(), 1u);
}

TEST_F(PeerDiscoveryTest, TwoPeersCheckEachOtherOnlyWhenSomethingChanged) {
  m_A.m_Discovery.HandleDatagram(m_B.Datagram());
  // The two checks are A checking B, then B checking A, which it learned of from the request. A's
  // answer tells B nothing new, so the chain stops there.
  EXPECT_EQ(RunQueuedChecks(), 2) << "A checks B, and B checks A back once";
  // Ten minutes of advertisements every 30 seconds, both ways.
  for (int round = 1; round <= 20; ++round) {
    m_Clock.AdvanceSeconds(30);
    m_A.m_Discovery.HandleDatagram(m_B.Datagram());
    m_B.m_Discovery.HandleDatagram(m_A.Datagram());
    EXPECT_EQ(RunQueuedChecks(), 0) << "round " << round << ": nothing changed";
  }
  // The re-check of a peer silent for a while is one request, not a chain.
  ASSERT_TRUE(m_A.m_Discovery.PingAndAdd("127.0.0.3", m_B.m_Web.Port()).has_value());
  EXPECT_EQ(RunQueuedChecks(), 0);
  // A peer that went offline here is checked again when it checks in.
  TPeerMap table = m_A.m_Discovery.ExportPeerTable();
  // This marks B offline in A's table through a JSON round trip. Then B's check of A makes A queue
  // B, because B is not active there.
  TPeer offline = table.at(m_B.m_Discovery.OwnId());
  offline.m_Status = TPeerStatus::psOffline;
  table[offline.m_GlobalId] = offline;
  m_A.m_Discovery.LoadFromJson(*PeerMapToJSON(table));
  ASSERT_TRUE(m_B.m_Discovery.PingAndAdd("127.0.0.2", m_A.m_Web.Port()).has_value());
  EXPECT_EQ(m_A.m_Discovery.QueuedChecks(), 1u);
}

TEST_F(PeerDiscoveryTest, AComputersStateTravelsWithItsDescriptionAndStaysFresh) {
  int pending = 1;
  // The source reads pending by reference, so each later assignment changes what B reports from
  // then on.
  m_B.m_Discovery.m_OnOwnState = [&pending] {
    TJSONObjectPtr state = TJSONObject::CreateObject();
    state->SetValueNumber("pending", pending);
    return state;
  };
  const std::string b = m_B.m_Discovery.OwnId();
  const auto stateAtA = [&]() -> std::string {
    // StateOf reads the "st" member that MyselfToSend added to the description B sent.
    const TJSONObjectPtr state = TPeerDiscovery::StateOf(m_A.m_Discovery.ExportPeerTable().at(b));
    return state ? state->Serialize() : "none";
  };
  // Advertise returns the text before the filter, so the test wraps it as B's out filter would.
  m_A.m_Discovery.HandleDatagram(Wrap(m_B.m_Discovery.Advertise()));
  ASSERT_TRUE(m_A.m_Discovery.RunOneCheck());
  EXPECT_EQ(stateAtA(), R"({"pending":1})") << "the check answer carries it";

  // The same state heard again costs no check; a new one is checked at once.
  m_A.m_Discovery.HandleDatagram(Wrap(m_B.m_Discovery.Advertise()));
  // The same state heard again counts as no change, so no check is queued.
  EXPECT_EQ(m_A.m_Discovery.QueuedChecks(), 0u);
  pending = 2;
  // A different state counts as a change, so a check is queued at once.
  m_A.m_Discovery.HandleDatagram(Wrap(m_B.m_Discovery.Advertise()));
  ASSERT_EQ(m_A.m_Discovery.QueuedChecks(), 1u);
  ASSERT_TRUE(m_A.m_Discovery.RunOneCheck());
  EXPECT_EQ(stateAtA(), R"({"pending":2})");

  // Asked for again, say after an action there.
  pending = 3;
  // CheckSoon queues only a peer that is in the table and not blocked. An unknown id and, below, a
  // blocked one both give false.
  EXPECT_TRUE(m_A.m_Discovery.CheckSoon(b));
  EXPECT_FALSE(m_A.m_Discovery.CheckSoon("UNKNOWN"));
  ASSERT_TRUE(m_A.m_Discovery.RunOneCheck());
  EXPECT_EQ(stateAtA(), R"({"pending":3})");
  m_A.m_Discovery.BlockPeer(b);
  EXPECT_FALSE(m_A.m_Discovery.CheckSoon(b));

  // A failing source: the description goes without a state, and it is logged.
  TScopedCapture log(*TLogger::GetLogger("p2p", true));
  // Advertise still succeeds when the state source throws; it leaves out "st" and logs the
  // exception.
  m_B.m_Discovery.m_OnOwnState = []() -> TJSONObjectPtr { throw Exception("engine gone"); };
  const std::string advertised = m_B.m_Discovery.Advertise();
  EXPECT_EQ(advertised.find("\"st\""), std::string::npos) << advertised;
  EXPECT_TRUE(log.Contains("Exception in OwnState event handler - Exception: engine gone"));
}

TEST_F(PeerDiscoveryTest, ASilentPeerIsCheckedAgainAndOneSwitchedOffGoesOffline) {
  const std::string b = m_B.m_Discovery.OwnId();
  m_A.m_Discovery.HandleDatagram(m_B.Datagram());
  ASSERT_TRUE(m_A.m_Discovery.RunOneCheck());
  const auto statusAtA = [&] { return m_A.m_Discovery.ExportPeerTable().at(b).m_Status; };

  // Silence is measured from the last check or advertisement against kSilentAfterMs of 70000. At
  // 60000 nothing is queued; at 60000 + 20000 = 80000 the peer is queued; 30 seconds more still
  // leave one queued check, not two.
  const struct {
    const char* name;
    int advanceSeconds;
    size_t queued;
  } steps[] = {
      {"a minute after the check", 60, 0},
      {"silent past the limit", 20, 1},
      {"queued once however often asked", 30, 1},
  };
  for (const auto& step : steps) {
    m_Clock.AdvanceSeconds(step.advanceSeconds);
    m_A.m_Discovery.QueueSilentPeers();
    EXPECT_EQ(m_A.m_Discovery.QueuedChecks(), step.queued) << step.name;
  }
  // The answer keeps B active and restarts its silence.
  ASSERT_TRUE(m_A.m_Discovery.RunOneCheck());
  EXPECT_EQ(statusAtA(), TPeerStatus::psActive) << "it answered";

  // Advertisements keep it fresh without a check.
  for (int i = 0; i < 5; ++i) {
    m_Clock.AdvanceSeconds(30);
    m_A.m_Discovery.HandleDatagram(m_B.Datagram());
    m_A.m_Discovery.QueueSilentPeers();
    EXPECT_EQ(m_A.m_Discovery.QueuedChecks(), 0u) << "advertisement " << i;
  }

  // Switched off: silent, checked, offline; offline peers wait to be heard.
  m_B.m_Web.Server().Stop();
  m_Clock.AdvanceSeconds(80);
  m_A.m_Discovery.QueueSilentPeers();
  ASSERT_TRUE(m_A.m_Discovery.RunOneCheck());
  EXPECT_EQ(statusAtA(), TPeerStatus::psOffline);
  EXPECT_EQ(m_A.m_Updates.back().m_Previous, TPeerStatus::psActive);
  // QueueSilentPeers takes only active peers, so an offline one waits until it is heard again.
  m_Clock.AdvanceSeconds(80);
  m_A.m_Discovery.QueueSilentPeers();
  EXPECT_EQ(m_A.m_Discovery.QueuedChecks(), 0u);
}

// StateOf returns only an object found under "st". An empty text, a missing member, a number and
// an array all give null, while an empty object counts as a state.
TEST(PeerDiscoveryStateTest, OnlyAnObjectUnderItsMemberIsAState) {
  const struct {
    const char* additional;
    const char* state;  // serialized, or "none"
  } cases[] = {
      {"", "none"},
      {R"({"v":"1.2.3.4"})", "none"},
      {R"({"st":5})", "none"},
      {R"({"st":[1]})", "none"},
      {R"({"st":{}})", "{}"},
      {R"({"v":"1","st":{"pending":null}})", R"({"pending":null})"},
  };
  for (const auto& c : cases) {
    TPeer peer;
    peer.m_Additional = c.additional;
    const TJSONObjectPtr state = TPeerDiscovery::StateOf(peer);
    EXPECT_EQ(state ? state->Serialize() : "none", c.state) << c.additional;
  }
}

TEST_F(PeerDiscoveryTest, ABlockStaysWhateverReachesThePeerAgain) {
  const std::string b = m_B.m_Discovery.OwnId();
  const int bPort = m_B.m_Web.Port();
  m_A.m_Discovery.HandleDatagram(m_B.Datagram());
  ASSERT_EQ(m_A.m_Discovery.QueuedChecks(), 1u);
  // The user removes and blocks B while its check is still queued.
  m_A.m_Discovery.Remove(b);
  m_A.m_Discovery.BlockPeer(b);
  ASSERT_TRUE(m_A.m_Discovery.RunOneCheck());
  EXPECT_TRUE(m_A.m_Updates.empty()) << "the queued check is dropped";
  EXPECT_FALSE(m_A.m_Discovery.ExportPeerTable().contains(b));

  // Pinging a blocked peer returns nothing and leaves the table without it.
  EXPECT_FALSE(m_A.m_Discovery.PingAndAdd("127.0.0.3", bPort).has_value())
      << "found again by the network explorer or a re-check";
  EXPECT_FALSE(m_A.m_Discovery.ExportPeerTable().contains(b));
  // A answers B's check, so B finds A. A still does not queue the blocked B for a check back.
  ASSERT_TRUE(m_B.m_Discovery.PingAndAdd("127.0.0.2", m_A.m_Web.Port()).has_value());
  EXPECT_EQ(m_A.m_Discovery.QueuedChecks(), 0u) << "B checking A is not checked back";
  m_A.m_Discovery.HandleDatagram(m_B.Datagram());
  EXPECT_TRUE(m_A.m_Discovery.IsBlocked(b));
  // The blocked set saves as a JSON array of ids.
  EXPECT_EQ(m_A.m_Discovery.SaveBlockedToJson()->Serialize(), "[\"" + b + "\"]");

  m_A.m_Discovery.UnblockPeer(b);
  EXPECT_TRUE(m_A.m_Discovery.PingAndAdd("127.0.0.3", bPort).has_value())
      << "once the user lifts the block";
}

TEST_F(PeerDiscoveryTest, TheCheckActionRefusesWhatIsNotACheck) {
  // The expected statuses are 405 for GET, 415 for another Accept type, 400 for an empty body or
  // one the in filter refuses, and 413 for one byte over kMaxMessageBytes. Only a wrapped check
  // request gets 200.
  const std::string url = m_B.m_Web.Url("/nodrix/_peer.do");
  const struct {
    const char* name;
    bool post;
    const char* accept;
    std::string body;
    int status;
  } cases[] = {
      {"GET", false, "application/octet-stream", "", 405},
      {"another media type", true, "text/html", "<{}>", 415},
      {"no body", true, "application/octet-stream", "", 400},
      {"another key", true, "application/octet-stream", "{}", 400},
      {"too long", true, "application/octet-stream",
       std::string(TPeerDiscovery::kMaxMessageBytes + 1, 'x'), 413},
      {"a check", true, "application/octet-stream",
       Wrap(CheckRequestText(m_A.m_Discovery.Myself(), TPeer(), {})), 200},
  };
  for (const auto& c : cases) {
    THttpClient client(url, "test");
    client.SetAccept(c.accept);
    std::string answer;
    if (c.post) {
      client.Post(c.body, answer);
    } else {
      client.Get(answer);
    }
    EXPECT_EQ(client.GetRespCode(), c.status) << c.name;
  }
  // Only the accepted check request queues the checking peer at B.
  EXPECT_EQ(m_B.m_Discovery.QueuedChecks(), 1u) << "the checking peer is checked back";
}

TEST_F(PeerDiscoveryTest, PingAndAddFindsAPeerByAddress) {
  const std::optional<TPeer> found = m_A.m_Discovery.PingAndAdd("127.0.0.3", m_B.m_Web.Port());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->m_GlobalId, m_B.m_Discovery.OwnId());
  EXPECT_TRUE(m_A.m_Discovery.ExportPeerTable().contains(found->m_GlobalId));
  // Pinging this computer's own address returns nothing, and so does a port where nothing listens.
  EXPECT_FALSE(m_A.m_Discovery.PingAndAdd("127.0.0.2", m_A.m_Web.Port()).has_value())
      << "this computer itself";
  EXPECT_FALSE(m_A.m_Discovery.PingAndAdd("127.0.0.3", 1).has_value());
}

// P7 and P8 are the only unverified peers. With m_LastSeen set to 100 + i, P7 is the older. Adding
// B makes 1001 peers, so P7 is evicted, while P0, older still but verified, stays.
TEST_F(PeerDiscoveryTest, TheTableKeepsAtMostAThousandPeersDroppingOldUnverifiedOnesFirst) {
  TPeerMap table;
  for (size_t i = 0; i < TPeerDiscovery::kMaxPeers; ++i) {
    TPeer peer;
    peer.m_GlobalId = std::string("P").append(std::to_string(i));
    peer.m_Verified = i != 7 && i != 8;
    peer.m_LastSeen = 100.0 + static_cast<double>(i);
    table[peer.m_GlobalId] = peer;
  }
  m_A.m_Discovery.LoadFromJson(*PeerMapToJSON(table));
  ASSERT_EQ(m_A.m_Discovery.ExportPeerTable().size(), TPeerDiscovery::kMaxPeers);
  m_A.m_Discovery.HandleDatagram(m_B.Datagram());
  const TPeerMap after = m_A.m_Discovery.ExportPeerTable();
  EXPECT_EQ(after.size(), TPeerDiscovery::kMaxPeers);
  EXPECT_FALSE(after.contains("P7")) << "the oldest unverified peer";
  EXPECT_TRUE(after.contains("P8"));
  EXPECT_TRUE(after.contains("P0")) << "older, but verified";
  EXPECT_TRUE(after.contains(m_B.m_Discovery.OwnId()));
}

TEST(PeerDiscoveryAdvertiseTest, TheOwnAddressesAreReadAgainAfterTenSeconds) {
  TFakeClock clock(45000.0);
  std::vector<std::string> addresses{"10.0.0.1"};
  TPeerDiscoveryLinks links = LoopbackDiscoveryLinks("x", "a-rather-long-computer-name", clock);
  links.m_LocalAddresses = [&addresses] { return addresses; };
  TPeerDiscovery discovery(links);
  discovery.SetPort(2388);
  discovery.Prepare();
  const auto advertised = [&discovery] {
    return PeerFromAdvertisement(*ReadMulticastMessage(discovery.Advertise()), 0);
  };
  // The name is cut to 15 characters, so "a-rather-long-computer-name" becomes "a-rather-long-c".
  // Advertise returns the text before any filter, so ReadMulticastMessage parses it directly.
  EXPECT_EQ(advertised().m_Name, "a-rather-long-c") << "at most 15 characters";
  addresses = {"10.0.0.2", "127.0.0.1"};
  clock.AdvanceSeconds(10);
  EXPECT_TRUE(advertised().EndPoints().contains("10.0.0.1:2388")) << "not yet due";
  clock.AdvanceSeconds(1);
  const TPeer later = advertised();
  ASSERT_EQ(later.EndPoints().size(), 1u) << "loopback is never advertised";
  EXPECT_TRUE(later.EndPoints().contains("10.0.0.2:2388"));
}

// Prepare generates a 32-character id without hyphens when the loaded id is empty, and hands it to
// m_OnSavePeerId. A loaded id is kept as it is.
TEST(PeerDiscoveryIdTest, AGeneratedIdIsStoredAndAStoredOneIsKept) {
  TFakeClock clock(45000.0);
  TPeerDiscovery discovery(LoopbackDiscoveryLinks("127.0.0.2", "x", clock));
  std::string stored;
  discovery.m_OnLoadPeerId = [&stored] { return stored; };
  discovery.m_OnSavePeerId = [&stored](const std::string& id) { stored = id; };
  discovery.Prepare();
  EXPECT_EQ(stored.size(), 32u);
  EXPECT_EQ(stored.find('-'), std::string::npos);
  EXPECT_EQ(discovery.OwnId(), stored);
  TPeerDiscovery again(LoopbackDiscoveryLinks("127.0.0.2", "x", clock));
  again.m_OnLoadPeerId = [] { return std::string("KEPT"); };
  again.Prepare();
  EXPECT_EQ(again.OwnId(), "KEPT");
  // The own id reports as blocked without being stored in the blocked set, so BlockPeer of it
  // saves nothing.
  EXPECT_TRUE(again.IsBlocked("KEPT")) << "the own id counts as blocked";
  again.BlockPeer("KEPT");
  EXPECT_EQ(again.SaveBlockedToJson()->Serialize(), "[]");
}

}  // namespace
