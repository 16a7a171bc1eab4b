// The event-log page over HTTP: the list, newest first, its pages and lines
// per page, clearing, and the time stamps.
#include "webapp/LogActions.h"

#include <gmock/gmock.h>

#include "foundation/i18n/LanguageTimeSettings.h"
#include "webapp/PagePreparation.h"
#include "webapp/WebAppTestSupport.h"

namespace {

using ::testing::HasSubstr;

// Entries are logged before StartApp. Page posts a form to getLogPage.do and parses the JSON
// answer; a status other than 200 fails the test, but the body is still parsed.
class LogActionsTest : public WebAppTest {
 protected:
  // n entries "log-event.halt.cancel", one a minute before 10:00.
  void AddEntries(int n) {
    // The loop does not move the clock, so the entries differ only in their order; the paging
    // cases rely on the count alone.
    for (int i = 0; i < n; ++i) {
      m_EventLog.Log(m_EventLog.New("log-event.halt.cancel", TLogCategory::lcApp,
                                    TLogSeverityLevel::slNormal));
    }
  }

  TJSONObjectPtr Page(TTestClient& client, const std::string& form,
                      const THttpHeaderList& headers = {}) {
    TTestReply reply = client.Post("/nodrix/getLogPage.do", form, kFormType, headers);
    EXPECT_EQ(reply.m_Status, 200) << reply.m_Body;
    return TJSONObject::Parse(reply.m_Body);
  }
};

// Each entry is stamped one minute after the one before, at 10:01, 10:02 and 10:03. The list is
// newest first, so item 0 is the reboot error at 10:03 and item 2 is the start warning at 10:01.
TEST_F(LogActionsTest, NewestFirstWithSeverityAndText) {
  const struct {
    const char* id;
    TLogSeverityLevel severity;
  } entries[] = {{"log-event.started", TLogSeverityLevel::slWarning},
                 {"log-event.user.cancel.switch", TLogSeverityLevel::slNormal},
                 {"log-event.switch.action.reboot", TLogSeverityLevel::slError}};
  for (const auto& entry : entries) {
    m_Clock.AdvanceSeconds(60);
    TEventLogEntryPtr logged = m_EventLog.New(entry.id, TLogCategory::lcApp, entry.severity);
    // Both parameters go into every entry, and each text uses only those its id needs: the reboot
    // text shows the switch name alone, the cancel text shows both.
    logged->AddParam("<b>Night</b>").AddParam("ana");
    m_EventLog.Log(std::move(logged));
  }
  StartApp();
  TTestClient client = Client();
  TJSONObjectPtr list = Page(client, "page=0");
  EXPECT_EQ(list->GetValueNumber("n"), 3);
  EXPECT_EQ(list->GetValueNumber("p"), 0);
  EXPECT_EQ(list->GetValueNumber("nl"), 10);
  const TJSONObject& lines = *list->GetValue("l");
  ASSERT_EQ(lines.Count(), 3);
  EXPECT_EQ(lines.GetArrayItem(0).GetValueString("de"),
            "Computer restarted due to switch <b>Night</b>")
      << "raw text: the page inserts it as text";
  // "co" is the severity as one letter: e for slError, n for slNormal, w for slWarning.
  EXPECT_EQ(lines.GetArrayItem(0).GetValueString("co"), "e");
  EXPECT_EQ(lines.GetArrayItem(0).GetValueString("ts"), "(Today) 10:03 AM");
  EXPECT_EQ(lines.GetArrayItem(1).GetValueString("de"),
            "Switch \"<b>Night</b>\" was cancelled by ana");
  EXPECT_EQ(lines.GetArrayItem(1).GetValueString("co"), "n");
  EXPECT_EQ(lines.GetArrayItem(2).GetValueString("co"), "w");

  // The language follows the Accept-Language header; the Spanish notation uses a 24-hour clock
  // without AM or PM.
  TJSONObjectPtr spanish = Page(client, "page=0", {{"Accept-Language", "es"}});
  EXPECT_EQ(spanish->GetValue("l")->GetArrayItem(2).GetValueString("de"),
            "Nodrix ha sido iniciado");
  EXPECT_EQ(spanish->GetValue("l")->GetArrayItem(2).GetValueString("ts"), "(Hoy) 10:01")
      << "the Spanish clock";
}

// With 12 entries and 10 lines per page, page 0 holds 10, page 1 the last 2 and page 2 none. A
// page that is not a whole number, or is negative, reads as 0. nl=3 is clamped up to 5, and
// "nl=abc" then reads the remembered 5, so page 2 holds entries 11 and 12. nl=500 clamps to 99,
// which the last case reads back.
TEST_F(LogActionsTest, PagesAndLinesPerPage) {
  AddEntries(12);
  StartApp();
  TTestClient client = Client();
  const struct {
    const char* form;
    int64_t page;
    int64_t lines;
    int count;
  } cases[] = {
      {"page=0", 0, 10, 10},
      {"page=1", 1, 10, 2},
      {"page=2", 2, 10, 0},
      {"page=x", 0, 10, 10},
      {"page=-4", 0, 10, 10},
      {"page=0&nl=3", 0, 5, 5},
      {"page=2&nl=abc", 2, 5, 2},
      {"page=0&nl=500", 0, 99, 12},
      {"page=9999999999999", 9999999999999, 99, 0},
  };
  for (const auto& c : cases) {
    TJSONObjectPtr list = Page(client, c.form);
    EXPECT_EQ(list->GetValueNumber("p"), c.page) << c.form;
    EXPECT_EQ(list->GetValueNumber("nl"), c.lines) << c.form;
    EXPECT_EQ(list->GetValue("l")->Count(), c.count) << c.form;
    // "n" is always the whole count, whatever page or page size is asked for.
    EXPECT_EQ(list->GetValueNumber("n"), 12) << c.form;
  }
  // The remembered size is written to nodrix.cfg; the last whole number sent was 500, kept as 99.
  TConfigurationFile saved(m_Files);
  ASSERT_TRUE(saved.LoadFromFile(m_Dir.File("nodrix.cfg")));
  EXPECT_EQ(saved.GetValueInt64(TLogActions::kLinesPerPageKey), 99) << "the last choice is kept";
}

// clearLog accepts only POST, so GET gets 405. The POST answers the new first page under "list",
// at the default 10 lines per page, and leaves the event log empty.
TEST_F(LogActionsTest, ClearLogAnswersTheEmptyFirstPage) {
  AddEntries(3);
  StartApp();
  TTestClient client = Client();
  EXPECT_EQ(client.Get("/nodrix/clearLog.do").m_Status, 405) << "clearing only by POST";
  TTestReply reply = client.Post("/nodrix/clearLog.do", "", kFormType);
  EXPECT_EQ(reply.m_Body, R"({"list":{"n":0,"p":0,"nl":10,"l":[]}})");
  EXPECT_EQ(m_EventLog.Count(), 0);
}

TEST_F(LogActionsTest, PageAndScriptData) {
  AddEntries(2);
  StartApp();
  TTestClient client = Client();
  // log.do forwards to the page with its help path; resources.js.do?p=log carries the labels, the
  // page name and the first page of the list.
  EXPECT_THAT(client.Get("/nodrix/log.do").m_Body, HasSubstr("help=/help/User Interface/Log.htm"));
  const std::string script = client.Get("/nodrix/resources.js.do?p=log").m_Body;
  EXPECT_THAT(script, HasSubstr(R"("lbl_prev":"Previous")"));
  EXPECT_THAT(script, HasSubstr(R"("page":"log")"));
  EXPECT_THAT(script, HasSubstr(R"("list":{"n":2,"p":0,"nl":10,"l":[)"));
}

// TLogActions is built without a server, with a null writeDueEvents. TDateTime counts days, so now
// - 1 is the same time one day earlier and now - 2 two days earlier. Language 1 gives English
// texts, language 2 Spanish ones.
TEST_F(LogActionsTest, TimeStampTexts) {
  TPagePreparation pages("1", "pc", TPowerMode::pmSystem, TResourceManager::Instance());
  const TLanguageTimeSettings notations(TResourceManager::Instance());
  TLogActions log(m_EventLog, m_Config, m_Dir.File("nodrix.cfg"), TResourceManager::Instance(),
                  notations, pages, nullptr, m_Clock);
  const TDateTime now = m_Clock.Now();
  // 0 stands for no time stamp. Anything older than yesterday shows date and time, with day and
  // month in the order of the language.
  EXPECT_EQ(log.TimeStampText(0, 1), "-");
  EXPECT_EQ(log.TimeStampText(now, 1), "(Today) 10:00 AM");
  EXPECT_EQ(log.TimeStampText(now - 1, 1), "(Yesterday) 10:00 AM");
  EXPECT_EQ(log.TimeStampText(now - 1, 2), "(Ayer) 10:00");
  EXPECT_EQ(log.TimeStampText(now - 2, 1), "12/11/2026 10:00 AM");
  EXPECT_EQ(log.TimeStampText(now - 2, 2), "11/12/2026 10:00");
}

}  // namespace
