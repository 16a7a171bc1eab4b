// The application on its web server: start-up, the action table, the
// dashboard, its power buttons and the offline page, over HTTP.
#include "webapp/WebApplication.h"

#include <chrono>
#include <thread>

#include <gmock/gmock.h>

#include "desktop/ActorNames.h"
#include "foundation/i18n/ResourceManager.h"
#include "switch/ProgrammedSwitch.h"
#include "switch/SwitchConditions.h"
#include "tests/support/Eventually.h"
#include "webapp/DashboardActions.h"
#include "webapp/WebAppTestSupport.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

class WebApplicationTest : public WebAppTest {};

// After a start the configuration must hold the flag, the port actually served and the start time
// from the fixture's clock. Loading the file anew checks that the values were saved to disk, not
// just set in memory.
TEST_F(WebApplicationTest, StartRecordsThePortServed) {
  StartApp();
  EXPECT_TRUE(m_Config.GetValueBoolean("web.server.start.OK"));
  EXPECT_EQ(m_Config.GetValueInt64("web.server.start.port"), m_App->ServedPort());
  EXPECT_EQ(m_Config.GetValueString("web.server.start.time"), "2026-12-13T10:00:00");
  TConfigurationFile saved(m_Files);
  ASSERT_TRUE(saved.LoadFromFile(m_Dir.File("nodrix.cfg")));
  EXPECT_EQ(saved.GetValueInt64("web.server.start.port"), m_App->ServedPort());
}

TEST_F(WebApplicationTest, PortInUseMovesToTheNextOne) {
  // A second server bound to port 0 gets a free port from the system, which the application is
  // then told to use.
  TWebServer occupier(TResourceManager::Instance());
  occupier.SetPort(0);
  occupier.SetIp("0.0.0.0");
  ASSERT_TRUE(occupier.Start());
  const int taken = occupier.GetListeningPort();
  m_Config.SetValueInt64("server.port", taken);
  StartApp();
  // The application must move past the taken port, but no further than kPortRetries ports, and
  // record the port it really serves.
  EXPECT_GT(m_App->ServedPort(), taken);
  EXPECT_LE(m_App->ServedPort(), taken + TWebApplication::kPortRetries);
  EXPECT_EQ(m_Config.GetValueInt64("web.server.start.port"), m_App->ServedPort());
  // The log shows that the taken port itself was tried first.
  EXPECT_TRUE(m_Capture.Contains("Web server trying port " + std::to_string(taken)));
  occupier.Stop();
}

TEST_F(WebApplicationTest, EveryActionOfTheTableAnswers) {
  StartApp();
  TTestClient client = Client();
  for (const char* action :
       {"resources.js.do?p=login", "login.do", "logoff.do", "nojs.do", "dashboard.do", "offline.do",
        "ie6.do", "checkOnline.do", "log.do", "settings.do", "new.do", "edit.do"}) {
    const long status = client.Get(std::string("/nodrix/") + action).m_Status;
    // Some pages answer with content, some without and some with a redirect; any of 200, 204 and
    // 302 passes.
    EXPECT_TRUE(status == 200 || status == 204 || status == 302) << action << ": " << status;
  }
  for (const char* action :
       {"getLogPage", "clearLog", "deleteSwitch", "saveSwitch", "saveSettings", "authorizeTwitter",
        "enableTwitter", "getDiagnostics", "syncStatus", "resetSync", "loadTestSync"}) {
    // Each POST action must answer 200 even with an empty form body.
    EXPECT_EQ(client.Post(std::string("/nodrix/") + action + ".do", "", kFormType).m_Status, 200)
        << action;
  }
  // An action that was never registered gets 404.
  EXPECT_EQ(client.Get("/nodrix/noSuchAction.do").m_Status, 404);
}

TEST_F(WebApplicationTest, OldInternetExplorersAreSentToTheirPage) {
  StartApp();
  TTestClient client = Client();
  // Both of these older browser versions must be redirected from every listed page to ie6.do.
  for (const char* agent : {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)",
                            "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)"}) {
    for (const char* page : {"login", "dashboard", "offline"}) {
      TTestReply reply =
          client.Get(std::string("/nodrix/") + page + ".do", {{"User-Agent", agent}});
      EXPECT_EQ(reply.Header("Location"), "ie6.do") << page << " " << agent;
    }
  }
  // A newer version of the same browser family is served the dashboard itself.
  EXPECT_EQ(client
                .Get("/nodrix/dashboard.do",
                     {{"User-Agent", "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1)"}})
                .m_Status,
            200);
  // The old-browser page is served directly and names its page.
  EXPECT_THAT(client.Get("/nodrix/ie6.do").m_Body, HasSubstr("page=ie6"));
}

TEST_F(WebApplicationTest, DashboardPageParameters) {
  // The users set in the fixture show up joined with ", ".
  m_LoggedOnUsers = {"ana", "bob"};
  StartApp();
  TTestClient client = Client();
  const std::string page = client.Get("/nodrix/dashboard.do").m_Body;
  EXPECT_THAT(page, HasSubstr("os=TestOS 1"));
  // The fixture's uptime is written as days, hours and minutes.
  EXPECT_THAT(page, HasSubstr("uptime=1d, 2h, 5m"));
  EXPECT_THAT(page, HasSubstr("users=Logged Users:|ana, bob"));
  EXPECT_THAT(page, HasSubstr("confirm=a-computer-with is about to be shut down."));
  EXPECT_THAT(page, HasSubstr("help=/help/User Interface/Dashboard.htm"));
  // Without a pause after an activation and with the avatar off, neither line appears.
  EXPECT_THAT(page, Not(HasSubstr("paused:")));
  EXPECT_THAT(page, Not(HasSubstr("avatar=")));
  const std::string spanish =
      client.Get("/nodrix/dashboard.do", {{"Accept-Language", "es-ES,es;q=0.9"}}).m_Body;
  EXPECT_THAT(spanish, HasSubstr("title=Apagar"));
}

TEST_F(WebApplicationTest, DashboardScriptListsSwitchesAndButtons) {
  auto programmed = std::make_unique<TProgrammedSwitch>();
  // The switch name holds markup and the process condition holds a script injection, to see how
  // each is escaped.
  programmed->SetName("<b>Night</b>");
  programmed->SetAction(TSwitchActionType::actionShutdown);
  auto process = std::make_unique<TSwitchConditionProcess>();
  process->SetProcessId("<img src=x onerror=alert(1)>");
  process->SetRunning(true);
  programmed->SetCondition(std::move(process));
  m_Engine.SaveSwitch(std::move(programmed));
  m_Settings.Set(&TSettingsValues::m_DefaultSwitchButton, std::string("sleep10min"));
  StartApp();
  TTestClient client = Client();
  TTestReply reply = client.Get("/nodrix/resources.js.do?p=dashboard");
  EXPECT_EQ(reply.m_Status, 200);
  EXPECT_THAT(reply.Header("Content-Type"), HasSubstr("application/javascript"));
  EXPECT_THAT(reply.m_Body,
              HasSubstr(R"("action_progress_reboot":"The computer will restart in {1}")"));
  TJSONObjectPtr data = PageData(reply.m_Body);
  ASSERT_TRUE(data) << reply.m_Body;
  EXPECT_EQ(data->GetValueString("page"), "dashboard");
  EXPECT_EQ(data->GetValueString("computer_name"), "a-computer-with");
  EXPECT_FALSE(data->GetValueBoolean("switchActive"));
  const TJSONObject& switches = *data->GetValue("switches");
  ASSERT_EQ(switches.Count(), 1);
  const TJSONObject& listed = switches.GetArrayItem(0);
  // The name goes into the JSON as it is, while the condition text below arrives HTML-escaped.
  EXPECT_EQ(listed.GetValueString("n"), "<b>Night</b>") << "JSON carries the raw name";
  EXPECT_EQ(listed.GetValueString("a"), "Shut Down");
  EXPECT_EQ(listed.GetValueString("t"), "Always");
  EXPECT_THAT(listed.GetValueString("c"), HasSubstr("&lt;img src=x onerror=alert(1)&gt;"));
  EXPECT_FALSE(listed.GetValueBoolean("p"));

  const TJSONObject& buttons = *data->GetValue("buttons");
  // Seven entries, separators included: the default button comes first, the entry at index 4 is a
  // separator and reboot10min comes last.
  ASSERT_EQ(buttons.Count(), 7);
  EXPECT_EQ(buttons.GetArrayItem(0).GetValueString("id"), "sleep10min") << "the default first";
  EXPECT_EQ(buttons.GetArrayItem(0).GetValueString("text"), "Sleep in 10 min");
  EXPECT_FALSE(buttons.GetArrayItem(0).GetValueBoolean("confirm"));
  EXPECT_EQ(buttons.GetArrayItem(1).GetValueString("id"), "shutdown");
  EXPECT_TRUE(buttons.GetArrayItem(1).GetValueBoolean("confirm"));
  EXPECT_TRUE(buttons.GetArrayItem(4).GetValueBoolean("sep"));
  EXPECT_EQ(buttons.GetArrayItem(6).GetValueString("id"), "reboot10min");
}

TEST_F(WebApplicationTest, DefaultButtonOfAnUnknownSettingIsShutDown) {
  // An empty setting and an unknown value both fall back to shut down.
  for (const char* setting : {"", "hibernate"}) {
    m_Settings.Set(&TSettingsValues::m_DefaultSwitchButton, std::string(setting));
    StartApp();
    TTestClient client = Client();
    TJSONObjectPtr data = PageData(client.Get("/nodrix/resources.js.do?p=dashboard").m_Body);
    EXPECT_EQ(data->GetValue("buttons")->GetArrayItem(0).GetValueString("id"), "shutdown")
        << "setting '" << setting << "'";
    // Each round stops and drops the application, so the next StartApp builds a fresh one that
    // reads the new setting.
    m_App->Stop();
    m_App.reset();
  }
}

TEST_F(WebApplicationTest, ResourcesScriptOfEachPage) {
  StartApp();
  TTestClient client = Client();
  for (const char* page : {"login", "offline", "log", "settings", "edit"}) {
    TTestReply reply = client.Get(std::string("/nodrix/resources.js.do?p=") + page);
    ASSERT_EQ(reply.m_Status, 200) << page;
    EXPECT_EQ(PageData(reply.m_Body)->GetValueString("page"), page);
  }
  // An empty page name, an unknown one and a wrong-case "DASHBOARD" are all refused with 400, so
  // names must match exactly.
  for (const char* page : {"", "secret", "DASHBOARD"}) {
    EXPECT_EQ(client.Get(std::string("/nodrix/resources.js.do?p=") + page).m_Status, 400) << page;
  }
  TTestReply iphone = client.Get(
      "/nodrix/resources.js.do?p=login",
      {{"User-Agent", "Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X) Safari/604.1"}});
  // A phone's user agent sets the flag in the login page's data.
  EXPECT_TRUE(PageData(iphone.m_Body)->GetValueBoolean("isiphone"));
}

TEST_F(WebApplicationTest, ShutDownGoesOfflineAndPowersOffOnce) {
  StartApp();
  TTestClient client = Client();
  TTestReply reply = client.Post("/nodrix/switchAction.do", "switch=shutdown", kFormType);
  ASSERT_EQ(reply.m_Status, 200) << reply.m_Body;
  // An immediate shutdown tells the browser to go to the offline page; no delayed switch stays
  // active.
  EXPECT_EQ(reply.m_Body, R"({"goOffline":true,"switchActive":false})");
  // The power-off runs as a task, so the test waits until it shows up.
  ASSERT_TRUE(Eventually([&] { return !m_Power.Kinds().empty(); }));
  m_App.reset();  // waits for the actions' tasks
  // Dropping the application waits for the tasks, so the single power-off seen here proves that
  // nothing ran twice.
  EXPECT_EQ(m_Power.Kinds(), std::vector<TPowerKind>{TPowerKind::pkPowerOff});
  EXPECT_EQ(Events(), std::vector<std::string>{"log-event.action.shutdown"});
  EXPECT_TRUE(m_Capture.Contains("Dashboard action: Shut down"));
}

TEST_F(WebApplicationTest, HelpersHearOfManualActions) {
  std::vector<std::string> heard;
  // The actor runs on another thread, so the list is guarded by a mutex.
  std::mutex lock;
  m_Actors.RegisterActor(TActorNames::ManualAction,
                         [&](const std::string& payload, TActorContext&) {
                           std::lock_guard guard(lock);
                           heard.push_back(payload);
                         });
  StartApp();
  TTestClient client = Client();
  client.Post("/nodrix/switchAction.do", "switch=reboot10min", kFormType);
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard guard(lock);
    return !heard.empty();
  }));
  std::lock_guard guard(lock);
  // The helper receives the action as JSON with the button's id.
  EXPECT_EQ(heard, std::vector<std::string>{R"({"action":"reboot10min"})"});
}

TEST_F(WebApplicationTest, DelayedActionCountsDownUntilCancelled) {
  StartApp();
  TTestClient client = Client();
  EXPECT_EQ(client.Post("/nodrix/switchAction.do", "switch=reboot10min", kFormType).m_Body,
            R"({"switchActive":true,"remaining":3600,"actionActive":"reboot"})");
  TJSONObjectPtr data = PageData(client.Get("/nodrix/resources.js.do?p=dashboard").m_Body);
  EXPECT_TRUE(data->GetValueBoolean("switchActive"));
  // The request is on record with the time it is due (the delay is an hour here), written as
  // the reader's language writes times.
  EXPECT_EQ(Events(), std::vector<std::string>{"log-event.delayed.reboot"});
  const struct {
    const char* m_Language;
    const char* m_Text;
  } texts[] = {{"en", "Reboot in 10 min requested, due at 11:00 AM"},
               {"es", "Reinicio en 10 min solicitado, previsto para 11:00"}};
  for (const auto& t : texts) {
    TJSONObjectPtr log = TJSONObject::Parse(
        client
            .Post("/nodrix/getLogPage.do", "page=0", kFormType, {{"Accept-Language", t.m_Language}})
            .m_Body);
    EXPECT_EQ(log->GetValue("l")->GetArrayItem(0).GetValueString("de"), t.m_Text);
    EXPECT_EQ(log->GetValue("l")->GetArrayItem(0).GetValueString("co"), "n");
  }
  // The cancel comes a minute later, while the countdown is still running.
  m_Clock.AdvanceSeconds(60);
  EXPECT_EQ(client.Post("/nodrix/cancelSwitchAction.do", "", kFormType).m_Body, R"({"ok":true})");
  // A second cancel also answers ok but adds no second cancel event.
  EXPECT_EQ(client.Post("/nodrix/cancelSwitchAction.do", "", kFormType).m_Body, R"({"ok":true})")
      << "a second cancel";
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"log-event.delayed.reboot", "log-event.cancel.reboot"}));
  // A cancelled delayed action never powers anything.
  EXPECT_TRUE(m_Power.Kinds().empty());
}

TEST_F(WebApplicationTest, BadSwitchActionsAreRefused) {
  StartApp();
  TTestClient client = Client();
  for (const char* body :
       {"switch=hibernate", "switch=", "", "switch=SHUTDOWN", "other=shutdown"}) {
    EXPECT_EQ(client.Post("/nodrix/switchAction.do", body, kFormType).m_Status, 400) << body;
  }
  EXPECT_EQ(client.Get("/nodrix/switchAction.do?switch=shutdown").m_Status, 405)
      << "power actions only by POST";
  // A body of 5 MiB is refused as soon as its length is announced. (Sent
  // whole without "Expect: 100-continue", the server's early answer and its
  // close can race the client's sending, which then sees a reset.)
  const std::string huge =
      "POST /nodrix/switchAction.do HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: " +
      std::to_string(5 << 20) + "\r\n\r\nswitch=";
  EXPECT_EQ(RawStatus(SendRaw(m_App->ServedPort(), huge)), 413);
  m_App.reset();  // waits for the actions' tasks
  // After the tasks have finished, none of the refused requests powered anything or logged an
  // event.
  EXPECT_TRUE(m_Power.Kinds().empty());
  EXPECT_TRUE(Events().empty());
}

TEST_F(WebApplicationTest, OfflinePageByAction) {
  StartApp();
  TTestClient client = Client();
  // Each act value chooses its own reason and action texts; reboot and sleep wait for the
  // computer, shut down is done.
  const std::string reboot = client.Get("/nodrix/offline.do?act=reboot").m_Body;
  EXPECT_THAT(reboot, HasSubstr("waiting"));
  EXPECT_THAT(reboot,
              HasSubstr("reason=Reboot in progress|a-computer-with is now being restarted..."));
  EXPECT_THAT(reboot,
              HasSubstr("action=You may wait here|until the computer has restarted and Nodrix is "
                        "back."));
  const std::string sleep = client.Get("/nodrix/offline.do?act=sleep").m_Body;
  EXPECT_THAT(sleep, HasSubstr("reason=Sleeping|a-computer-with has been put to sleep."));
  const std::string shutdown = client.Get("/nodrix/offline.do?act=shutdown").m_Body;
  EXPECT_THAT(shutdown, HasSubstr("done"));
  EXPECT_THAT(shutdown, HasSubstr("action=End of the line!|Nodrix is no longer running"));
  // An unknown act gets neither the waiting nor the done state.
  const std::string other = client.Get("/nodrix/offline.do?act=dance").m_Body;
  EXPECT_THAT(other, Not(HasSubstr("waiting")));
  EXPECT_THAT(other, Not(HasSubstr("done")));
}

TEST_F(WebApplicationTest, CheckOnlineAnswersPostsOnly) {
  // With a password set, log-in is required.
  SetPassword("admin", "pw");
  StartApp();
  TTestClient client = Client();
  EXPECT_EQ(client.Post("/nodrix/checkOnline.do", "", kFormType).m_Body, R"({"online":true})")
      << "no log-in needed";
  // A GET of the same page is redirected to the log-in page instead of being answered.
  EXPECT_EQ(client.Get("/nodrix/checkOnline.do").Header("Location"), "login.do");
}

TEST_F(WebApplicationTest, CancelHaltIsAcceptedWhetherPausedOrNot) {
  StartApp();
  TTestClient client = Client();
  TTestReply reply = client.Post("/nodrix/cancelHalt.do", "", kFormType);
  // 202 is given even though no pause is running, and no event is written.
  EXPECT_EQ(reply.m_Status, 202);
  EXPECT_TRUE(Events().empty()) << "no pause, so no \"Pause cancelled\"";
}

TEST_F(WebApplicationTest, LateCancelOfAHelperIsLogged) {
  StartApp();
  // A helper's cancel while no switch is counting is only logged as too late.
  m_Actors.Send(TActorNames::SwitchUserCancel, std::string(R"({"uid":"ana"})"));
  EXPECT_TRUE(
      Eventually([&] { return m_Capture.Contains("Switch could not be cancelled, too late."); }));
  EXPECT_TRUE(Events().empty());
}

TEST_F(WebApplicationTest, AHelpersCancelStopsTheCountingSwitch) {
  m_Settings.Set(&TSettingsValues::m_AllowUserCancelShutdown, true);
  // The countdown is shortened to 30 seconds, and cancelling by users is allowed.
  m_Engine.SetCountdownForTesting(30s);
  auto programmed = std::make_unique<TProgrammedSwitch>();
  programmed->SetName("Night");
  programmed->SetAction(TSwitchActionType::actionShutdown);
  m_Engine.SaveSwitch(std::move(programmed));
  const int64_t id = m_Engine.GetSwitchByName("Night")->GetId();
  StartApp();
  // The evaluation blocks while it counts down, so it runs on its own thread, and the cancel is
  // sent once the countdown has been announced.
  std::thread counting([&] { m_Engine.EvaluateSwitchForTesting(id); });
  ASSERT_TRUE(Eventually([&] { return m_Announced > 0; }));
  m_Actors.Send(TActorNames::SwitchUserCancel, std::string(R"({"uid":"ana"})"));
  // Joining proves the countdown ended early, before its 30 seconds ran out.
  counting.join();
  // The handler logs after the engine has let go of the switch.
  EXPECT_TRUE(
      Eventually([&] { return m_Capture.Contains("Switch cancelled by user request: Night"); }));
  EXPECT_TRUE(m_Power.Kinds().empty());
  const TEventLogEntry* cancel = nullptr;
  for (int i = 0; i < m_EventLog.Count(); ++i) {
    if (m_EventLog.Items(i).MessageId() == "log-event.user.cancel.switch") {
      cancel = &m_EventLog.Items(i);
    }
  }
  ASSERT_NE(cancel, nullptr);
  // The cancel event names the switch first and the helper's user id second.
  EXPECT_EQ(cancel->Param(0), "Night");
  EXPECT_EQ(cancel->Param(1), "ana");
}

TEST_F(WebApplicationTest, ActorsOutliveTheApplication) {
  StartApp();
  m_App->Stop();
  m_App.reset();
  // A helper's message after the service stopped its web side is dropped:
  // the actor is gone, and the stopped helpers' link takes unknown names.
  TScopedCapture actors(*TLogger::GetLogger("actors", true));
  m_Actors.Send(TActorNames::SwitchUserCancel, std::string(R"({"uid":"ana"})"));
  ASSERT_TRUE(Eventually([&] {
    return actors.Contains("Remote link shut down, dropped message for 'svc.switch.user.cancel'");
  }));
  // The same actor names are bound again by the new application.
  StartApp();  // a second start binds the same actors again
  m_Actors.Send(TActorNames::SwitchUserCancel, std::string(R"({"uid":"ana"})"));
  EXPECT_TRUE(
      Eventually([&] { return m_Capture.Contains("Switch could not be cancelled, too late."); }));
  const auto messages = m_Capture.Handler().Messages();
  // Exactly one "too late" line: the message sent while the web side was stopped was not handled
  // later by the new bindings.
  EXPECT_EQ(
      std::count(messages.begin(), messages.end(), "Switch could not be cancelled, too late."), 1);
}

TEST_F(WebApplicationTest, StopDropsAPendingDelayedAction) {
  StartApp();
  Client().Post("/nodrix/switchAction.do", "switch=shutdown10min", kFormType);
  m_App->Stop();
  // Stop ends the pending delayed shutdown without writing a cancel event.
  EXPECT_EQ(Events(), std::vector<std::string>{"log-event.delayed.shutdown"})
      << "the request, and no cancel event for a stop";
  m_App.reset();
  // Even after the tasks have finished, the dropped action never powers off.
  EXPECT_TRUE(m_Power.Kinds().empty());
}

TEST_F(WebApplicationTest, DashboardDuringThePauseAfterAnActivation) {
  auto programmed = std::make_unique<TProgrammedSwitch>();
  programmed->SetName("Night");
  programmed->SetAction(TSwitchActionType::actionReboot);
  m_Engine.SaveSwitch(std::move(programmed));
  // An activation before the start leaves the engine in its pause after the reboot.
  m_Engine.EvaluateSwitchForTesting(m_Engine.GetSwitchByName("Night")->GetId());
  ASSERT_EQ(m_Power.Kinds(), std::vector<TPowerKind>{TPowerKind::pkRestart});
  StartApp();
  TTestClient client = Client();
  // 10:00 plus the 600-second pause, in the United States' notation.
  EXPECT_THAT(client.Get("/nodrix/dashboard.do").m_Body,
              HasSubstr("paused: Switches will be ignored until 10:10 AM as a safety measure."));
  EXPECT_EQ(client.Post("/nodrix/cancelHalt.do", "", kFormType).m_Status, 202);
  // Cancelling the halt ends the pause, logs it, and removes the line from the dashboard.
  EXPECT_THAT(Events(), ::testing::Contains("log-event.halt.cancel"));
  EXPECT_THAT(client.Get("/nodrix/dashboard.do").m_Body, Not(HasSubstr("paused:")));
}

TEST_F(WebApplicationTest, DeleteSwitchesByIdOrAll) {
  std::vector<int64_t> ids;
  for (const char* name : {"One", "Two", "Three", "Four"}) {
    auto programmed = std::make_unique<TProgrammedSwitch>();
    programmed->SetName(name);
    m_Engine.SaveSwitch(std::move(programmed));
    ids.push_back(m_Engine.GetSwitchByName(name)->GetId());
  }
  StartApp();
  TTestClient client = Client();
  // The list mixes the first id, a non-number, an empty entry, an unknown id and the third id with
  // a leading space.
  const std::string form =
      "switches=" + std::to_string(ids[0]) + ",x,,99999, " + std::to_string(ids[2]);
  TTestReply reply = client.Post("/nodrix/deleteSwitch.do", form, kFormType);
  ASSERT_EQ(reply.m_Status, 200) << reply.m_Body;
  const TJSONObjectPtr left = TJSONObject::Parse(reply.m_Body);
  const TJSONObject& list = *left->GetValue("switches");
  // The first and third switches are deleted, the space-padded id included; the rest are skipped
  // without failing the request.
  ASSERT_EQ(list.Count(), 2) << "unknown and malformed ids are skipped";
  EXPECT_EQ(list.GetArrayItem(0).GetValueString("n"), "Two");
  EXPECT_EQ(list.GetArrayItem(1).GetValueString("n"), "Four");
  EXPECT_EQ(m_Engine.GetSwitchCount(), 2);
  // One delete event is written per deleted switch.
  EXPECT_THAT(Events(), ::testing::UnorderedElementsAre("log-event.delete.switch",
                                                        "log-event.delete.switch"));

  // clear-all empties the list and writes its own event.
  EXPECT_EQ(client.Post("/nodrix/deleteSwitch.do", "clear-all=true", kFormType).m_Body,
            R"({"switches":[]})");
  EXPECT_EQ(m_Engine.GetSwitchCount(), 0);
  EXPECT_THAT(Events(), ::testing::Contains("log-event.clear.switches"));
  // Clearing by GET is refused, like every change of the switch list.
  EXPECT_EQ(client.Get("/nodrix/deleteSwitch.do?clear-all=true").m_Status, 405);
}

TEST_F(WebApplicationTest, DeletingTheLastSwitchEndsThePause) {
  auto programmed = std::make_unique<TProgrammedSwitch>();
  programmed->SetName("Night");
  programmed->SetAction(TSwitchActionType::actionReboot);
  m_Engine.SaveSwitch(std::move(programmed));
  const int64_t id = m_Engine.GetSwitchByName("Night")->GetId();
  m_Engine.EvaluateSwitchForTesting(id);
  ASSERT_TRUE(m_Engine.IsGracePeriod());
  StartApp();
  // Deleting the only switch also ends the pause its activation started.
  Client().Post("/nodrix/deleteSwitch.do", "switches=" + std::to_string(id), kFormType);
  EXPECT_FALSE(m_Engine.IsGracePeriod());
}

TEST_F(WebApplicationTest, AvatarWhenEnabled) {
  m_Settings.Update([](TSettingsValues& values) {
    values.m_AvatarEnabled = true;
    // Spaces around the address and mixed case are normalised before hashing.
    values.m_AvatarEmail = "  MyEmailAddress@example.com ";
  });
  StartApp();
  TTestClient client = Client();
  // The address of the trimmed, lower-cased e-mail, over https: the digest stays off the wire.
  EXPECT_THAT(client.Get("/nodrix/dashboard.do").m_Body,
              HasSubstr("avatar=https://www.gravatar.com/avatar/"
                        "0bc83cb571cd1c50ba6f3e8a78ef1346.jpg?s=72&amp;d=mm"));
  // With the random option, the avatar uses a generated value in place of the address.
  m_Settings.Set(&TSettingsValues::m_AvatarRandom, true);
  const std::string random = client.Get("/nodrix/dashboard.do").m_Body;
  EXPECT_THAT(random, HasSubstr("?s=72&amp;d=identicon"));
  const std::string value = m_Config.GetValueString("avatar.random.value");
  EXPECT_EQ(value.size(), 32u);
  // The random value is made once: a second request gives the same page, and the value is also
  // saved to the file.
  EXPECT_EQ(client.Get("/nodrix/dashboard.do").m_Body, random) << "made once";
  TConfigurationFile saved(m_Files);
  ASSERT_TRUE(saved.LoadFromFile(m_Dir.File("nodrix.cfg")));
  EXPECT_EQ(saved.GetValueString("avatar.random.value"), value);
}

}  // namespace
