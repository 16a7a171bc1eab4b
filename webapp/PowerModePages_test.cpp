// What the pages and the event log say of power actions in a dry run, where
// they are only recorded, and on a real system.
#include <gmock/gmock.h>

#include "tests/support/Eventually.h"
#include "webapp/WebAppTestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each test starts the application with a chosen power mode and signs in as "admin" with the
// password "pw".
class PowerModePagesTest : public WebAppTest {
 protected:
  // A logged-in browser of an application whose backend runs in mode.
  TTestClient StartIn(TPowerMode mode) {
    // The mode and the password are set before StartApp, so the application starts with them.
    m_Power.SetMode(mode);
    SetPassword("admin", "pw");
    StartApp();
    TTestClient client = Client();
    LogIn(client, "admin", "pw");
    return client;
  }
};

TEST_F(PowerModePagesTest, EveryPageAndItsDataTellTheMode) {
  // Both modes run in one test: the application is stopped and dropped at the end of each pass so
  // the next starts fresh.
  for (TPowerMode mode : {TPowerMode::pmDryRun, TPowerMode::pmSystem}) {
    const std::string name = PowerModeName(mode);
    m_Power.SetMode(mode);
    SetPassword("admin", "pw");
    StartApp();
    TTestClient client = Client();
    const bool dryRun = mode == TPowerMode::pmDryRun;
    // The log-in page before the log-in, the others after it.
    const std::string login = client.Get("/nodrix/login.do").m_Body;
    ASSERT_THAT(login, HasSubstr("page=login")) << name;
    // The band appears only in a dry run, on the log-in page too.
    EXPECT_EQ(login.find("dry-run band") != std::string::npos, dryRun) << name;
    LogIn(client, "admin", "pw");
    for (const char* page : {"dashboard.do", "new.do", "edit.do?id=1", "settings.do", "log.do",
                             "offline.do?act=shutdown"}) {
      const std::string body = client.Get(std::string("/nodrix/") + page).m_Body;
      ASSERT_THAT(body, HasSubstr("page=")) << page;
      EXPECT_EQ(body.find("dry-run band") != std::string::npos, dryRun) << name << " " << page;
    }
    for (const char* page : {"login", "offline", "dashboard", "edit", "settings", "log"}) {
      // The page data of each script resource names the mode as PowerModeName gives it.
      TTestReply reply = client.Get(std::string("/nodrix/resources.js.do?p=") + page);
      ASSERT_EQ(reply.m_Status, 200) << page;
      EXPECT_EQ(PageData(reply.m_Body)->GetValueString("powerMode"), name) << page;
    }
    m_App->Stop();
    m_App.reset();
  }
}

// The computer stays up in a dry run: the offline page says so and does not
// wait for it to come back.
TEST_F(PowerModePagesTest, TheOfflinePageOfADryRunSaysWhatHappened) {
  TTestClient client = StartIn(TPowerMode::pmDryRun);
  const struct {
    const char* m_Action;
    const char* m_Reason;
  } cases[] = {
      {"shutdown",
       "reason=Shutdown only logged|a-computer-with was not shut down: Nodrix runs as "
       "a dry run."},
      {"reboot",
       "reason=Restart only logged|a-computer-with was not restarted: Nodrix runs as a "
       "dry run."},
      {"sleep",
       "reason=Sleep only logged|a-computer-with was not put to sleep: Nodrix runs as a "
       "dry run."},
  };
  for (const auto& test : cases) {
    // In a dry run each action is "simulated", never "done", "waiting" or "none", and the page
    // names this computer.
    const std::string page =
        client.Get(std::string("/nodrix/offline.do?act=") + test.m_Action).m_Body;
    EXPECT_THAT(page, HasSubstr("simulated")) << test.m_Action;
    EXPECT_THAT(page, Not(HasSubstr("done"))) << test.m_Action;
    EXPECT_THAT(page, Not(HasSubstr("waiting"))) << test.m_Action;
    EXPECT_THAT(page, Not(HasSubstr("none"))) << test.m_Action;
    EXPECT_THAT(page, HasSubstr(test.m_Reason));
    EXPECT_THAT(page, HasSubstr("action=Nodrix is still running.|The action was written to "
                                "power-actions.log in the data folder."))
        << test.m_Action;
  }
  // The Accept-Language header alone selects the Spanish texts.
  const std::string spanish =
      client.Get("/nodrix/offline.do?act=reboot", {{"Accept-Language", "es-ES,es;q=0.9"}}).m_Body;
  EXPECT_THAT(spanish, HasSubstr("reason=Reinicio solo registrado|a-computer-with no se ha "
                                 "reiniciado: Nodrix funciona en modo de simulaci"));
  // An unknown action gives the "none" state instead of a simulated one.
  const std::string other = client.Get("/nodrix/offline.do?act=dance").m_Body;
  EXPECT_THAT(other, HasSubstr("none"));
  EXPECT_THAT(other, Not(HasSubstr("simulated")));
}

TEST_F(PowerModePagesTest, TheOfflinePageOfTheSystemWaitsOrSaysGoodbye) {
  TTestClient client = StartIn(TPowerMode::pmSystem);
  for (const char* action : {"shutdown", "reboot", "sleep"}) {
    const std::string page = client.Get(std::string("/nodrix/offline.do?act=") + action).m_Body;
    EXPECT_THAT(page, Not(HasSubstr("simulated"))) << action;
    EXPECT_THAT(page, Not(HasSubstr("none"))) << action;
    EXPECT_THAT(page, Not(HasSubstr("only logged"))) << action;
  }
  // With no act parameter at all the state is also "none".
  EXPECT_THAT(client.Get("/nodrix/offline.do").m_Body, HasSubstr("none"));
}

// The event log never says the computer went down when it did not; entries
// of the real thing keep their key.
TEST_F(PowerModePagesTest, TheEventOfAPowerButtonSaysWhenItWasADryRun) {
  const struct {
    TPowerMode m_Mode;
    const char* m_Event;
    const char* m_Text;
  } cases[] = {
      {TPowerMode::pmDryRun, "log-event.action.shutdown.dryrun",
       "The computer was shut down (dry run)"},
      {TPowerMode::pmSystem, "log-event.action.shutdown", "The computer was shut down"},
  };
  for (const auto& test : cases) {
    TTestClient client = StartIn(test.m_Mode);
    // Cleared after the log-in, so only the button's event is counted.
    m_EventLog.ClearLog();
    ASSERT_EQ(client.Post("/nodrix/switchAction.do", "switch=shutdown", kFormType).m_Status, 200);
    EXPECT_EQ(Events(), std::vector<std::string>{test.m_Event});
    TJSONObjectPtr list =
        TJSONObject::Parse(client.Post("/nodrix/getLogPage.do", "page=0", kFormType).m_Body);
    // "l" holds the page's entries and "de" each entry's text.
    ASSERT_TRUE(list && list->GetValue("l") && list->GetValue("l")->Count() == 1);
    EXPECT_EQ(list->GetValue("l")->GetArrayItem(0).GetValueString("de"), test.m_Text);
    // Waits until the backend has received the action before the application is dropped.
    ASSERT_TRUE(Eventually([&] { return !m_Power.Kinds().empty(); }));
    m_App.reset();  // waits for the action's task
  }
}

// Without the countdown a switch acts the moment it fires: the editor says so.
TEST_F(PowerModePagesTest, TheEditorWarnsWhileSwitchesActWithoutCountdown) {
  TTestClient client = StartIn(TPowerMode::pmDryRun);
  for (bool countdown : {false, true}) {
    // The setting changes while the application runs, and both editor pages show the change on the
    // next request.
    m_Settings.Set(&TSettingsValues::m_AllowUserCancelShutdown, countdown);
    for (const char* page : {"new.do", "edit.do?id=1"}) {
      const std::string body = client.Get(std::string("/nodrix/") + page).m_Body;
      // The new and edit addresses both show the editor page named "new".
      ASSERT_THAT(body, HasSubstr("page=new")) << page;
      EXPECT_EQ(body.find("no countdown") != std::string::npos, !countdown)
          << page << (countdown ? " with" : " without") << " the countdown";
    }
  }
}

}  // namespace
