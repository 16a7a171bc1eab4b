// A switch counting down before it acts, as the dashboard shows it, and its
// Cancel from the dashboard, over HTTP.
#include <chrono>
#include <thread>

#include <gmock/gmock.h>

#include "foundation/eventlog/EventLogEntry.h"
#include "switch/ProgrammedSwitch.h"
#include "tests/support/Eventually.h"
#include "webapp/WebAppTestSupport.h"

namespace {

using namespace std::chrono_literals;

// The engine's evaluation runs on its own thread, so the countdown it blocks on can be watched and
// cancelled over HTTP meanwhile.
class SwitchCountdownTest : public WebAppTest {
 protected:
  ~SwitchCountdownTest() override {
    // A std::thread still joinable at destruction terminates the program, so a countdown left
    // running is cancelled first to let the join return.
    if (m_Counting.joinable()) {  // a failed test leaves it counting
      std::string name;
      m_Engine.CancelCurrentActivatedSwitch(name);
      m_Counting.join();
    }
  }

  // "Night" (reboot) fires and counts down 30 s, with nobody's helper to
  // show it.
  void StartCountingDown() {
    // User cancel is switched on before the countdown starts; every Cancel below relies on it.
    m_Settings.Set(&TSettingsValues::m_AllowUserCancelShutdown, true);
    m_Engine.SetCountdownForTesting(30s);
    auto programmed = std::make_unique<TProgrammedSwitch>();
    programmed->SetName("Night");
    programmed->SetAction(TSwitchActionType::actionReboot);
    m_Engine.SaveSwitch(std::move(programmed));
    m_Id = m_Engine.GetSwitchByName("Night")->GetId();
    // EvaluateSwitchForTesting blocks for the countdown, hence the thread; the wait below returns
    // only once the engine reports the countdown.
    m_Counting = std::thread([this] { m_Engine.EvaluateSwitchForTesting(m_Id); });
    // In a void helper, a failed ASSERT returns only from the helper, not from the test.
    ASSERT_TRUE(Eventually([&] { return m_Engine.CurrentCountdown().has_value(); }));
  }

  TTestReply Cancel(TTestClient& client, const std::string& id) {
    return client.Post("/nodrix/cancelSwitchCountdown.do", "id=" + id, kFormType);
  }

  // The parameters of the cancel events.
  std::vector<std::vector<std::string>> CancelEvents() const {
    std::vector<std::vector<std::string>> events;
    for (int i = 0; i < m_EventLog.Count(); ++i) {
      const TEventLogEntry& entry = m_EventLog.Items(i);
      if (entry.MessageId() == "log-event.user.cancel.switch") {
        // Param 0 is the switch name and param 1 who cancelled, as the expected pairs in the
        // second test show.
        events.push_back({entry.Param(0), entry.Param(1)});
      }
    }
    return events;
  }

  int64_t m_Id = -1;
  std::thread m_Counting;
};

TEST_F(SwitchCountdownTest, TheDashboardFollowsTheCountdown) {
  StartApp();
  TTestClient client = Client();
  // The page data carries a "countdown" value only while one runs.
  TJSONObjectPtr data = PageData(client.Get("/nodrix/resources.js.do?p=dashboard").m_Body);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->GetValue("countdown"), nullptr) << "nothing counts down yet";
  EXPECT_EQ(client.Post("/nodrix/dashboardStatus.do", "", kFormType).m_Body,
            R"({"switchActive":false,"computers":[]})");

  StartCountingDown();
  data = PageData(client.Get("/nodrix/resources.js.do?p=dashboard").m_Body);
  ASSERT_TRUE(data && data->GetValue("countdown"));
  // 10:00:00 and 30 seconds, in the United States' notation.
  EXPECT_EQ(data->GetValue("countdown")->Serialize(),
            R"({"id":)" + std::to_string(m_Id) +
                R"(,"name":"Night","action":"reboot","state":"counting","due":"10:00 AM",)"
                R"("remaining":30})");
  // Advancing the fake clock 12 s takes remaining from 30 to 18, while due stays 10:00 AM.
  m_Clock.AdvanceSeconds(12);
  EXPECT_EQ(client.Post("/nodrix/dashboardStatus.do", "", kFormType).m_Body,
            R"({"switchActive":false,"countdown":{"id":)" + std::to_string(m_Id) +
                R"(,"name":"Night","action":"reboot","state":"counting","due":"10:00 AM",)"
                R"("remaining":18},"computers":[]})");
  EXPECT_THAT(
      client.Post("/nodrix/dashboardStatus.do", "", kFormType, {{"Accept-Language", "es"}}).m_Body,
      ::testing::HasSubstr(R"("due":"10:00",)"))
      << "the Spanish clock";
  // dashboardStatus answers only POST; a GET gets 405.
  EXPECT_EQ(client.Get("/nodrix/dashboardStatus.do").m_Status, 405);

  ASSERT_EQ(Cancel(client, std::to_string(m_Id)).m_Body, R"({"ok":true})");
  // A successful cancel ends the evaluation, so the join returns; an empty m_Power list shows that
  // no power action ran.
  m_Counting.join();
  EXPECT_EQ(client.Post("/nodrix/dashboardStatus.do", "", kFormType).m_Body,
            R"({"switchActive":false,"computers":[]})");
  EXPECT_TRUE(m_Power.Kinds().empty());
}

// The dashboard's Cancel goes the way of the helpers' Cancel, with the same
// event; it names the user logged in, or "web" where nobody logs in.
TEST_F(SwitchCountdownTest, TheDashboardCancelsOnlyTheSwitchItShows) {
  // Two passes, the second with a password; the end of each pass stops the app, resumes the engine
  // and removes the switch, so both passes start alike.
  for (bool login : {false, true}) {
    if (login) {
      SetPassword("admin", "pw");
    }
    StartApp();
    TTestClient client = Client();
    if (login) {
      LogIn(client, "admin", "pw");
    }
    m_EventLog.ClearLog();
    StartCountingDown();
    // Empty, non-numeric and fractional ids all get 400.
    for (const char* bad : {"", "x", "1.5"}) {
      EXPECT_EQ(Cancel(client, bad).m_Status, 400) << "'" << bad << "'";
    }
    // An id one past the counting switch's names another switch: ok is false and the countdown
    // keeps running.
    EXPECT_EQ(Cancel(client, std::to_string(m_Id + 1)).m_Body, R"({"ok":false})")
        << "another switch";
    EXPECT_TRUE(m_Engine.CurrentCountdown().has_value());
    EXPECT_EQ(Cancel(client, std::to_string(m_Id)).m_Body, R"({"ok":true})");
    m_Counting.join();
    // Once the thread has ended, nothing counts down, so a second cancel reports false and logs
    // "too late".
    EXPECT_EQ(Cancel(client, std::to_string(m_Id)).m_Body, R"({"ok":false})") << "too late";
    EXPECT_TRUE(m_Capture.Contains("Switch cancelled by user request: Night"));
    EXPECT_TRUE(m_Capture.Contains("Switch could not be cancelled, too late."));
    const std::vector<std::vector<std::string>> expected = {{"Night", login ? "admin" : "web"}};
    EXPECT_EQ(CancelEvents(), expected);
    EXPECT_TRUE(m_Power.Kinds().empty());
    m_App->Stop();
    m_App.reset();
    // Without the resume and the removal, the next pass would start with the engine paused and
    // "Night" still stored.
    m_Engine.ResumePaused();  // the cancel started the pause
    m_Engine.RemoveSwitch(m_Id);
  }
}

// A helper's Snooze puts the switch off ten minutes, with an event naming the
// user and the time; the dashboard shows it put off, with its Cancel.
TEST_F(SwitchCountdownTest, AHelpersSnoozeIsLoggedAndTheDashboardShowsTheSwitchPutOff) {
  StartApp();
  TTestClient client = Client();
  StartCountingDown();
  // The snooze ends the countdown thread; the expected snooze time is ten minutes after the
  // message's time, matching remaining 600.
  m_Actors.Send("svc.switch.user.snooze", R"({"uid":"ana","t":"2026-12-13T10:00:00"})");
  m_Counting.join();
  ASSERT_TRUE(
      Eventually([&] { return m_Capture.Contains("Switch snoozed by user request: Night"); }));
  bool logged = false;
  for (int i = 0; i < m_EventLog.Count(); ++i) {
    const TEventLogEntry& entry = m_EventLog.Items(i);
    if (entry.MessageId() == "log-event.user.snooze.switch") {
      logged = true;
      EXPECT_EQ(entry.FormatText("{1} {2} {3}"),
                "Night ana " + SystemDateTimeText(EncodeDateTime(2026, 12, 13, 10, 10, 0, 0)));
    }
  }
  EXPECT_TRUE(logged);
  EXPECT_EQ(client.Post("/nodrix/dashboardStatus.do", "", kFormType).m_Body,
            R"({"switchActive":false,"countdown":{"id":)" + std::to_string(m_Id) +
                R"(,"name":"Night","action":"reboot","state":"snoozed","due":"10:10 AM",)"
                R"("remaining":600},"computers":[]})");
  // Cancel also works on a snoozed switch and clears the countdown from the status.
  EXPECT_EQ(Cancel(client, std::to_string(m_Id)).m_Body, R"({"ok":true})");
  EXPECT_EQ(client.Post("/nodrix/dashboardStatus.do", "", kFormType).m_Body,
            R"({"switchActive":false,"computers":[]})");
  // Nothing left to snooze: the next message changes nothing.
  m_Actors.Send("svc.switch.user.snooze", R"({"uid":"ana"})");
  ASSERT_TRUE(Eventually([&] { return m_Capture.Contains("Switch could not be snoozed"); }));
  EXPECT_TRUE(m_Power.Kinds().empty());
}

// A switch that waits for a program's block lock shows who holds it; the
// dashboard's immediate buttons ask instead of waiting.
TEST_F(SwitchCountdownTest, BlockLocksShowOnTheDashboardAndTheButtonsAsk) {
  StartApp();
  TTestClient client = Client();
  // One holder makes the evaluation wait; the holder text joins program and reason as "Backup
  // (Copying the disks)".
  HoldLocks({{"Backup", "Copying the disks"}});
  auto programmed = std::make_unique<TProgrammedSwitch>();
  programmed->SetName("Night");
  programmed->SetAction(TSwitchActionType::actionShutdown);
  m_Engine.SaveSwitch(std::move(programmed));
  m_Id = m_Engine.GetSwitchByName("Night")->GetId();
  // Called on the test thread; it returns with the switch in state "waiting", as the status below
  // shows.
  m_Engine.EvaluateSwitchForTesting(m_Id);
  EXPECT_EQ(client.Post("/nodrix/dashboardStatus.do", "", kFormType).m_Body,
            R"x({"switchActive":false,"countdown":{"id":)x" + std::to_string(m_Id) +
                R"x(,"name":"Night","action":"shutdown","state":"waiting","due":"10:00 AM",)x"
                R"x("remaining":30,"holder":"Backup (Copying the disks)"},"computers":[]})x");

  const int eventsBefore = m_EventLog.Count();
  // Without force, an action held off by a lock only returns the holder, and the unchanged event
  // count shows nothing was done.
  EXPECT_EQ(client.Post("/nodrix/switchAction.do", "switch=reboot", kFormType).m_Body,
            R"x({"inhibited":"Backup (Copying the disks)"})x");
  EXPECT_TRUE(m_Capture.Contains(
      "Dashboard action: Reboot: held off by Backup (Copying the disks); the user is asked"));
  EXPECT_EQ(m_EventLog.Count(), eventsBefore) << "nothing was done";
  // force=1 goes ahead despite the lock; once the locks are released, an unforced action goes
  // ahead too.
  EXPECT_THAT(client.Post("/nodrix/switchAction.do", "switch=reboot&force=1", kFormType).m_Body,
              ::testing::HasSubstr(R"("goOffline":true)"));
  HoldLocks({});
  EXPECT_THAT(client.Post("/nodrix/switchAction.do", "switch=sleep", kFormType).m_Body,
              ::testing::HasSubstr(R"("goOffline":true)"))
      << "nothing holds it off any more";
}

// Pages of other sites and clients without a log-in cannot stop a switch.
TEST_F(SwitchCountdownTest, ACancelNeedsTheLogInAndThisComputersOwnPage) {
  SetPassword("admin", "pw");
  StartApp();
  StartCountingDown();
  TTestClient stranger = Client();
  const std::string id = "id=" + std::to_string(m_Id);
  // Without a log-in the cancel is refused; any status but 200 passes.
  EXPECT_NE(stranger.Post("/nodrix/cancelSwitchCountdown.do", id, kFormType).m_Status, 200);
  TTestClient user = Client();
  LogIn(user, "admin", "pw");
  // Logged in but with an Origin of another site gets 403; the countdown still runs and no cancel
  // event is logged.
  EXPECT_EQ(user.Post("/nodrix/cancelSwitchCountdown.do", id, kFormType,
                      {{"Origin", "http://attacker.example"}})
                .m_Status,
            403);
  EXPECT_TRUE(m_Engine.CurrentCountdown().has_value());
  EXPECT_TRUE(CancelEvents().empty());
}

}  // namespace
