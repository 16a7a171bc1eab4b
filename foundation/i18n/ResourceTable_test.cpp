/*
 * Tests the language table in two ways. The table built into the program is checked against
 * CheckResourceTable, against the ids the programs look up, and byte for byte against
 * resources.tsv on disk. ParseResourceTable, CheckResourceTable and PlaceholdersOf are then driven
 * with small inline tables whose expected messages fix the "<source>:<line>: <problem>" wording.
 */
#include "foundation/i18n/ResourceTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/runtime/TextCase.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Linear search for the first row whose id SameText accepts as equal to the given one; null when
// no row does.
const TResourceRow* FindRow(const TResourceTable& table, std::string_view id) {
  for (const TResourceRow& row : table.Rows) {
    if (SameText(row.Id, id)) {
      return &row;
    }
  }
  return nullptr;
}

// The ids the programs look up, by who uses them. A row missing here is a
// text some page, e-mail or window would fail to show.
const std::vector<std::string_view> kIdsInUse = {
    // language codes, names for the formatters, time stamps
    "code", "weekdays.long", "weekdays.short", "monthnames.long", "monthnames.short", "date.today",
    "date.yesterday", "time.settings",
    // event log
    "log-event.started", "log-event.action.shutdown", "log-event.action.reboot",
    "log-event.action.sleep", "log-event.cancel.shutdown", "log-event.cancel.reboot",
    "log-event.cancel.sleep", "log-event.switch.action.shutdown", "log-event.switch.action.reboot",
    "log-event.switch.action.sleep", "log-event.switch.action.none", "log-event.user.cancel.switch",
    "log-event.halt.cancel", "log-event.task.cancel", "log-event.save.switch",
    "log-event.delete.switch", "log-event.clear.switches", "log-event.settings.saved",
    "log-event.sync.peer.found", "log-event.sync.settings.from", "log-event.sync.switches.from",
    "log-event.twitter.notfound",
    // switch texts and notification e-mail
    "w.shut.down", "w.reboot", "w.sleep", "w.none", "res.time", "res.running", "res.notrunning",
    "res.idle", "res.idle.user", "res.ping", "res.tweet", "res.tweet.html", "res.battery",
    "w.always", "w.every.day", "w.and", "w.date.period", "w.mondays", "w.tuesdays", "w.wednesdays",
    "w.thurdays", "w.fridays", "w.saturdays", "w.sundays", "email.subject", "email.txt.1",
    "email.txt.2", "email.txt.3", "email.txt.4", "email.txt.5", "email.txt.6", "email.txt.7",
    "email.txt.8", "email.txt.10",
    // dashboard and offline page
    "w.prev", "w.next", "action.progress.shutdown", "action.progress.sleep",
    "action.progress.reboot", "action.progress.title.shutdown", "action.progress.title.sleep",
    "action.progress.title.reboot", "action.name.shutdown", "action.name.sleep",
    "action.name.reboot", "sw.paused", "dashboard.buttonname.shutdown",
    "dashboard.buttonname.reboot", "dashboard.buttonname.sleep",
    "dashboard.buttonname.shutdown10min", "dashboard.buttonname.reboot10min",
    "dashboard.buttonname.sleep10min", "w.logged.user.none", "w.logged.user.one",
    "w.logged.user.many", "w.action.reboot", "w.action.shutdown", "w.action.sleep", "w.halt.2",
    "w.offline.shut", "w.offline.shut.2", "w.offline.nowait", "w.offline.txt", "w.offline.reboot",
    "w.offline.reboot.2", "w.offline.wait", "w.offline.wait.2", "w.offline.sleep",
    "w.offline.sleep.2", "w.offline.wait.3",
    // switch editor
    "w.overview.main", "w.overview.date", "w.overview.date.always", "w.from.to",
    "w.overview.from.date", "w.overview.to.date", "w.mon", "w.tues", "w.wed", "w.thurs", "w.fri",
    "w.sat", "w.sun", "w.all.week", "w.all.work", "w.all.weekend", "w.all.day", "w.between.time",
    "w.before.time", "w.after.time", "w.precise.time", "w.overview.cond.none",
    "w.overview.cond.yes", "w.cond.running", "w.cond.not.running", "w.cond.tweet",
    "w.cond.idle.any", "w.cond.idle.user", "w.cond.ping", "w.cond.battery", "err.time",
    "err.timevoid", "err.datevoid", "err.periodvoid", "err.periodstartvoid", "err.periodendvoid",
    "err.periodwrong", "err.weekvoid", "err.namevoid", "err.namealredyused", "err.exevoid",
    "err.processisexe", "err.twittervoid", "err.tweetvoid", "err.twitterauthfail", "err.hostvoid",
    "err.hostresvoid", "err.idlevoid", "err.idleuservoid", "err.batteryvoid",
    "err.processiswhitelist", "w.edit.firesnow.shutdown", "w.edit.firesnow.reboot",
    "w.edit.firesnow.sleep", "w.edit.firesnow.hibernate", "w.edit.firesnow.soon",
    "w.edit.firesnow.pause", "w.edit.firesnow.save.shutdown", "w.edit.firesnow.save.reboot",
    "w.edit.firesnow.save.sleep", "w.edit.firesnow.save.hibernate", "w.edit.firesnow.now",
    "w.edit.firesnow.at", "w.edit.idle.unknown",
    // settings, log and peer pages
    "sync.first.enabled.msg", "sync.first.enabled.msg.sett", "sync.first.enabled.msg.sw",
    "test.email.subject", "test.email.line1", "test.email.line2", "test.email.line3",
    "testing.smtp.msg.ok", "testing.smtp.msg.error.connection", "testing.smtp.msg.error",
    "w.sync.status.synced", "w.sync.status.syncing", "w.sync.status.error", "log.outofsync",
    "log.synced", "twitter.access.connection.error", "twitter.access.authorization.error",
    // helper program and its countdown window
    "err.service.on", "err.service.off", "form.helper.balloon.title", "form.helper.balloon.text",
    "form.helper.menu.open", "form.helper.menu.about", "t.shutdown", "st.shutdown.60",
    "st.shutdown", "b.shutdown", "t.reboot", "st.reboot.60", "st.reboot", "b.reboot", "t.sleep",
    "st.sleep.60", "st.sleep", "b.sleep", "form.notification.caption", "form.notification.title",
    "form.notification.subtitle", "form.notification.cancel", "form.notification.switch"};

// The header order fixes the language ids: English at position 0 (id 1), Spanish at position 1 (id
// 2). The other tests read Texts[0] as English on that basis.
TEST(BuiltInResourceTable, PassesEveryCheck) {
  const TResourceTable& table = BuiltInResourceTable();
  EXPECT_THAT(table.LanguageNames, ElementsAre("English", "Spanish"));
  EXPECT_THAT(CheckResourceTable(table, "built-in"), IsEmpty());
}

// Each absent id fails on its own with the id in the message, so one run lists every missing text
// instead of stopping at the first.
TEST(BuiltInResourceTable, HoldsEveryTextInUse) {
  const TResourceTable& table = BuiltInResourceTable();
  for (std::string_view id : kIdsInUse) {
    EXPECT_NE(FindRow(table, id), nullptr) << id;
  }
}

// Escaping mistakes of the build step would show as a difference here.
TEST(BuiltInResourceTable, IsExactlyTheSourceFile) {
  // Binary mode hands the parser the file's raw bytes, line ends and all.
  std::ifstream file(NODRIX_I18N_RESOURCES, std::ios::binary);
  ASSERT_TRUE(file.is_open());
  std::stringstream content;
  content << file.rdbuf();
  const TResourceTable source = ParseResourceTable(content.str(), "resources.tsv");
  const TResourceTable& builtIn = BuiltInResourceTable();
  // The size is asserted first so the indexed loop never reads past either row list; rows are
  // matched by position, so a reordered row also shows as a difference.
  ASSERT_EQ(builtIn.Rows.size(), source.Rows.size());
  EXPECT_EQ(builtIn.LanguageNames, source.LanguageNames);
  for (size_t i = 0; i < source.Rows.size(); ++i) {
    EXPECT_EQ(builtIn.Rows[i].Id, source.Rows[i].Id);
    EXPECT_EQ(builtIn.Rows[i].Texts, source.Rows[i].Texts) << source.Rows[i].Id;
  }
}

// The English texts are British: one spelling of "synchronise" throughout.
TEST(BuiltInResourceTable, EnglishTextsSpellSynchroniseOneWay) {
  // Lowering the English text first catches "Synchronize" and "SYNCHRONIZE" as well.
  for (const TResourceRow& row : BuiltInResourceTable().Rows) {
    EXPECT_THAT(LowerCase(row.Texts[0]), Not(HasSubstr("synchroniz"))) << row.Id;
  }
}

// The expected values keep leading and trailing blanks (" and ", "Cancel ") and multi-byte UTF-8,
// so trimming or re-encoding anywhere between source and built-in table fails here.
TEST(BuiltInResourceTable, KeepsBlanksAndNonAsciiTexts) {
  const TResourceTable& table = BuiltInResourceTable();
  EXPECT_THAT(FindRow(table, "w.and")->Texts, ElementsAre(" and ", " y "));
  EXPECT_THAT(FindRow(table, "form.notification.cancel")->Texts,
              ElementsAre("Cancel ", "Cancelar"));
  EXPECT_THAT(FindRow(table, "date.today")->Texts, ElementsAre("Today", "Hoy"));
  EXPECT_EQ(FindRow(table, "sync.first.enabled.msg")->Texts[0].back(), ' ');
  EXPECT_EQ(FindRow(table, "log-event.cancel.sleep")->Texts[1], "Suspensión en 10 min cancelada");
}

TEST(ParseResourceTable, SkipsCommentsBlankLinesAndLineEnds) {
  const TResourceTable table = ParseResourceTable(
      "\xEF\xBB\xBF# comment\r\n\r\nid\tEnglish\tSpanish\r\n\n# more\ncode\ten\tes\r\n"
      "a.b\t {1} \t{1}",
      "t.tsv");
  EXPECT_THAT(table.LanguageNames, ElementsAre("English", "Spanish"));
  ASSERT_EQ(table.Rows.size(), 2u);
  EXPECT_EQ(table.Rows[1].Id, "a.b");
  // The blanks around {1} survive because fields are not trimmed.
  EXPECT_THAT(table.Rows[1].Texts, ElementsAre(" {1} ", "{1}"));
  EXPECT_EQ(table.Rows[1].Line, 7);
}

TEST(ParseResourceTable, RefusesLayoutErrorsNamingTheLine) {
  const struct {
    const char* Name;
    const char* Text;
    const char* Message;
  } cases[] = {
      {"empty", "# nothing\n", "t.tsv: no header line"},
      {"header without id", "key\tEnglish\n", "t.tsv:1: the header must be"},
      {"header without languages", "id\n", "t.tsv:1: the header must be"},
      {"missing field", "id\tEnglish\tSpanish\ncode\ten\n", "t.tsv:2: expected 3 fields"},
      {"extra field", "id\tEnglish\n\ncode\ten\tes\n", "t.tsv:3: expected 2 fields"},
  };
  for (const auto& c : cases) {
    try {
      ParseResourceTable(c.Text, "t.tsv");
      ADD_FAILURE() << c.Name << ": no error";
    } catch (const EResourceTableError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.Message)) << c.Name;
    }
  }
}

TEST(CheckResourceTable, ReportsEachProblemWithItsLine) {
  const std::string header = "id\tEnglish\tSpanish\ncode\ten\tes\n";
  const struct {
    const char* Name;
    std::string Text;
    const char* Problem;
  } cases[] = {
      {"id twice, other case", header + "a\tA\tA\nA\tB\tB\n",
       "t.tsv:4: text id \"A\" appears twice (first on line 3)"},
      {"missing Spanish", header + "a\tA\t\n", "t.tsv:3: \"a\": the Spanish text is missing"},
      {"missing English", header + "a\t\tA\n", "t.tsv:3: \"a\": the English text is missing"},
      {"other placeholder", header + "a\t{1} of {2}\t{1} de {3}\n",
       "t.tsv:3: \"a\": the Spanish text has {1}, {3}, the English text {1}, {2}"},
      {"placeholder dropped", header + "a\tAt {1}\tA las\n",
       "\"a\": the Spanish text has no placeholders, the English text {1}"},
      {"bad UTF-8", header + "a\tA\t\xC3(\n", "\"a\": the Spanish text is not well-formed UTF-8"},
      {"empty id", header + "\tA\tA\n", "t.tsv:3: empty text id"},
      {"blank in id", header + "a b\tA\tA\n", "text id \"a b\" has blanks"},
      {"no code row", "id\tEnglish\tSpanish\na\tA\tA\n", "t.tsv: no \"code\" row"},
      {"same code twice", "id\tEnglish\tSpanish\ncode\ten\tEN\n",
       "t.tsv:2: languages English and Spanish have the same code \"EN\""},
  };
  // A single matcher in ElementsAre demands exactly one problem per case. Placeholder sets print
  // in ascending order: "{1} of {2}" against "{1} de {3}" reports "{1}, {3}" against "{1}, {2}".
  for (const auto& c : cases) {
    const std::vector<std::string> problems =
        CheckResourceTable(ParseResourceTable(c.Text, "t.tsv"), "t.tsv");
    EXPECT_THAT(problems, ElementsAre(HasSubstr(c.Problem))) << c.Name;
  }
}

// Placeholders compare as sets, so order and repetition may differ: "{2} of {1}" and "{1}: {2},
// {1}" both give {1, 2}. A "%" is plain text.
TEST(CheckResourceTable, AcceptsASoundTable) {
  const TResourceTable table = ParseResourceTable(
      "id\tEnglish\tSpanish\ncode\ten\tes\na\t{2} of {1}\t{1}: {2}, {1}\nb\t100%\t100 %\n",
      "t.tsv");
  EXPECT_THAT(CheckResourceTable(table, "t.tsv"), IsEmpty());
}

// Only a brace pair around digits alone counts, each number once. "{{1}}" yields 1 from the inner
// pair. Empty braces, letters, a blank, a sign, an unclosed brace and "{1234567890}" yield
// nothing.
TEST(PlaceholdersOf, FindsNumberedBracesOnly) {
  const struct {
    const char* Text;
    std::set<int> Numbers;
  } cases[] = {
      {"", {}},
      {"no placeholders", {}},
      {"{1} of {2}", {1, 2}},
      {"{2}{2}{1}", {1, 2}},
      {"{12}", {12}},
      {"{{1}}", {1}},
      {"{} {x} {1 } {-1} {1", {}},
      {"{1234567890}", {}},
      {"<span>{1}</span>", {1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlaceholdersOf(c.Text), c.Numbers) << c.Text;
  }
}

}  // namespace
