/*
 * Tests the service core end to end against a temporary data folder. Each test builds a
 * TWebActionsHandler from options and either runs Start and Stop or only constructs it, then reads
 * back the files it wrote and the lines the "server" logger captured. The fixture keys the data
 * files as the service does, so the tests can write configurations the core loads and load what it
 * saved. The web tests add a document root and a stored port of 0, then talk to the served port
 * over HTTP. Every core built here is stopped before it is destroyed, as the core requires.
 */
#include "service/WebActions.h"

#include <filesystem>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/Configuration.h"
#include "config/DataFiles.h"
#include "desktop/ActorNames.h"
#include "desktop/Actors.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/i18n/DateTimeSettings.h"
#include "foundation/io/DataFile.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/io/PassPhrase.h"
#include "foundation/misc/Diagnostics.h"
#include "switch/ProgrammedSwitch.h"
#include "switch/SwitchEngine.h"
#include "switch/SwitchPeriod.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"
#include "webapp/WebAppTestDocRoot.h"
#include "webserver/WebTestClient.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class WebActionsTest : public ::testing::Test {
 protected:
  // Points the core at the temporary folder and keeps power actions in dry-run mode. It also
  // shortens the event log's retry pause to 5 ms, so the held-file test gets through its four
  // retries quickly.
  WebActionsTest() {
    m_Options.m_DataDir = m_Dir.Path();
    m_Options.m_PowerMode = TPowerMode::pmDryRun;
    TWebActionsHandler::SetEventLogRetryDelayForTesting(std::chrono::milliseconds(5));
    // Keys the fixture's file manager with the built-in pass phrase, the key the core uses when no
    // key file is given. Files written here then load in the core, and files the core saves load
    // here.
    RegisterDataFiles(m_Files, m_Dir.Path(), BuiltInPassPhrase());
  }
  // One start and stop of the core, as the service runs it.
  void RunCore() {
    // Construction alone loads the configuration, the time settings and the event log, and several
    // tests rely on that. Start serves, and Stop must come before the destructor at the closing
    // brace.
    TWebActionsHandler core(m_Options);
    core.Start();
    core.Stop();
  }
  // Loads the saved main configuration with the fixture's key and returns its version list.
  // EXPECT_TRUE records a failed load without ending the test.
  TJSONObjectPtr StoredVersions() {
    TConfigurationFile stored(m_Files);
    EXPECT_TRUE(stored.LoadFromFile(m_Dir.File(kMainConfigFile)));
    return stored.GetValueJSON("nodrix.version.list");
  }
  bool Logged(const std::string& text) const { return m_Capture.Contains(text); }

  TTempDir m_Dir;
  // Reads and writes the data folder as the service keys it.
  TFileIOManager m_Files;
  TServiceOptions m_Options;
  // Captures the lines of the shared "server" logger for the fixture's lifetime; Logged searches
  // them for a piece of text.
  TScopedCapture m_Capture{*TLogger::GetLogger("server", true)};
};

TEST_F(WebActionsTest, FirstStartCreatesTheConfigurationAndRecordsTheVersionOnce) {
  // The first run finds no file, so it creates the file encrypted and records one version entry.
  // Its "t" has 19 characters, the length of a stamp such as 2025-01-01T10:00:00.
  RunCore();
  EXPECT_TRUE(Logged("Configuration file not found. Creating file..."));
  EXPECT_TRUE(TFileIOManager::IsEncryptedFormat(ReadFileText(m_Dir.File(kMainConfigFile))));
  TJSONObjectPtr versions = StoredVersions();
  ASSERT_TRUE(versions && versions->IsArray());
  ASSERT_EQ(versions->Count(), 1);
  EXPECT_EQ(versions->GetArrayItem(0).GetValueString("v"), TDiagnostics::GetBuildVersion());
  EXPECT_EQ(versions->GetArrayItem(0).GetValueString("t").size(), 19u);

  // A second run of the same build loads the file and adds no entry, so the list still holds one.
  RunCore();
  EXPECT_TRUE(Logged("Configuration loaded."));
  EXPECT_EQ(StoredVersions()->Count(), 1);
}

TEST_F(WebActionsTest, ANewVersionIsAppended) {
  TConfigurationFile old(m_Files);
  // An older build's entry: the run keeps it first and appends the current build after it.
  old.SetValueJSON("nodrix.version.list",
                   TJSONObject::Parse(R"([{"v":"0.9.0.0","t":"2025-01-01T10:00:00"}])"));
  old.SaveToFile(m_Dir.File(kMainConfigFile));
  RunCore();
  TJSONObjectPtr versions = StoredVersions();
  ASSERT_EQ(versions->Count(), 2);
  EXPECT_EQ(versions->GetArrayItem(0).GetValueString("v"), "0.9.0.0");
  EXPECT_EQ(versions->GetArrayItem(1).GetValueString("v"), TDiagnostics::GetBuildVersion());
}

TEST_F(WebActionsTest, AVersionListThatIsNoArrayIsReplaced) {
  TConfigurationFile old(m_Files);
  // An object where a list belongs: the run logs it as invalid and starts a fresh list that holds
  // only the current build.
  old.SetValueJSON("nodrix.version.list", TJSONObject::Parse(R"({"v":"0.9.0.0"})"));
  old.SaveToFile(m_Dir.File(kMainConfigFile));
  RunCore();
  EXPECT_TRUE(Logged("Invalid versions: {\"v\":\"0.9.0.0\"}"));
  TJSONObjectPtr versions = StoredVersions();
  ASSERT_EQ(versions->Count(), 1);
  EXPECT_EQ(versions->GetArrayItem(0).GetValueString("v"), TDiagnostics::GetBuildVersion());
}

TEST_F(WebActionsTest, AnUnreadableConfigurationIsKeptAsideAndStartGoesOn) {
  // Two starts on damaged files, within the same second or not: each is kept.
  const std::vector<std::string> unreadable = {"{\"broken\": ", "{\"also broken\": "};
  // Each run sets the damaged file aside, logs the parse error and saves a fresh configuration
  // with one version entry in its place.
  for (const std::string& content : unreadable) {
    WriteFileText(m_Dir.File(kMainConfigFile), content);
    EXPECT_NO_THROW(RunCore());
    EXPECT_TRUE(Logged("Could not load configuartion: JSONException: "));
    ASSERT_EQ(StoredVersions()->Count(), 1);  // a fresh store in its place
  }

  std::vector<std::string> kept;
  // Each set-aside copy must be named in the log by its full path and must keep the damaged text.
  // Together the copies match the two contents, in any order.
  for (const auto& entry : std::filesystem::directory_iterator(m_Dir.Path())) {
    const std::string path = entry.path().string();
    if (entry.path().filename().string().starts_with("nodrix.cfg.unreadable-")) {
      EXPECT_TRUE(Logged("The unreadable configuration was kept as " + path));
      kept.push_back(ReadFileText(path));
    }
  }
  EXPECT_THAT(kept, ::testing::UnorderedElementsAreArray(unreadable));
}

// Under another key a nodrix.cfg decrypts to random bytes: the log says what
// went wrong and never shows them.
TEST_F(WebActionsTest, AConfigurationUnderAnotherKeyIsAWrongKeyOrDamage) {
  // The first run saves the configuration under this key file's pass phrase. The second run has no
  // key file, reads the file under the built-in key and cannot decrypt it.
  WriteFileText(m_Dir.File("own.key"), "the pass phrase of an earlier installation");
  m_Options.m_KeyFile = m_Dir.File("own.key");
  RunCore();
  m_Options.m_KeyFile.clear();
  RunCore();
  const std::string path = m_Dir.File(kMainConfigFile);
  EXPECT_THAT(m_Capture.Handler().Lines(),
              ::testing::Contains("WARN  Could not load configuartion: EFileError: \"" + path +
                                  "\" cannot be decrypted: wrong key or damaged file"));
  // No parser message may follow, since it could quote the decrypted bytes.
  EXPECT_FALSE(Logged("Parse exception"));
  ASSERT_EQ(StoredVersions()->Count(), 1);  // a fresh store in its place
}

TEST_F(WebActionsTest, TimeSettingsComeFromTheHelperConfiguration) {
  // With no helper.cfg the defaults apply, and the very next message reports the settings in use.
  RunCore();
  const auto messages = m_Capture.Handler().Messages();
  auto missing = std::find(messages.begin(), messages.end(),
                           "Could not find helper config. Using default date time settings.");
  ASSERT_NE(missing, messages.end());
  ASSERT_NE(missing + 1, messages.end());
  EXPECT_THAT(*(missing + 1), HasSubstr("Current Date/Time settings: "));

  // A helper.cfg with day-month-year, a dot and the 24-hour clock. Constructing the core is enough
  // for it to be read.
  TConfigurationFile helper(m_Files);
  helper.SetValueJSON("time.settings",
                      TJSONObject::Parse(R"({"date":"DMY","dsep":".","is24":true})"));
  helper.SaveToFile(m_Dir.File(kHelperConfigFile));
  TWebActionsHandler core(m_Options);
  EXPECT_TRUE(Logged("Date time settings loaded from helper config."));
  EXPECT_TRUE(core.TimeSettings().Is24HourClock());
  EXPECT_EQ(core.TimeSettings().GetDateSeparator(), '.');
  // Stop without Start, because the core needs Stop before its destructor in every case.
  core.Stop();
}

TEST_F(WebActionsTest, ABrokenHelperConfigurationKeepsTheDefaults) {
  const std::string path = m_Dir.File(kHelperConfigFile);
  // Each case writes its own broken helper.cfg over the previous one, then checks the logged
  // reason and that the defaults stayed.
  const struct {
    const char* label;
    std::function<void()> write;
    std::string logged;
  } cases[] = {
      {"settings of the wrong type",
       [&] {
         TConfigurationFile helper(m_Files);
         helper.SetValueJSON("time.settings", TJSONObject::Parse(R"({"is24":"yes"})"));
         helper.SaveToFile(path);
       },
       "Unable to load helper config. JSONException: Invalid type."},
      {"no configuration at all", [&] { WriteFileText(path, "[1, 2]"); },
       "Unable to load helper config. JSONException: The configuration is not a JSON object: " +
           path},
  };
  for (const auto& c : cases) {
    c.write();
    TWebActionsHandler core(m_Options);
    EXPECT_TRUE(Logged(c.logged)) << c.label;
    EXPECT_FALSE(core.TimeSettings().Is24HourClock()) << c.label;  // the United States settings
    core.Stop();
  }
}

// A start and a stop are normal events, both in the event log.
TEST_F(WebActionsTest, TheEventLogRecordsStartAndStopAsNormalEvents) {
  RunCore();
  // Each line of the event log file is one JSON event: "id" names it, and "sv" is 0 for a normal
  // event.
  std::vector<std::pair<std::string, int64_t>> events;
  for (const std::string& line : LinesOf(ReadFileText(m_Dir.File(kEventLogFile)))) {
    TJSONObjectPtr event = TJSONObject::Parse(line);
    events.emplace_back(event->GetValueString("id"), event->GetValueNumber("sv"));
  }
  EXPECT_THAT(events,
              ::testing::ElementsAre(std::pair<std::string, int64_t>{"log-event.started", 0},
                                     std::pair<std::string, int64_t>{"log-event.stopped", 0}));
}

TEST_F(WebActionsTest, AnEventLogHeldElsewhereIsTriedFourTimesThenKeptInMemory) {
  // Holding the file open for append here makes the core's attempts to open it fail.
  TDataFile holder(m_Dir.File(kEventLogFile));
  holder.OpenForAppend();
  TWebActionsHandler core(m_Options);
  // Retries 1 to 4 are logged, 5 ms apart per the fixture, and there is no fifth. The log then
  // stays in memory only, holding its start event.
  for (int attempt = 1; attempt <= 4; ++attempt) {
    EXPECT_TRUE(Logged("[main] Retrying(" + std::to_string(attempt) + ")... ")) << attempt;
  }
  EXPECT_FALSE(Logged("[main] Retrying(5)"));
  EXPECT_FALSE(core.EventLog().IsEnabled());
  EXPECT_EQ(core.EventLog().Count(), 1);  // "log-event.started", in memory
  // Start and Stop still work with the in-memory log.
  core.Start();
  core.Stop();
}

TEST_F(WebActionsTest, AnEventLogWhoseContentIsRejectedFailsTheStart) {
  // The loader rejects this line, so the constructor throws and there is no core to stop. The log
  // names the file.
  WriteFileText(m_Dir.File(kEventLogFile), "{\"ts\":\"\\t46000.5\",\"ct\":0,\"sv\":0}\r\n");
  EXPECT_ANY_THROW(TWebActionsHandler core(m_Options));
  EXPECT_TRUE(Logged("[main] Error loading event log " + m_Dir.File(kEventLogFile)));
}

}  // namespace

namespace {

// The core with its web interface on a free port, over the pages of the
// web application's tests.
class WebActionsWebTest : public WebActionsTest {
 protected:
  // Serves the web application's test pages, so the core has pages to answer with.
  WebActionsWebTest() { m_Options.m_WebDir = WebAppTestDocRoot(); }

  // Writes a fresh main configuration before the core is constructed. A server.port of 0 lets the
  // server take a free port, which WebPort then reports; the change adds what each test needs.
  void Configure(const std::function<void(TConfigurationFile&)>& change) {
    TConfigurationFile config(m_Files);
    config.SetValueInt64("server.port", 0);
    change(config);
    config.SaveToFile(m_Dir.File(kMainConfigFile));
  }
};

TEST_F(WebActionsWebTest, LanguageCodeFixesTheLanguageOfEveryRequest) {
  const struct {
    int64_t code;
    const char* acceptLanguage;
    const char* expected;
  } cases[] = {
      {2, "en-US,en;q=0.9", "title=Apagar"},
      {1, "es-ES,es;q=0.9", "title=Shut Down"},
      {0, "es-ES,es;q=0.9", "title=Apagar"},
      {-1, "en-US,en;q=0.9", "title=Shut Down"},
  };
  for (const auto& c : cases) {
    Configure([&](TConfigurationFile& config) { config.SetValueInt64("language.code", c.code); });
    // A new core for each case, stopped before the next case writes its configuration.
    TWebActionsHandler core(m_Options);
    core.Start();
    ASSERT_GT(core.WebPort(), 0);
    TTestClient client(core.WebPort());
    const std::string page =
        client.Get("/nodrix/dashboard.do", {{"Accept-Language", c.acceptLanguage}}).m_Body;
    EXPECT_THAT(page, HasSubstr(c.expected)) << "language.code " << c.code;
    core.Stop();
  }
}

// Under LANG=C.UTF-8 a helper reported day-month-year with blanks, and every
// browser then saw "31 12 2026". The pages write the notation of the
// request's language; the helper's is the e-mails'.
TEST_F(WebActionsWebTest, PagesWriteTheRequestsNotationWhateverAHelperReported) {
  // A helper's notation of day-month-year with blanks, which the e-mails' TimeSettings take on.
  TConfigurationFile helper(m_Files);
  helper.SetValueJSON("time.settings",
                      TJSONObject::Parse(R"({"date":"DMY","dsep":" ","is24":true})"));
  helper.SaveToFile(m_Dir.File(kHelperConfigFile));
  Configure([](TConfigurationFile&) {});
  TWebActionsHandler core(m_Options);
  // A paused switch for 31 December 2026 only, saved before Start so the dashboard script lists
  // it.
  auto programmed = std::make_unique<TProgrammedSwitch>();
  programmed->SetName("New Year's Eve");
  programmed->SetPaused(true);
  auto period = std::make_unique<TSwitchPeriod>();
  period->SetStartDate(EncodeDate(2026, 12, 31));
  period->SetPeriod(TSwitchPeriodType::spSpecificDate);
  programmed->SetPeriod(std::move(period));
  core.SwitchEngine().SaveSwitch(std::move(programmed));
  core.Start();
  ASSERT_GT(core.WebPort(), 0);
  // Confirms the helper's notation was loaded, so the checks below show the pages do not use it.
  ASSERT_EQ(core.TimeSettings().FormatDate(EncodeDate(2026, 12, 31)), "31 12 2026");

  TTestClient client(core.WebPort());
  const struct {
    const char* m_AcceptLanguage;
    const char* m_Listed;  // as the script's JSON writes it
  } cases[] = {{"en-US,en;q=0.9", R"("t":"12\/31\/2026")"},
               {"es-ES,es;q=0.9", R"("t":"31\/12\/2026")"}};
  for (const auto& c : cases) {
    const std::string script =
        client.Get("/nodrix/resources.js.do?p=dashboard", {{"Accept-Language", c.m_AcceptLanguage}})
            .m_Body;
    EXPECT_THAT(script, HasSubstr(c.m_Listed)) << c.m_AcceptLanguage;
    EXPECT_THAT(script, Not(HasSubstr("31 12 2026"))) << c.m_AcceptLanguage;
  }
  core.Stop();
}

TEST_F(WebActionsWebTest, StopEndsTheWebInterface) {
  Configure([](TConfigurationFile&) {});
  TWebActionsHandler core(m_Options);
  core.Start();
  const int port = core.WebPort();
  ASSERT_GT(port, 0);
  // checkOnline answers 200 while the interface is served. After Stop, WebPort reads 0 and the
  // same request gets status 0, meaning no answer.
  EXPECT_EQ(TTestClient(port).Post("/nodrix/checkOnline.do", "", "text/plain").m_Status, 200);
  core.Stop();
  EXPECT_EQ(core.WebPort(), 0);
  EXPECT_EQ(TTestClient(port).Post("/nodrix/checkOnline.do", "", "text/plain").m_Status, 0);
}

TEST_F(WebActionsWebTest, ThePortFileNamesTheServedPortWhileTheServiceRuns) {
  Configure([](TConfigurationFile&) {});
  m_Options.m_RuntimeDir = m_Dir.File("run");  // missing: it is made
  TWebActionsHandler core(m_Options);
  core.Start();
  ASSERT_GT(core.WebPort(), 0);
  const std::string portFile = m_Dir.File("run/port");
  // The file holds the port and a newline, with mode 0644 on the file and 0755 on the folder it
  // made. Stop removes the file.
  EXPECT_EQ(ReadFileText(portFile), std::to_string(core.WebPort()) + "\n");
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(portFile).permissions(), fs::perms(0644)) << "every user's helper reads it";
  EXPECT_EQ(fs::status(m_Dir.File("run")).permissions(), fs::perms(0755));
  core.Stop();
  EXPECT_FALSE(fs::exists(portFile));
}

TEST_F(WebActionsWebTest, WithoutARuntimeFolderThereIsNoPortFile) {
  Configure([](TConfigurationFile&) {});
  TWebActionsHandler core(m_Options);
  core.Start();
  ASSERT_GT(core.WebPort(), 0);
  // Without a runtime folder the web interface still runs; only the port file is skipped, with a
  // log line.
  EXPECT_TRUE(Logged("No runtime folder (--runtime-dir or RUNTIME_DIRECTORY): no port file"));
  core.Stop();
}

// What a helper reports at its start, with its user's date and time formats.
TJSONObjectPtr HelperStarted(const std::string& uid, const std::string& timeSettings) {
  // The report's time is now, and the settings are parsed from the given text as they stand, so a
  // test can send any JSON.
  auto report = TJSONObject::CreateObject();
  report->SetValueString("uid", uid);
  report->SetValueDateTime("t", TClock::System().Now());
  report->SetValue("time.settings", TJSONObject::Parse(timeSettings));
  return report;
}

TEST_F(WebActionsWebTest, AHelpersTimeSettingsApplyAtTheNextStart) {
  Configure([](TConfigurationFile&) {});
  {
    TWebActionsHandler core(m_Options);
    core.Start();
    // The report goes out as an actor message and the core handles it asynchronously, so the test
    // waits for the log line.
    TActors::Instance().Send(
        TActorNames::HelperStarted,
        HelperStarted("ana", R"({"date":"DMY","dsep":".","is24":true,"extra":1})"));
    ASSERT_TRUE(Eventually([&] { return Logged("Date time settings of user [ana] saved"); }));
    core.Stop();
  }
  TConfigurationFile stored(m_Files);
  ASSERT_TRUE(stored.LoadFromFile(m_Dir.File(kHelperConfigFile)));
  // The unknown "extra" member is dropped when the settings are stored.
  EXPECT_EQ(stored.GetValueJSON("time.settings")->Serialize(),
            R"({"date":"DMY","dsep":".","is24":true})")
      << "in the settings' own form";
  // A new core reads the stored settings at construction, without Start.
  TWebActionsHandler next(m_Options);
  EXPECT_TRUE(next.TimeSettings().Is24HourClock());
  EXPECT_EQ(next.TimeSettings().GetDateSeparator(), '.');
  next.Stop();
}

TEST_F(WebActionsWebTest, TimeSettingsThatDoNotReadAsSuchAreIgnored) {
  Configure([](TConfigurationFile&) {});
  TWebActionsHandler core(m_Options);
  core.Start();
  // A member of the wrong type, a plain string and an array: none of them read as time settings.
  for (const char* settings : {R"({"is24":"yes"})", R"("DMY")", "[1,2]"}) {
    TActors::Instance().Send(TActorNames::HelperStarted, HelperStarted("mallory", settings));
  }
  // Waits until all three reports have been logged as ignored.
  ASSERT_TRUE(Eventually([&] {
    const auto messages = m_Capture.Handler().Messages();
    return std::count_if(messages.begin(), messages.end(), [](const std::string& message) {
             return message.starts_with("Ignored date time settings of user [mallory]: ");
           }) == 3;
  }));
  core.Stop();
  // Nothing ignored is stored, so no helper.cfg is written.
  EXPECT_FALSE(std::filesystem::exists(m_Dir.File(kHelperConfigFile)));
}

}  // namespace
