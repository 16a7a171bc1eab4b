// The language of the pages: the choice on the settings page, in force at
// once; the help in the request's language; dates and times written as
// readers of that language expect them.
#include <gmock/gmock.h>

#include "switch/ProgrammedSwitch.h"
#include "switch/SwitchConditions.h"
#include "switch/SwitchPeriod.h"
#include "webapp/LanguageChoice.h"
#include "webapp/WebAppTestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Browsers that prefer English or Spanish, each with a regional tag first and the bare language as
// a weaker fallback.
const THttpHeaderList kEnglishBrowser = {{"Accept-Language", "en-US,en;q=0.9"}};
const THttpHeaderList kSpanishBrowser = {{"Accept-Language", "es-ES,es;q=0.9"}};

class PageLanguageTest : public WebAppTest {
 protected:
  // The language a browser's page is in now: its "Previous" label.
  std::string PageLanguage(const THttpHeaderList& browser) {
    TTestClient client = Client();
    // The log page's resources script carries the page labels; "lbl_prev" is read as a sample of
    // the language they are in.
    const std::string script = client.Get("/nodrix/resources.js.do?p=log", browser).m_Body;
    const std::string previous = PageLabels(script)->GetValueString("lbl_prev");
    // Any label other than the English or Spanish one is returned unchanged, so a failed
    // expectation shows the label itself.
    return previous == "Previous" ? "en" : previous == "Anterior" ? "es" : previous;
  }

  // Posts the settings form with a fixed defaultSwitch and the given language choice; the JSON
  // reply is "{}" when the choice is accepted.
  TJSONObjectPtr SaveLanguage(const std::string& choice, const THttpHeaderList& browser) {
    TTestClient client = Client();
    TTestReply reply = client.Post("/nodrix/saveSettings.do",
                                   "defaultSwitch=shutdown&language=" + choice, kFormType, browser);
    EXPECT_EQ(reply.m_Status, 200) << reply.m_Body;
    return TJSONObject::Parse(reply.m_Body);
  }

  int64_t StoredChoice() {
    // Reads nodrix.cfg from disk again, so the test checks what was written to the file. It
    // returns -1 when the key is absent.
    TConfigurationFile saved(m_Files);
    EXPECT_TRUE(saved.LoadFromFile(m_Dir.File("nodrix.cfg")));
    return saved.GetValueInt64(TLanguageChoice::kConfigKey, -1);
  }

  int SettingsDataLanguage() {
    TTestClient client = Client();
    // The settings page data gives the choice as a JSON number; the cast lets it be compared with
    // the TLanguageChoice constants.
    return static_cast<int>(PageData(client.Get("/nodrix/resources.js.do?p=settings").m_Body)
                                ->GetValueNumber("language"));
  }

  // A switch with a date range and a time of day, for the dashboard's list.
  void AddDatedSwitch() {
    auto programmed = std::make_unique<TProgrammedSwitch>();
    programmed->SetName("New year");
    programmed->SetPaused(true);
    // A date period from 24 to 31 December 2026 and a 22:30 time condition. The date test expects
    // these as "12/24/2026" and "At 10:30 PM" for English.
    auto period = std::make_unique<TSwitchPeriod>();
    period->SetStartDate(EncodeDate(2026, 12, 24));
    period->SetEndDate(EncodeDate(2026, 12, 31));
    period->SetPeriod(TSwitchPeriodType::spDatePeriod);
    programmed->SetPeriod(std::move(period));
    auto time = std::make_unique<TSwitchConditionTime>();
    time->SetHour(THour(22, 30, 0));
    programmed->SetCondition(std::move(time));
    m_Engine.SaveSwitch(std::move(programmed));
  }
};

TEST_F(PageLanguageTest, TheLanguageChoiceIsSavedAndInForceAtOnce) {
  StartApp();
  EXPECT_EQ(SettingsDataLanguage(), TLanguageChoice::kBrowserLanguage);
  EXPECT_EQ(PageLanguage(kEnglishBrowser), "en");
  EXPECT_EQ(PageLanguage(kSpanishBrowser), "es");

  // By this table, choice 2 forces Spanish and 1 forces English for every browser. Choice 0 lets
  // each browser get its own language.
  const struct {
    const char* m_Choice;
    const THttpHeaderList& m_Saver;
    const char* m_English;  // what an English browser gets then
    const char* m_Spanish;  // and a Spanish one
    // Expected m_LanguageAuto after the save. With choice 0 it follows the saving browser: 2 for a
    // Spanish saver, 1 for an English one.
    int m_MailLanguage;
  } cases[] = {
      {"2", kEnglishBrowser, "es", "es", 2},
      {"1", kSpanishBrowser, "en", "en", 1},
      // Each browser its own; the e-mails take the saver's.
      {"0", kSpanishBrowser, "en", "es", 2},
      {"0", kEnglishBrowser, "en", "es", 1},
  };
  // The cases run in order on one app, so each save replaces the previous case's choice.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("language ") + c.m_Choice);
    EXPECT_EQ(SaveLanguage(c.m_Choice, c.m_Saver)->Serialize(), "{}");
    EXPECT_EQ(StoredChoice(), std::stoi(c.m_Choice));
    EXPECT_EQ(SettingsDataLanguage(), std::stoi(c.m_Choice));
    EXPECT_EQ(PageLanguage(kEnglishBrowser), c.m_English);
    EXPECT_EQ(PageLanguage(kSpanishBrowser), c.m_Spanish);
    EXPECT_EQ(m_Settings.Get(&TSettingsValues::m_LanguageAuto), c.m_MailLanguage);
  }
}

TEST_F(PageLanguageTest, OnlyOfferedLanguagesAreSaved) {
  StartApp();
  ASSERT_EQ(SaveLanguage("2", kEnglishBrowser)->Serialize(), "{}");
  // Out of range ("3", "-1"), not a number ("es"), empty, and not whole ("1.5").
  for (const char* choice : {"3", "-1", "es", "", "1.5"}) {
    TJSONObjectPtr answer = SaveLanguage(choice, kEnglishBrowser);
    EXPECT_FALSE(answer->GetValueBoolean("ok", true)) << choice;
    EXPECT_EQ(answer->GetValueString("fail", ""), "language") << choice;
    // The message is Spanish because the first save set the pages to Spanish (choice 2).
    EXPECT_EQ(answer->GetValueString("msg", ""), "Elige uno de los idiomas que se ofrecen.")
        << "in the language of the pages";
  }
  EXPECT_EQ(StoredChoice(), 2);
  EXPECT_EQ(PageLanguage(kEnglishBrowser), "es");

  // An older page's form, without the field, keeps the choice.
  TTestClient client = Client();
  // A form without a language field and without an Accept-Language header.
  ASSERT_EQ(client.Post("/nodrix/saveSettings.do", "defaultSwitch=reboot", kFormType).m_Status,
            200);
  EXPECT_EQ(m_Settings.Get(&TSettingsValues::m_DefaultSwitchButton), "reboot");
  EXPECT_EQ(StoredChoice(), 2);
  EXPECT_EQ(PageLanguage(kEnglishBrowser), "es");
}

TEST_F(PageLanguageTest, TheStoredChoiceHoldsFromTheStart) {
  const struct {
    int64_t m_Stored;
    const char* m_English;
    int m_Shown;
  } cases[] = {{2, "es", 2}, {1, "en", 1}, {0, "en", 0}, {-1, "en", 0}, {7, "en", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_Stored);
    m_Config.SetValueInt64(TLanguageChoice::kConfigKey, c.m_Stored);
    StartApp();
    EXPECT_EQ(PageLanguage(kEnglishBrowser), c.m_English);
    EXPECT_EQ(SettingsDataLanguage(), c.m_Shown);
    // Stopping and dropping the app makes the next StartApp read the configuration afresh.
    m_App->Stop();
    m_App.reset();
  }
  // Written by hand as text: the pages still show, in each browser's language.
  m_Config.SetValueString(TLanguageChoice::kConfigKey, "Spanish");
  StartApp();
  EXPECT_EQ(PageLanguage(kSpanishBrowser), "es");
  EXPECT_EQ(PageLanguage(kEnglishBrowser), "en");
}

TEST_F(PageLanguageTest, HelpLinksLeadToTheHelpInThePagesLanguage) {
  StartApp();
  TTestClient client = Client();
  const struct {
    const char* m_Page;
    const THttpHeaderList& m_Browser;
    const char* m_Help;
  } cases[] = {
      {"dashboard.do", kEnglishBrowser, "help=/help/User Interface/Dashboard.htm"},
      {"dashboard.do", kSpanishBrowser, "help=/help/es/User Interface/Dashboard.htm"},
      {"settings.do", kSpanishBrowser, "help=/help/es/User Interface/Settings.htm"},
      {"log.do", kSpanishBrowser, "help=/help/es/User Interface/Log.htm"},
      {"new.do", kSpanishBrowser, "help=/help/es/User Interface/Switches.htm"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(client.Get(std::string("/nodrix/") + c.m_Page, c.m_Browser).m_Body,
                HasSubstr(c.m_Help))
        << c.m_Page;
  }
  // The pages' language, not the browser's.
  ASSERT_EQ(SaveLanguage("2", kEnglishBrowser)->Serialize(), "{}");
  // With choice 2 saved, an English browser also gets the Spanish help path.
  EXPECT_THAT(client.Get("/nodrix/dashboard.do", kEnglishBrowser).m_Body,
              HasSubstr("help=/help/es/User Interface/Dashboard.htm"));
}

TEST_F(PageLanguageTest, PagesWriteDatesAndTimesInTheirLanguage) {
  AddDatedSwitch();
  // An entry two days old shows its date.
  m_EventLog.Log(
      m_EventLog.New("log-event.halt.cancel", TLogCategory::lcApp, TLogSeverityLevel::slNormal));
  m_Clock.AdvanceSeconds(2 * 86'400);
  StartApp();
  TTestClient client = Client();
  const struct {
    const THttpHeaderList& m_Browser;
    const char* m_Period;
    const char* m_Condition;
    const char* m_LogTime;
  } cases[] = {
      {kEnglishBrowser, "From 12/24/2026 til 12/31/2026", "At 10:30 PM", "12/13/2026 10:00 AM"},
      {kSpanishBrowser, "Desde 24/12/2026 hasta 31/12/2026", "A las 22:30", "13/12/2026 10:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_Period);
    TJSONObjectPtr dashboard =
        PageData(client.Get("/nodrix/resources.js.do?p=dashboard", c.m_Browser).m_Body);
    // The dashboard lists the single switch first; "t" holds its period text and "c" its condition
    // text.
    const TJSONObject& listed = dashboard->GetValue("switches")->GetArrayItem(0);
    EXPECT_EQ(listed.GetValueString("t"), c.m_Period);
    EXPECT_EQ(listed.GetValueString("c"), c.m_Condition);
    // The log page data nests the entries under "list"."l"; the first entry's "ts" is its time
    // stamp.
    TJSONObjectPtr log = PageData(client.Get("/nodrix/resources.js.do?p=log", c.m_Browser).m_Body);
    EXPECT_EQ(log->GetValue("list")->GetValue("l")->GetArrayItem(0).GetValueString("ts"),
              c.m_LogTime);
  }
}

TEST_F(PageLanguageTest, ThePauseEndsAtATimeInThePagesLanguage) {
  auto fired = std::make_unique<TProgrammedSwitch>();
  fired->SetName("Fired");
  fired->SetAction(TSwitchActionType::actionShutdown);
  m_Engine.SaveSwitch(std::move(fired));
  // Evaluating the shutdown switch directly makes the engine enter its grace period before the app
  // starts. The dashboard then announces when the pause ends.
  m_Engine.EvaluateSwitchForTesting(m_Engine.GetSwitchByName("Fired")->GetId());
  ASSERT_TRUE(m_Engine.IsGracePeriod());
  StartApp();
  TTestClient client = Client();
  EXPECT_THAT(client.Get("/nodrix/dashboard.do", kEnglishBrowser).m_Body,
              HasSubstr("paused: Switches will be ignored until 10:10 AM as a safety measure."));
  EXPECT_THAT(client.Get("/nodrix/dashboard.do", kSpanishBrowser).m_Body,
              HasSubstr("paused: Por seguridad, los interruptores se ignorar\u00e1n hasta las "
                        "10:10."));
}

}  // namespace
