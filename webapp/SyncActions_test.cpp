/*
 * Drives TSyncActions through the running web app of the WebAppTest fixture: requests go through a
 * test client, time through a test clock, and peers come from loadTestSync or the fixture's
 * KnowPeer. The tests cover the status rules, the peer table, the dashboard's computer rows and
 * their due-action texts, what arriving peer data does, and which pages carry the status.
 */
#include "webapp/SyncActions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "peers/SyncPeer.h"
#include "switch/ProgrammedSwitch.h"
#include "switch/ProgrammedSwitchList.h"
#include "webapp/WebAppTestSupport.h"

namespace {

using ::testing::HasSubstr;

// Adds helpers for posting actions, flattening dashboard rows and turning on switch
// synchronisation.
class SyncActionsTest : public WebAppTest {
 protected:
  TJSONObjectPtr PostJson(TTestClient& client, const std::string& action,
                          const std::string& body = "") {
    // Posted as a form so the body is read as form fields; a non-200 reply fails the test, but its
    // body is still parsed.
    TTestReply reply = client.Post("/nodrix/" + action + ".do", body, kFormType);
    EXPECT_EQ(reply.m_Status, 200) << action << ": " << reply.m_Body;
    return TJSONObject::Parse(reply.m_Body);
  }
  // "name address online lastSeen" of each computer of a list.
  static std::vector<std::string> Rows(const TJSONObject& computers) {
    std::vector<std::string> rows;
    for (int i = 0; i < computers.Count(); ++i) {
      const TJSONObject& row = computers.GetArrayItem(i);
      // Every row checked this way must have an id of "id-" followed by its name, which ties each
      // row to the peer it came from.
      EXPECT_EQ(row.GetValueString("id"), "id-" + row.GetValueString("name"));
      rows.push_back(row.GetValueString("name") + " " + row.GetValueString("address") + " " +
                     (row.GetValueBoolean("online") ? "online" : "offline") + " " +
                     row.GetValueString("lastSeen"));
    }
    return rows;
  }
  void SyncSwitches() {
    // Both the setting and the manager's flag are set, since SyncStatus reads the manager's flags
    // while SwitchesChanged reads the setting.
    m_Settings.Set(&TSettingsValues::m_SwitchesSync, true);
    m_Sync.SetSyncSwitches(true);
  }
};

TEST_F(SyncActionsTest, StatusFollowsThePeersVersionsAndTheTime) {
  StartApp();
  TTestClient client = Client();
  EXPECT_EQ(PostJson(client, "syncStatus")->Serialize(), R"({"syncEnabled":false})");

  SyncSwitches();
  EXPECT_TRUE(PostJson(client, "loadTestSync", "n=5")->GetValueBoolean("ok"));
  // Asking for 5 peers yields the minimum of 100.
  EXPECT_EQ(m_Sync.PeerCount(), 100u) << "at least a hundred";
  // Moving 10 s forward takes the time since the last sync past the 5 s limit for "synced".
  m_Clock.AdvanceSeconds(10);
  TJSONObjectPtr status = PostJson(client, "syncStatus");
  EXPECT_EQ(status->GetValueString("status"), "synced") << "nobody has a version yet";
  // The placeholder is filled with "-", the time stamp text the log gives for the last sync time
  // here.
  EXPECT_EQ(status->GetValueString("msg"), "Synced: -");

  // Saving a switch changes the switches version, so every test peer now differs from it.
  TTestReply saved = client.Post("/nodrix/saveSwitch.do", "name=lunch&condition=none", kFormType);
  ASSERT_EQ(saved.m_Status, 200) << saved.m_Body;
  status = PostJson(client, "syncStatus");
  EXPECT_EQ(status->GetValueString("status"), "syncing") << "a push was just queued";
  // 61 s passes the 60 s limit, so the 100 differing peers turn the status into an error.
  m_Clock.AdvanceSeconds(61);
  status = PostJson(client, "syncStatus");
  EXPECT_EQ(status->GetValueString("status"), "error");
  EXPECT_EQ(status->GetValueString("msg"), "Out of sync: 100");
}

TEST_F(SyncActionsTest, ThePeerTableShowsEachKindsState) {
  StartApp();
  TTestClient client = Client();
  SyncSwitches();
  // 150 lies between the minimum and the manager's limit, so the test expects all of them to be
  // kept.
  PostJson(client, "loadTestSync", "n=150");
  TJSONObjectPtr table = PostJson(client, "getDiagnostics");
  ASSERT_EQ(table->GetValueNumber("n"), 150);
  const TJSONObject& first = table->GetValue("l")->GetArrayItem(0);
  // Test peers carry the running program's version, which the fixture sets to this value.
  EXPECT_EQ(first.GetValueString("v"), "1.2.3.4");
  EXPECT_EQ(first.GetValueString("ts"), "-") << "never contacted";
  EXPECT_EQ(first.GetValueString("syncsw"), "Synced");
  EXPECT_EQ(first.GetValueString("syncsett"), "-") << "settings are not synchronised";
  EXPECT_THAT(first.GetValueString("ip"), HasSubstr("192.168.0."));

  // A switch is added directly so that clear-all has something to delete and produces a new
  // switches version.
  m_Engine.SaveSwitch(std::make_unique<TProgrammedSwitch>());
  TTestReply deleted = client.Post("/nodrix/deleteSwitch.do", "clear-all=true", kFormType);
  ASSERT_EQ(deleted.m_Status, 200);
  table = PostJson(client, "getDiagnostics");
  EXPECT_EQ(table->GetValue("l")->GetArrayItem(0).GetValueString("syncsw"), "Out of sync")
      << "deleting made a new version";
  EXPECT_FALSE(table->GetValue("l")->GetArrayItem(0).GetValueBoolean("syncswupd"));

  // resetSync answers with the peer table after the reset.
  EXPECT_EQ(PostJson(client, "resetSync")->GetValueNumber("n"), 0);
  // A GET of either POST-only action is refused with 405.
  EXPECT_EQ(client.Get("/nodrix/resetSync.do").m_Status, 405) << "never on a plain link";
  EXPECT_EQ(client.Get("/nodrix/loadTestSync.do").m_Status, 405);
}

TEST_F(SyncActionsTest, TheDashboardListsEveryKnownComputer) {
  StartApp();
  TTestClient client = Client();
  // Reads the computer list twice, from the dashboard's page data and from its poll, and checks
  // that both give the same rows.
  const auto dashboardComputers = [&](const THttpHeaderList& browser) {
    TJSONObjectPtr data =
        PageData(client.Get("/nodrix/resources.js.do?p=dashboard", browser).m_Body);
    TJSONObjectPtr status = TJSONObject::Parse(
        client.Post("/nodrix/dashboardStatus.do", "", kFormType, browser).m_Body);
    EXPECT_NE(data->GetValue("computers"), nullptr);
    EXPECT_NE(status->GetValue("computers"), nullptr);
    const std::vector<std::string> rows = Rows(*data->GetValue("computers"));
    EXPECT_EQ(Rows(*status->GetValue("computers")), rows) << "the poll keeps the section current";
    return rows;
  };
  EXPECT_THAT(dashboardComputers({}), ::testing::IsEmpty()) << "synchronisation off";

  const TDateTime now = m_Clock.Now();
  KnowPeer("zeta", "127.0.0.2", TPeerStatus::psActive, now);
  // now - 1 is shown as yesterday, and alpha sorts before zeta by name although it was added
  // later.
  KnowPeer("alpha", "127.0.0.3", TPeerStatus::psOffline, now - 1);
  EXPECT_THAT(dashboardComputers({{"Accept-Language", "en-US,en;q=0.9"}}),
              ::testing::ElementsAre(::testing::StartsWith("alpha 127.0.0.3 offline (Yesterday) "),
                                     ::testing::StartsWith("zeta 127.0.0.2 online (Today) ")));
  // The same rows with Spanish texts: the language follows Accept-Language.
  EXPECT_THAT(dashboardComputers({{"Accept-Language", "es-ES,es;q=0.9"}}),
              ::testing::ElementsAre(::testing::StartsWith("alpha 127.0.0.3 offline (Ayer) "),
                                     ::testing::StartsWith("zeta 127.0.0.2 online (Hoy) ")));

  // Knowing the peer again as active turns its row online.
  KnowPeer("alpha", "127.0.0.3", TPeerStatus::psActive, now);
  EXPECT_THAT(dashboardComputers({}),
              ::testing::Contains(::testing::StartsWith("alpha 127.0.0.3 online (Today)")))
      << "its check answered again";
}

TEST_F(SyncActionsTest, AComputersRowSaysWhatItIsDueToDo) {
  StartApp();
  TTestClient client = Client();
  // Due at 10:10 and 22:00 of the test's day, in milliseconds since 1970 UTC.
  const auto utc = [](TDateTime local) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                              TimePointFromDateTime(local).time_since_epoch())
                              .count());
  };
  const std::string soon = utc(EncodeDateTime(2026, 12, 13, 10, 10, 0, 0));
  const std::string tonight = utc(EncodeDateTime(2026, 12, 13, 22, 0, 0, 0));
  // Each case pairs a peer's advertised state JSON with the pending and next texts its row should
  // show.
  const struct {
    const char* name;
    std::string state;
    const char* pending;  // "" for none
    const char* next;
  } cases[] = {
      {"asked", R"({"pending":{"action":"shutdown","due":)" + soon + "}}",
       "Pending: Shut Down, (Today) 10:10 AM", ""},
      {"counting",
       R"({"pending":{"action":"reboot","due":)" + soon + R"(,"switch":"Updates"},)" +
           R"("next":{"action":"sleep","due":)" + tonight + R"(,"switch":"Night"}})",
       "Counting down: Reboot by “Updates”, (Today) 10:10 AM",
       "Next switch: “Night” (Sleep), (Today) 10:00 PM"},
      {"nothing", "{}", "", ""},
      {"garbled", R"({"pending":{"action":"dance","due":1},"next":"soon"})", "", ""},
  };
  for (const auto& c : cases) {
    KnowPeer(c.name, "127.0.0.2", TPeerStatus::psActive, m_Clock.Now(),
             R"({"v":"1.2.3.4","st":)" + c.state + "}");
  }
  // Offline, although it advertises a pending shutdown.
  KnowPeer("gone", "127.0.0.3", TPeerStatus::psOffline, m_Clock.Now(),
           R"({"st":{"pending":{"action":"shutdown","due":)" + soon + "}}}");
  const TJSONObjectPtr status = TJSONObject::Parse(
      client.Post("/nodrix/dashboardStatus.do", "", kFormType, {{"Accept-Language", "en"}}).m_Body);
  std::map<std::string, const TJSONObject*> rows;
  const TJSONObject& computers = *status->GetValue("computers");
  for (int i = 0; i < computers.Count(); ++i) {
    // Rows are keyed by name so the cases can be looked up whatever the list's order.
    rows[computers.GetArrayItem(i).GetValueString("name")] = &computers.GetArrayItem(i);
  }
  for (const auto& c : cases) {
    const TJSONObject& row = *rows.at(c.name);
    // "asked" names no switch and gets the plain pending text, "counting" names "Updates" and gets
    // the countdown text, and "garbled" has an unknown action and a "next" that is no object, so
    // it gets neither.
    EXPECT_EQ(row.GetValueString("pending", ""), c.pending) << c.name;
    EXPECT_EQ(row.GetValueString("next", ""), c.next) << c.name;
  }
  EXPECT_FALSE(rows.at("gone")->HasValue("pending")) << "what an offline computer last told";
}

TEST_F(SyncActionsTest, WhatPeersSendIsAppliedAndLogged) {
  StartApp();
  TSyncPeer peer;
  peer.m_Host = "other-box";
  peer.m_Ip = "10.0.0.5";
  TProgrammedSwitchList switches;
  auto item = std::make_unique<TProgrammedSwitch>();
  item->SetId(7);
  item->SetName("from afar");
  switches.Add(std::move(item));
  // Called directly, as the synchronisation would call them, without any HTTP request.
  m_App->SwitchesReceived(switches, peer);
  m_App->PeerFound(peer);
  // The engine now holds the one switch the peer sent.
  EXPECT_EQ(m_Engine.GetSwitchCount(), 1);
  EXPECT_NE(m_Engine.GetSwitchByName("from afar"), nullptr);
  EXPECT_THAT(Events(), ::testing::UnorderedElementsAre("log-event.sync.switches.from",
                                                        "log-event.sync.peer.found"));
  // The first event carries two parameters, the peer's host and IP.
  EXPECT_EQ(m_EventLog.Items(0).ParamsCount(), 2);
}

TEST_F(SyncActionsTest, TheLogAndEditorPagesCarryTheStatus) {
  StartApp();
  TTestClient client = Client();
  // Each of these pages carries the sync status in its data, disabled here since nothing is
  // synchronised.
  for (const char* page : {"log", "edit", "settings"}) {
    TJSONObjectPtr data =
        PageData(client.Get(std::string("/nodrix/resources.js.do?p=") + page).m_Body);
    ASSERT_NE(data->GetValue("syncStatus"), nullptr) << page;
    EXPECT_FALSE(data->GetValue("syncStatus")->GetValueBoolean("syncEnabled")) << page;
  }
}

}  // namespace
