/*
 * Runs RunNodrixCtl end to end against a temporary data folder. Each test writes files the way the
 * service would, through a TFileIOManager registered with RegisterDataFiles, TConfigurationFile,
 * TEventLog or TDataFolderLock. It then runs one command through the fixture's Run and checks the
 * exit code, standard output and error text. Run puts --data-dir with the temporary folder before
 * the given arguments and clears both captured streams first, so each check sees only the latest
 * command. Derived fixtures add a prepared event log, or a folder with a log-in and values for the
 * database copy tests.
 */
#include "tools/nodrixctl/NodrixCtl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "config/Configuration.h"
#include "config/ConfigurationDB.h"
#include "config/DataFiles.h"
#include "config/DataFolderLock.h"
#include "foundation/crypt/TlsCertificate.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/io/PassPhrase.h"
#include "foundation/misc/Diagnostics.h"
#include "sql/SqliteDataSource.h"
#include "switch/SwitchSettings.h"
#include "tests/support/TempDir.h"
#include "users/PasswordHash.h"
#include "users/UserService.h"

using ::testing::HasSubstr;

namespace {

// Owns a fresh temporary data folder per test and the captured output. m_Files is registered for
// that folder with the built-in pass phrase, so tests read and write nodrix.cfg with the same
// phrase that Run's default environment uses.
class NodrixCtlTest : public ::testing::Test {
 protected:
  // Registration is done here so m_Files is ready before any test body builds a TConfigurationFile
  // over it.
  NodrixCtlTest() { RegisterDataFiles(m_Files, m_Dir.Path(), BuiltInPassPhrase()); }

  // The environment defaults to all-null fields, so a key file comes only from what a test passes.
  // The input text becomes standard input, which set-password reads.
  int Run(std::vector<std::string> arguments, const TCtlEnvironment& environment = {},
          const std::string& input = "") {
    // Both streams are emptied so that expectations on m_Out and m_Err see only this command's
    // output, not that of earlier runs in the same test.
    m_Out.str("");
    m_Err.str("");
    std::istringstream in(input);
    // The fixture's folder goes first. A test that passes its own --data-dir after it gets that
    // folder instead, as the missing-folder tests show by expecting their own folder to be created
    // or refused.
    arguments.insert(arguments.begin(), {"--data-dir", m_Dir.Path()});
    return RunNodrixCtl(arguments, environment, in, m_Out, m_Err);
  }
  // What the service would write for nodrix.cfg with the given pass phrase.
  void WriteEncrypted(const std::string& name, const std::string& content,
                      const std::string& passPhrase = BuiltInPassPhrase()) {
    // A separate manager, so that writing with another pass phrase leaves m_Files registered with
    // the built-in one.
    TFileIOManager files;
    RegisterDataFiles(files, m_Dir.Path(), passPhrase);
    // Marking the file encrypted before saving makes SaveContent store the content in the
    // encrypted format with this manager's pass phrase.
    files.GetFile(m_Dir.File(name)).SetEncrypted(true);
    files.SaveContent(m_Dir.File(name), content);
  }

  TTempDir m_Dir;
  // Reads and writes the data folder as the service does.
  TFileIOManager m_Files;
  // Captured standard output and error of the most recent Run only.
  std::ostringstream m_Out;
  std::ostringstream m_Err;
};

// A bare name is resolved inside the data folder and a full path is used as given; both reach the
// same file. decrypt prints the content exactly, with no newline added.
TEST_F(NodrixCtlTest, DecryptPrintsThePlainContent) {
  WriteEncrypted("nodrix.cfg", "{\"a\":1}");
  EXPECT_EQ(Run({"decrypt", "nodrix.cfg"}), 0);
  EXPECT_EQ(m_Out.str(), "{\"a\":1}");
  EXPECT_EQ(Run({"decrypt", m_Dir.File("nodrix.cfg")}), 0);
  EXPECT_EQ(m_Out.str(), "{\"a\":1}");
}

// encrypt rewrites the plain file in place. Decrypting gives back the exact text, and a second
// encrypt refuses with exit code 2 instead of encrypting the file twice.
TEST_F(NodrixCtlTest, EncryptStoresTheFileInTheEncryptedFormat) {
  WriteFileText(m_Dir.File("helper.cfg"), "{\"time.settings\":{}}");
  EXPECT_EQ(Run({"encrypt", "helper.cfg"}), 0);
  EXPECT_TRUE(TFileIOManager::IsEncryptedFormat(ReadFileText(m_Dir.File("helper.cfg"))));
  EXPECT_EQ(Run({"decrypt", "helper.cfg"}), 0);
  EXPECT_EQ(m_Out.str(), "{\"time.settings\":{}}");
  EXPECT_EQ(Run({"encrypt", "helper.cfg"}), 2);
  EXPECT_THAT(m_Err.str(), HasSubstr("is already encrypted"));
}

// json-check reads encrypted and plain files alike and prints the parsed JSON followed by a
// newline.
TEST_F(NodrixCtlTest, JsonCheckPrettyPrintsEncryptedOrPlainFiles) {
  WriteEncrypted("nodrix.cfg", "{\"a\":1,\"b\":2,\"c\":3}");
  EXPECT_EQ(Run({"json-check", "nodrix.cfg"}), 0);
  // Members are separated by a comma, a space and CRLF, and only the final line ends with a plain
  // LF. The text is compared exactly, so any change in the writer's layout fails here.
  EXPECT_EQ(m_Out.str(), "{\r\n  \"a\" : 1, \r\n  \"b\" : 2, \r\n  \"c\" : 3\r\n}\n");
  WriteFileText(m_Dir.File("plain.json"), "[1,2]");
  EXPECT_EQ(Run({"json-check", "plain.json"}), 0);
  EXPECT_EQ(m_Out.str(), "[1,2]\n");  // small containers stay on one line
}

// The key file holds the phrase plus a trailing newline, yet it decrypts what was written with the
// phrase alone, so the newline is not part of the phrase.
TEST_F(NodrixCtlTest, KeyFileFromOptionOrEnvironment) {
  WriteFileText(m_Dir.File("site.key"), "our own secret\n");
  WriteEncrypted("nodrix.cfg", "[\"ok\"]", "our own secret");
  EXPECT_EQ(Run({"--key-file", m_Dir.File("site.key"), "json-check", "nodrix.cfg"}), 0);
  EXPECT_EQ(m_Out.str(), "[\"ok\"]\n");
  const std::string keyFile = m_Dir.File("site.key");
  // The first field of TCtlEnvironment is m_KeyFile, so this run takes the key from the
  // environment instead of --key-file. keyFile outlives the call, which keeps the c_str pointer
  // valid.
  EXPECT_EQ(Run({"json-check", "nodrix.cfg"}, {keyFile.c_str()}), 0);
  // With the built-in phrase the content does not decrypt to JSON.
  EXPECT_EQ(Run({"json-check", "nodrix.cfg"}), 2);
  // A named key file that does not exist is an argument error, code 2, and the message carries its
  // path.
  EXPECT_EQ(Run({"--key-file", m_Dir.File("missing.key"), "decrypt", "nodrix.cfg"}), 2);
  EXPECT_THAT(m_Err.str(), HasSubstr("missing.key"));
}

// Every case must fail with exit code 2 and name its cause on error output.
TEST_F(NodrixCtlTest, ClearErrorsWithExitCodeTwo) {
  WriteFileText(m_Dir.File("plain.txt"), "not encrypted");
  WriteFileText(m_Dir.File("broken.json"), "{\"a\": [");
  // The explicit length of 10 keeps the embedded zero byte and the bytes after it in the string;
  // without it the text would stop at the zero.
  WriteFileText(m_Dir.File("damaged.cfg"), std::string("\x40\x01\xAF\x1B\x1A\x00\x01xyz", 10));
  // The two cases that name a regular file as --data-dir show reads and writes failing
  // differently: list cannot open the folder, and set cannot create it. An empty argument list is
  // also code 2.
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"decrypt", "missing.cfg"}, "Cannot open file"},
      {{"decrypt", "plain.txt"}, "is not an encrypted data file"},
      {{"json-check", "broken.json"}, "is not valid JSON: Parse exception"},
      {{"json-check", "damaged.cfg"}, "Damaged file header"},
      {{"encrypt", "missing.cfg"}, "Cannot open file"},
      {{"frobnicate", "x"}, "unknown command \"frobnicate\""},
      {{"decrypt"}, "decrypt takes 1 argument"},
      {{"decrypt", "a", "b"}, "decrypt takes 1 argument"},
      {{"config", "set", "k"}, "config set takes [--force] KEY VALUE"},
      {{"config", "frob"}, "unknown command \"config frob\""},
      {{"config", "list"}, "no configuration file"},
      {{"config", "set", "k", "{oops"}, "the value is not JSON: Parse exception"},
      {{"config", "set", "--force", "k", "1.5"}, "whole numbers"},
      {{"config", "set", "--force", "k", "null"}, "null cannot be stored"},
      {{"--verbose", "decrypt", "x"}, "unknown option \"--verbose\""},
      {{"--data-dir", m_Dir.File("plain.txt"), "config", "list"}, "cannot open the data folder"},
      {{"--data-dir", m_Dir.File("plain.txt"), "config", "set", "server.port", "1"},
       "cannot create the data folder"},
      {{}, "no command given"},
  };
  // The expected message is streamed on failure, so a failing case can be told apart from the
  // others in the loop.
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.arguments), 2) << c.message;
    EXPECT_THAT(m_Err.str(), HasSubstr(c.message));
  }
}

// Each value is set as JSON text and read back with get. Scalars print as given, while the array
// comes back re-laid-out with CRLF like json-check output.
TEST_F(NodrixCtlTest, ConfigSetGetAndList) {
  const struct {
    const char* key;
    const char* value;
    const char* printed;
  } cases[] = {
      {"server.port", "2390", "2390"},
      {"web.server.start.OK", "true", "true"},
      {"avatar.random.value", "\"abc\"", "\"abc\""},
      {"last-active", "\"\\t46368.5\"", "\"\\t46368.5\""},
      {"nodrix.version.list", "[{\"v\":\"1.0.0.0\"}]", "[\r\n  {\"v\" : \"1.0.0.0\"}\r\n]"},
  };
  for (const auto& c : cases) {
    // ASSERT stops at the first failed set, so the gets below do not report misses that only
    // follow from it.
    ASSERT_EQ(Run({"config", "set", c.key, c.value}), 0) << m_Err.str();
  }
  for (const auto& c : cases) {
    ASSERT_EQ(Run({"config", "get", c.key}), 0) << c.key;
    EXPECT_EQ(m_Out.str(), std::string(c.printed) + "\n");
  }
  // config set wrote nodrix.cfg in the encrypted format although no file existed before.
  EXPECT_TRUE(TFileIOManager::IsEncryptedFormat(ReadFileText(m_Dir.File("nodrix.cfg"))));
  // list shows the keys in the order they were set, each with its stored type. The tab-prefixed
  // number text is listed as a date-time, and the JSON value is printed compact, unlike get.
  ASSERT_EQ(Run({"config", "list"}), 0);
  EXPECT_EQ(m_Out.str(),
            "server.port (int64): 2390\n"
            "web.server.start.OK (boolean): true\n"
            "avatar.random.value (text): \"abc\"\n"
            "last-active (date-time): 2026-12-12T12:00:00\n"
            "nodrix.version.list (json): [{\"v\":\"1.0.0.0\"}]\n");
  // Keys are matched without regard to case.
  EXPECT_EQ(Run({"config", "get", "SERVER.PORT"}), 0);
  // An absent key is an argument error, code 2, not empty output.
  EXPECT_EQ(Run({"config", "get", "missing"}), 2);
  EXPECT_THAT(m_Err.str(), HasSubstr("no key \"missing\""));
}

// A hand-written plain nodrix.cfg is read, the new key is added after the existing one, and the
// whole file is saved back in the encrypted format.
TEST_F(NodrixCtlTest, PlainConfigurationIsWrittenBackEncrypted) {
  WriteFileText(m_Dir.File("nodrix.cfg"), "{\"server.port\": 2388}");
  ASSERT_EQ(Run({"config", "set", "language.code", "2"}), 0);
  EXPECT_TRUE(TFileIOManager::IsEncryptedFormat(ReadFileText(m_Dir.File("nodrix.cfg"))));
  ASSERT_EQ(Run({"config", "list"}), 0);
  EXPECT_EQ(m_Out.str(), "server.port (int64): 2388\nlanguage.code (int64): 2\n");
}

// The lock the test holds plays the running service. Commands that write must fail with 2 and
// leave every file as it was, while reads go on working.
TEST_F(NodrixCtlTest, WritesRefuseWhileTheServiceHoldsTheFolder) {
  WriteFileText(m_Dir.File("helper.cfg"), "{}");
  TDataFolderLock service(m_Dir.Path());
  ASSERT_TRUE(service.TryAcquire());
  EXPECT_EQ(Run({"config", "set", "server.port", "1"}), 2);
  EXPECT_THAT(m_Err.str(), HasSubstr("the service is running on"));
  EXPECT_EQ(Run({"encrypt", "helper.cfg"}), 2);
  // The refused config set created nothing, and the refused encrypt left helper.cfg plain.
  EXPECT_FALSE(std::filesystem::exists(m_Dir.File("nodrix.cfg")));
  EXPECT_EQ(ReadFileText(m_Dir.File("helper.cfg")), "{}");
  // Reading is fine meanwhile.
  EXPECT_EQ(Run({"json-check", "helper.cfg"}), 0);
  // Once the lock is released the same write succeeds, so the earlier refusal came from the lock
  // alone.
  service.Release();
  EXPECT_EQ(Run({"config", "set", "server.port", "1"}), 0);
}

// A data folder can be prepared before the service's first start: it is
// made as the service makes it, private to its owner.
TEST_F(NodrixCtlTest, WritesPrepareAMissingDataFolder) {
  // A folder two levels below one that does not exist yet, written with a trailing separator.
  const std::string missing = m_Dir.File("new/data") + "/";
  ASSERT_EQ(Run({"--data-dir", missing, "config", "set", "server.port", "2400"}), 0) << m_Err.str();
  // Only the owner may read, write and enter the created folder; group and others get no
  // permissions.
  EXPECT_EQ(std::filesystem::status(missing).permissions(), std::filesystem::perms::owner_all);
  ASSERT_EQ(Run({"--data-dir", missing, "config", "get", "server.port"}), 0);
  EXPECT_EQ(m_Out.str(), "2400\n");
  const std::string other = m_Dir.File("other") + "/";
  // set-password also creates a missing folder, along with a nodrix.cfg in it.
  ASSERT_EQ(Run({"--data-dir", other, "set-password", "admin"}, {}, "a password\n"), 0)
      << m_Err.str();
  EXPECT_TRUE(std::filesystem::exists(other + "nodrix.cfg"));
  const std::string reading = m_Dir.File("still-missing") + "/";
  // Reading commands report a missing folder and must not create it.
  EXPECT_EQ(Run({"--data-dir", reading, "config", "list"}), 2) << "reading makes nothing";
  EXPECT_THAT(m_Err.str(), HasSubstr("the data folder " + reading + " does not exist"));
  EXPECT_FALSE(std::filesystem::exists(reading));
}

// A value the service could not use would only show at its next start (no
// web interface for a port that is no number); a key it does not read is a
// typing mistake unless --force says otherwise.
TEST_F(NodrixCtlTest, ConfigSetChecksEveryKeyTheServiceReads) {
  // A refusal text is matched as a substring, and nullptr marks values that must be stored. The
  // stores build on each other: the mixed-case key writes the same entry as server.port. An empty
  // mqtt.topic is stored, while an empty discovery prefix is refused.
  const struct {
    const char* key;
    const char* value;
    const char* refusal;  // nullptr: stored
  } cases[] = {
      {"server.port", R"("abc")", "\"server.port\" takes a whole number from 1 to 65535"},
      {"server.port", "0", "a whole number from 1 to 65535"},
      {"server.port", "65536", "a whole number from 1 to 65535"},
      {"server.port", "2.5", "a whole number from 1 to 65535"},
      {"server.port", "2390", nullptr},
      {"Server.Port", "2391", nullptr},
      {"server.hostnames", R"(["nodrix.example.org","[fd00::1]"])", nullptr},
      {"server.hostnames", R"(["bad name"])", "an array of host names or addresses"},
      {"server.hostnames", R"("nodrix.example.org")", "an array of host names or addresses"},
      {"language.code", "2", nullptr},
      {"language.code", "3", "0 (the browser's language), 1 (English) or 2 (Spanish)"},
      {"language.code", "0", nullptr},
      {"log.lines.per.page", "4", "a whole number from 5 to 99"},
      {"log.lines.per.page", "20", nullptr},
      {"twitter.api.url", R"("ftp://api.example")", "an http:// or https:// address"},
      {"twitter.api.url", R"("https://api.example")", nullptr},
      {"twitter.consumer.key", "12", "a text"},
      {"smtp.cafile", R"("/etc/ssl/private-ca.pem")", nullptr},
      {"web.server.start.OK", R"("yes")", "true or false"},
      {"last-active", "12", "a date-time"},
      {"nodrix.version.list", "{}", "an array"},
      {"mqtt.enabled", "true", nullptr},
      {"mqtt.url", R"("mqtts://broker.lan:8883")", nullptr},
      {"mqtt.url", R"("http://broker.lan")", "mqtt://host[:port] or mqtts://host[:port]"},
      {"mqtt.topic", R"("")", nullptr},
      {"mqtt.topic", R"("home/+/pc")", "a topic without wildcards"},
      {"mqtt.discovery.prefix", R"("")", "a topic without wildcards"},
      {"settings.hibernate", "true", "\"settings.hibernate\" is no key the service reads"},
  };
  for (const auto& c : cases) {
    // A stored value exits 0 and a refused one 2, with key and value printed on failure.
    EXPECT_EQ(Run({"config", "set", c.key, c.value}), c.refusal ? 2 : 0) << c.key << " " << c.value;
    if (c.refusal) {
      EXPECT_THAT(m_Err.str(), HasSubstr(c.refusal)) << c.key << " " << c.value;
    }
  }
  // Of the port values, only 2390 and 2391 passed, and the later one wins. No refused value
  // reached the file.
  ASSERT_EQ(Run({"config", "get", "server.port"}), 0);
  EXPECT_EQ(m_Out.str(), "2391\n") << "refused values stored nothing";
  // The unknown key refused without --force was not stored either.
  EXPECT_EQ(Run({"config", "get", "settings.hibernate"}), 2);

  // --force stores a key the service does not read, never a bad value of one it does.
  EXPECT_EQ(Run({"config", "set", "--force", "settings.hibernate", "true"}), 0) << m_Err.str();
  EXPECT_EQ(Run({"config", "set", "--force", "server.port", R"("abc")"}), 2);
  ASSERT_EQ(Run({"config", "get", "server.port"}), 0);
  // The forced but invalid port was refused too, so the earlier 2391 is still in place.
  EXPECT_EQ(m_Out.str(), "2391\n");
}

// The switch list is stored under switch-data through TConfigurationFile, as the service stores
// it, and saved with m_Files so Run's default key reads it.
TEST_F(NodrixCtlTest, SwitchesAreListedOneALine) {
  TConfigurationFile config(m_Files);
  config.SetValueJSON("switch-data", TJSONObject::Parse(R"([
    {"id":4,"name":"Evening","action":1,"paused":false,"version":3,"sync":true,
     "period":{"period":2,"startDate":"","endDate":"","days":"1,5"},
     "cond":{"condition":1,"hour":"19:30:00"}},
    {"id":5,"name":"Backup done","action":3,"paused":true,
     "period":{"period":3,"startDate":"2026-12-01","endDate":"","days":""},
     "cond":{"condition":2,"process":"backup.exe","processRunning":false}},
    {"id":6,"name":"Tweet","action":2,
     "cond":{"condition":5,"tweetAccount":"me","oauthtoken":"1234567890abcdef",
             "oauthtokensec":"very-secret","tweetText":"off"}}])"));
  config.SaveToFile(m_Dir.File("nodrix.cfg"));
  ASSERT_EQ(Run({"switches"}), 0) << m_Err.str();
  const std::string out = m_Out.str();
  // Each switch gets one line: id in brackets, name, action, period, the condition's fields, then
  // flags such as synchronized or paused. Days "1,5" print as Monday, Friday.
  EXPECT_THAT(out, HasSubstr("[4] Evening: shutdown; days of week Monday, Friday; Time=19:30:00; "
                             "synchronized\n"));
  EXPECT_THAT(out, HasSubstr("[5] Backup done: sleep; from 2026-12-01 to ...; Process, "
                             "ProcessId=backup.exe, Running=False; paused\n"));
  EXPECT_THAT(out, HasSubstr("[6] Tweet: reboot; always; Tweet"));
  // The values of oauthtoken and oauthtokensec must never appear in the output.
  EXPECT_THAT(out, ::testing::Not(HasSubstr("very-secret")));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("1234567890abcdef")));
  // Then, indented, when each acts next, as the dashboard says it.
  EXPECT_THAT(out, HasSubstr("; synchronized\n    Next: "));
  // A paused switch states Paused instead of a next time.
  EXPECT_THAT(out, HasSubstr("; paused\n    Paused\n"));
  EXPECT_THAT(out, HasSubstr("\n    When me tweets its text\n"));
}

TEST_F(NodrixCtlTest, SwitchesSayWhenTheyActNext) {
  TConfigurationFile config(m_Files);
  config.SetValueJSON("switch-data", TJSONObject::Parse(R"([
    {"id":1,"name":"Summer","action":2,
     "period":{"period":1,"startDate":"2099-06-01","endDate":"","days":""},
     "cond":{"condition":1,"hour":"07:30:00"}},
    {"id":2,"name":"Holidays","action":1,
     "period":{"period":3,"startDate":"2020-01-01","endDate":"2020-01-05","days":""},
     "cond":{"condition":1,"hour":"08:00:00"}},
    {"id":3,"name":"Idle","action":1,"cond":{"condition":3,"idleTime":30}}])"));
  config.SaveToFile(m_Dir.File("nodrix.cfg"));
  ASSERT_EQ(Run({"switches"}), 0) << m_Err.str();
  // A start date in the future gives the next run on that date at the condition's hour, in the
  // default month/day/year and 12-hour notation.
  EXPECT_THAT(m_Out.str(), HasSubstr("\n    Next: 06/01/2099 at 07:30 AM\n[2] Holidays"));
  // An end date in the past makes the switch report Expired rather than a next time.
  EXPECT_THAT(m_Out.str(), HasSubstr("\n    Expired\n[3] Idle"));
  // An idle condition has no time to compute and states the idle span instead. It is the last
  // switch, so the output ends with its line.
  EXPECT_THAT(m_Out.str(), ::testing::EndsWith("\n    When idle for 30 min\n"));

  // A missing key and an empty list read the same.
  for (const char* stored : {"{}", R"({"switch-data":[]})"}) {
    // Written plain, replacing the encrypted file; both the missing key and the empty array must
    // print the same single line.
    WriteFileText(m_Dir.File("nodrix.cfg"), stored);
    ASSERT_EQ(Run({"switches"}), 0) << stored;
    EXPECT_EQ(m_Out.str(), "No switches.\n") << stored;
  }
}

// Each case is content written encrypted that does not turn back into what its file is meant to
// hold. Both reading commands must fail with 2, blame a wrong key or damage, and print no partial
// output.
TEST_F(NodrixCtlTest, TextThatDoesNotDecryptIsAWrongKeyOrDamage) {
  WriteFileText(m_Dir.File("other.key"), "not the phrase the files were written with");
  const std::string otherKey = m_Dir.File("other.key");
  const std::string longText(300, 'x');
  const struct {
    const char* name;
    std::string content;
    const char* keyFile;  // none: the built-in phrase the files were written with
  } cases[] = {
      {"nodrix.cfg", "{\"a\":1}", otherKey.c_str()},
      {"helper.cfg", "{}", otherKey.c_str()},
      {"notes.txt", longText, otherKey.c_str()},
      // Text, but a configuration file holds JSON.
      {"nodrix.cfg", "plain words", nullptr},
      {"sessions.dat", "plain words", nullptr},
  };
  // Each case rewrites its own file before running, so no case depends on a file left by another.
  for (const auto& c : cases) {
    WriteEncrypted(c.name, c.content);
    for (const char* command : {"decrypt", "json-check"}) {
      EXPECT_EQ(Run({command, c.name}, {c.keyFile}), 2) << command << " " << c.name;
      EXPECT_THAT(m_Err.str(), HasSubstr("cannot be decrypted: wrong key or damaged file"));
      EXPECT_EQ(m_Out.str(), "") << command << " " << c.name;
    }
  }
  // UTF-8 text written with the right phrase still decrypts and prints byte for byte, so text
  // outside ASCII is not taken for a failed decryption.
  WriteEncrypted("notes.txt", "Grüße\n");
  EXPECT_EQ(Run({"decrypt", "notes.txt"}), 0) << m_Err.str();
  EXPECT_EQ(m_Out.str(), "Grüße\n");
}

// switch-data and nodrix.settings are loaded with the service's readers before anything is stored,
// and the reader's message appears in the parentheses. Keys match regardless of case here too. Two
// switches whose names differ only in case are refused as well.
TEST_F(NodrixCtlTest, ConfigSetRefusesValuesTheServiceCannotLoad) {
  const struct {
    const char* key;
    const char* value;
    const char* message;
  } cases[] = {
      {"switch-data", R"([{"id":1,"name":"x","action":9}])",
       "a switch list the service can read (Undefined switch action: 9)"},
      {"SWITCH-DATA", R"({"id":1})", "a switch list the service can read (Invalid array access"},
      {"switch-data", R"("text")", "a switch list the service can read (Invalid array access"},
      {"switch-data", R"([{"id":1,"name":"a"},{"id":2,"name":"A"}])",
       "a switch list the service can read ("},
      {"nodrix.settings", R"({"login.required":"yes"})",
       "settings the service can read (Invalid type. Expected 'boolean'"},
      {"Nodrix.Settings", R"([1])", "settings the service can read (Unable to load settings"},
      {"nodrix.settings", "12", "settings the service can read (Unable to load settings"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run({"config", "set", c.key, c.value}), 2) << c.key << " " << c.value;
    EXPECT_THAT(m_Err.str(), HasSubstr(c.message)) << c.key << " " << c.value;
  }
  // None of the refused values created nodrix.cfg.
  EXPECT_FALSE(std::filesystem::exists(m_Dir.File("nodrix.cfg")));

  // What passes is what the service's readers load.
  ASSERT_EQ(Run({"config", "set", "nodrix.settings", R"({"smtp.server":"mail.example"})"}), 0)
      << m_Err.str();
  ASSERT_EQ(Run({"config", "set", "switch-data", R"([{"id":3,"name":"Night","action":1}])"}), 0)
      << m_Err.str();
  ASSERT_EQ(Run({"switches"}), 0);
  EXPECT_THAT(m_Out.str(), HasSubstr("[3] Night: shutdown"));
  // The accepted values load through the switches command and through TSettings, so what config
  // set stores is what the service reads.
  TConfigurationFile stored(m_Files);
  ASSERT_TRUE(stored.LoadFromFile(m_Dir.File("nodrix.cfg")));
  TSettings settings;
  settings.LoadFromConfiguration(stored);
  EXPECT_EQ(settings.Get(&TSettingsValues::m_SmtpServer), "mail.example");
}

// sync.passphrase must be a JSON text of at least 12 characters and not a commonly tried one. A
// 12-digit number is refused for its type, not its length.
TEST_F(NodrixCtlTest, ConfigSetRefusesAWeakNetworkPassPhrase) {
  const struct {
    const char* value;
    const char* message;
  } cases[] = {
      {R"("hunter2")", "a pass phrase of at least 12 characters"},
      {R"("Password1234")", "a pass phrase that is not one of the first anybody tries"},
      {"123456789012", "\"sync.passphrase\" takes a text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run({"config", "set", "sync.passphrase", c.value}), 2) << c.value;
    EXPECT_THAT(m_Err.str(), HasSubstr(c.message)) << c.value;
  }
  // No refusal created nodrix.cfg.
  EXPECT_FALSE(std::filesystem::exists(m_Dir.File("nodrix.cfg")));
  ASSERT_EQ(Run({"config", "set", "sync.passphrase", R"("wq7h-rrk2-9mzd-a4te")"}), 0)
      << m_Err.str();
  ASSERT_EQ(Run({"config", "get", "sync.passphrase"}), 0);
  // HasSubstr, because get prints the stored text as JSON with its quotes.
  EXPECT_THAT(m_Out.str(), HasSubstr("wq7h-rrk2-9mzd-a4te"));
}

// A file named with a path is used directly, so a data folder that does not exist is neither
// needed nor created.
TEST_F(NodrixCtlTest, FilesNamedWithAPathNeedNoDataFolder) {
  const std::string missing = m_Dir.File("missing") + "/";
  TTempDir elsewhere;
  const std::string file = elsewhere.File("settings.json");
  WriteFileText(file, "[1, 2]");
  const struct {
    std::vector<std::string> arguments;
    const char* output;
  } steps[] = {
      {{"json-check", file}, "[1,2]\n"},
      {{"encrypt", file}, ""},
      {{"decrypt", file}, "[1, 2]"},
      {{"json-check", file}, "[1,2]\n"},
  };
  // The steps run in order on one file: check the plain JSON, encrypt it in place, decrypt it back
  // with its original spacing, then check the encrypted form.
  for (const auto& step : steps) {
    // This later --data-dir replaces the fixture's folder with the missing one.
    std::vector<std::string> arguments = {"--data-dir", missing};
    arguments.insert(arguments.end(), step.arguments.begin(), step.arguments.end());
    EXPECT_EQ(Run(arguments), 0) << step.arguments[0] << ": " << m_Err.str();
    EXPECT_EQ(m_Out.str(), step.output) << step.arguments[0];
  }
  EXPECT_FALSE(std::filesystem::exists(missing));

  // A folder where a service holds its lock is left alone, whatever the data folder.
  TDataFolderLock service(elsewhere.Path());
  ASSERT_TRUE(service.TryAcquire());
  const std::string plain = elsewhere.File("helper.cfg");
  WriteFileText(plain, "{}");
  // The lock checked is that of the folder holding the named file, not the folder given by
  // --data-dir, and the refused file stays plain.
  EXPECT_EQ(Run({"--data-dir", missing, "encrypt", plain}), 2);
  EXPECT_THAT(m_Err.str(), HasSubstr("the service is running on " + elsewhere.Path()));
  EXPECT_EQ(ReadFileText(plain), "{}");
}

// Entries written as the running service writes them: it holds event.log
// locked meanwhile.
class NodrixCtlLogTest : public NodrixCtlTest {
 protected:
  // One entry goes to a rolled-over file named by date and three go to event.log. All are written
  // before the test body runs, and m_Service stays attached to event.log for the test's lifetime.
  void SetUp() override {
    TEventLog rolled;
    rolled.SetFilePath(m_Dir.File("event-20261211.log"));
    rolled.Log(rolled.New("log-event.started", 46367.25, TLogCategory::lcApp,
                          TLogSeverityLevel::slWarning));
    // Resets rolled's file path before rolled goes out of scope at the end of SetUp.
    rolled.SetFilePath("");
    m_Service.SetFilePath(m_Dir.File("event.log"));
    // Out of order on purpose: the listing is by time.
    Log("log-event.switch.action.sleep", 46368.75).AddParam("Night");
    Log("log-event.cancel.reboot", 46368.5);
    Log("log-event.no.such.text", 46368.875);
    // Entries are created first and logged afterwards in creation order, which is not time order.
    for (auto& entry : m_Entries) {
      m_Service.Log(std::move(entry));
    }
  }
  // Returns the entry just created so a caller can add parameters before SetUp logs it; it is kept
  // in m_Entries until then.
  TEventLogEntry& Log(const char* id, TDateTime time) {
    return *m_Entries.emplace_back(
        m_Service.New(id, time, TLogCategory::lcApp, TLogSeverityLevel::slNormal));
  }

  TEventLog m_Service;
  std::vector<TEventLogEntryPtr> m_Entries;
};

// By default dates use month/day/year with a 12-hour clock, and an id without a text prints as the
// id itself. --lines keeps the newest N entries and --lang picks English or Spanish regardless of
// case. Values come separately or after "=", and the rolled file's entry comes first.
TEST_F(NodrixCtlLogTest, PrintsTheLogAsTheUserReadsIt) {
  const struct {
    std::vector<std::string> arguments;
    const char* output;
  } cases[] = {
      {{"log"},
       "12/11/2026 06:00 AM  Nodrix has been started\n"
       "12/12/2026 12:00 PM  Reboot in 10 min canceled\n"
       "12/12/2026 06:00 PM  Computer put to sleep due to switch Night\n"
       "12/12/2026 09:00 PM  log-event.no.such.text\n"},
      {{"log", "--lang", "es", "--lines", "3"},
       "12/12/2026 12:00 PM  Reinicio en 10 min cancelado\n"
       "12/12/2026 06:00 PM  El PC fue suspendido debido al interruptor Night\n"
       "12/12/2026 09:00 PM  log-event.no.such.text\n"},
      {{"log", "--lines=1", "--lang=en"}, "12/12/2026 09:00 PM  log-event.no.such.text\n"},
      {{"log", "--lines", "99", "--lang", "ES"},
       "12/11/2026 06:00 AM  Nodrix ha sido iniciado\n"
       "12/12/2026 12:00 PM  Reinicio en 10 min cancelado\n"
       "12/12/2026 06:00 PM  El PC fue suspendido debido al interruptor Night\n"
       "12/12/2026 09:00 PM  log-event.no.such.text\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.arguments), 0) << m_Err.str();
    EXPECT_EQ(m_Out.str(), c.output) << ::testing::PrintToString(c.arguments);
  }
  // The user's notation, as the helper stored it.
  WriteFileText(m_Dir.File("helper.cfg"),
                R"({"time.settings":{"date":"DMY","dsep":".","is24":true}})");
  ASSERT_EQ(Run({"log", "--lines", "1", "--lang", "es"}), 0) << m_Err.str();
  // Day.month.year with the stored separator and a 24-hour clock, taken from helper.cfg's
  // time.settings; --lang does not change the notation.
  EXPECT_EQ(m_Out.str(), "12.12.2026 21:00  log-event.no.such.text\n");
  // One the service could not read either: the default notation.
  WriteFileText(m_Dir.File("helper.cfg"), R"({"time.settings":{"date":"DMY","is24":"yes"}})");
  ASSERT_EQ(Run({"log", "--lines", "1"}), 0) << m_Err.str();
  EXPECT_EQ(m_Out.str(), "12/12/2026 09:00 PM  log-event.no.such.text\n");
}

// A date-time parameter inside the text is formatted in the same notation as the entry's own time.
TEST_F(NodrixCtlLogTest, DateTimesInTheTextAreInTheUsersNotationToo) {
  const TDateTime requested = 46369.25;
  TEventLogEntryPtr entry = m_Service.New("log-event.delayed.reboot", requested,
                                          TLogCategory::lcApp, TLogSeverityLevel::slNormal);
  // 10 / (24 * 60) of a day in TDateTime's day units is ten minutes, so the text shows 06:10
  // against the entry's 06:00.
  entry->AddParam(requested + 10.0 / (24 * 60));
  m_Service.Log(std::move(entry));
  ASSERT_EQ(Run({"log", "--lines", "1"}), 0) << m_Err.str();
  EXPECT_EQ(m_Out.str(),
            "12/13/2026 06:00 AM  Reboot in 10 min requested, due at 12/13/2026 06:10 AM\n");
}

// A negative number is taken for the next option, so the message says the value is missing before
// it. A bare number after log is an unknown argument.
TEST_F(NodrixCtlLogTest, BadOptionsAndAnEmptyLog) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"log", "--lines", "0"}, "--lines takes a whole number above 0, not \"0\""},
      {{"log", "--lines", "-3"}, "--lines needs a value before \"-3\""},
      {{"log", "--lines", "5x"}, "--lines takes a whole number above 0"},
      {{"log", "--lines"}, "--lines needs a value"},
      {{"log", "--lang", "fr"}, "no texts in the language \"fr\""},
      {{"log", "10"}, "log takes --lines N and --lang en|es, not \"10\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.arguments), 2) << c.message;
    EXPECT_THAT(m_Err.str(), HasSubstr(c.message));
  }
  // A folder with no event log lists "No events." and succeeds.
  TTempDir empty;
  EXPECT_EQ(Run({"--data-dir", empty.Path(), "log"}), 0);
  EXPECT_EQ(m_Out.str(), "No events.\n");
}

TEST_F(NodrixCtlTest, SetPasswordStoresAHashTheServiceVerifies) {
  // Set first so the end of the test can show that set-password keeps the other settings.
  ASSERT_EQ(Run({"config", "set", "nodrix.settings", R"({"smtp.server":"mail.example"})"}), 0);
  // A sessions file that the password change must remove.
  WriteFileText(m_Dir.File("sessions.dat"), "[]");
  const std::string password = "correct horse";
  // Only the first line is the password: the CR before the LF is dropped and the second line is
  // ignored.
  ASSERT_EQ(Run({"set-password", "Admin"}, {}, password + "\r\nsecond line\n"), 0) << m_Err.str();
  EXPECT_THAT(m_Out.str(), HasSubstr("restart the service to apply"));
  EXPECT_FALSE(std::filesystem::exists(m_Dir.File("sessions.dat")))
      << "remembered log-ins end with the old password";

  TConfigurationFile stored(m_Files);
  ASSERT_TRUE(stored.LoadFromFile(m_Dir.File("nodrix.cfg")));
  TSettings settings;
  settings.LoadFromConfiguration(stored);
  const TSettingsValues values = settings.GetValues();
  EXPECT_EQ(values.m_UserName, "Admin");
  EXPECT_TRUE(values.m_LoginRequired);
  // The salt is no longer -1, and the stored hash is PasswordHash of the password with that salt,
  // which is what the service checks at log-in.
  EXPECT_NE(values.m_UserSalt, -1);
  EXPECT_EQ(values.m_UserPassw, PasswordHash(password, values.m_UserSalt));
  EXPECT_EQ(values.m_SmtpServer, "mail.example");  // the other settings stay
  // Neither the password nor its hash appears on either output stream.
  for (const std::string& secret : {password, values.m_UserPassw}) {
    EXPECT_THAT(m_Out.str() + m_Err.str(), ::testing::Not(HasSubstr(secret)));
  }

  // Each time a new salt.
  ASSERT_EQ(Run({"set-password", "Admin"}, {}, password + "\n"), 0);
  TSettings again;
  ASSERT_TRUE(stored.LoadFromFile(m_Dir.File("nodrix.cfg")));
  again.LoadFromConfiguration(stored);
  // The salt changed and the hash was recomputed with the new one.
  EXPECT_NE(again.Get(&TSettingsValues::m_UserSalt), values.m_UserSalt);
  EXPECT_EQ(again.Get(&TSettingsValues::m_UserPassw),
            PasswordHash(password, again.Get(&TSettingsValues::m_UserSalt)));
}

TEST_F(NodrixCtlTest, SetPasswordRefusals) {
  ASSERT_EQ(Run({"config", "set", "server.port", "2388"}), 0);
  // The file's bytes before the refusals; every refused run must leave them identical.
  const std::string before = ReadFileText(m_Dir.File("nodrix.cfg"));
  TDataFolderLock service(m_Dir.Path());
  ASSERT_TRUE(service.TryAcquire());
  EXPECT_EQ(Run({"set-password", "admin"}, {}, "secret\n"), 2);
  EXPECT_THAT(m_Err.str(), HasSubstr("the service is running on"));
  service.Release();
  // An empty first line counts as no password even when text follows on the next line, and a user
  // name of spaces counts as empty.
  const struct {
    std::vector<std::string> arguments;
    const char* input;
    const char* message;
  } cases[] = {
      {{"set-password", "admin"}, "", "no password on the first line of standard input"},
      {{"set-password", "admin"}, "\nsecret\n", "no password on the first line"},
      {{"set-password", " "}, "secret\n", "the user name is empty"},
      {{"set-password"}, "secret\n", "set-password takes 1 argument"},
      {{"set-password", "a", "b"}, "secret\n", "set-password takes 1 argument"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.arguments, {}, c.input), 2) << c.message;
    EXPECT_THAT(m_Err.str(), HasSubstr(c.message));
  }
  EXPECT_EQ(ReadFileText(m_Dir.File("nodrix.cfg")), before);
}

TEST_F(NodrixCtlTest, TlsFingerprintOfTheCertificateTheServiceServes) {
  // With no certificate file and none configured, the message names the default tls/server.crt in
  // the data folder.
  EXPECT_EQ(Run({"tls", "fingerprint"}), 2);
  EXPECT_THAT(m_Err.str(), HasSubstr("no certificate yet (" + m_Dir.File("tls/server.crt") +
                                     "): turn HTTPS on and start the service once"));

  // The one the service made.
  const TDateTime now = EncodeDateTime(2026, 3, 1, 12, 0, 0);
  const std::string made = MakeSelfSignedCertificate({"box", {}, {}}, now).m_CertificatePem;
  std::filesystem::create_directory(m_Dir.File("tls"));
  WriteFileText(m_Dir.File("tls/server.crt"), made);
  ASSERT_EQ(Run({"tls", "fingerprint"}), 0) << m_Err.str();
  // The output is exactly what CertificateFingerprint computes, plus a newline.
  EXPECT_EQ(m_Out.str(), CertificateFingerprint(made) + "\n");

  // The user's own, named in nodrix.cfg, wins.
  const std::string own = MakeSelfSignedCertificate({"proxy", {}, {}}, now).m_CertificatePem;
  WriteFileText(m_Dir.File("own.crt"), own);
  TConfigurationFile config(m_Files);
  // server.tls.cert in nodrix.cfg takes precedence over the default file in the data folder.
  config.SetValueString("server.tls.cert", m_Dir.File("own.crt"));
  config.SaveToFile(m_Dir.File("nodrix.cfg"));
  ASSERT_EQ(Run({"tls", "fingerprint"}), 0) << m_Err.str();
  EXPECT_EQ(m_Out.str(), CertificateFingerprint(own) + "\n");
  EXPECT_NE(m_Out.str(), CertificateFingerprint(made) + "\n");

  // Before each case own.crt is removed and, unless ownFile is nullptr, written again. It is still
  // named in nodrix.cfg, so a missing or unparsable file is an error and there is no fallback to
  // tls/server.crt. The last two cases fail on their arguments.
  const struct {
    std::vector<std::string> arguments;
    const char* ownFile;  // what the named file holds; none: it is missing
    std::string message;
  } failures[] = {
      {{"tls", "fingerprint"}, "garbage", "no certificate in " + m_Dir.File("own.crt")},
      {{"tls", "fingerprint"}, nullptr, "Cannot open file \"" + m_Dir.File("own.crt")},
      {{"tls", "fingerprint", "x"}, "", "tls fingerprint takes 0 arguments"},
      {{"tls"}, "", "unknown command \"tls\""},
  };
  for (const auto& c : failures) {
    std::filesystem::remove(m_Dir.File("own.crt"));
    if (c.ownFile != nullptr) {
      WriteFileText(m_Dir.File("own.crt"), c.ownFile);
    }
    EXPECT_EQ(Run(c.arguments), 2) << c.message;
    EXPECT_THAT(m_Err.str(), HasSubstr(c.message));
  }
}

// Needs no data folder, so it calls RunNodrixCtl directly without the fixture. --version prints
// the build version from TDiagnostics.
TEST(NodrixCtlHelpTest, HelpAndVersion) {
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(RunNodrixCtl({"--help"}, {}, in, out, err), 0);
  EXPECT_THAT(out.str(), HasSubstr("Usage: nodrixctl"));
  out.str("");
  EXPECT_EQ(RunNodrixCtl({"--version"}, {}, in, out, err), 0);
  EXPECT_EQ(out.str(), "nodrixctl " + TDiagnostics::GetBuildVersion() + "\n");
}

}  // namespace

namespace {

// A data folder with a web UI log-in and a few values, and the file of its copy.
class NodrixCtlDatabaseTest : public NodrixCtlTest {
 protected:
  // Builds the folder through the tool itself: four values, then a log-in stored in
  // nodrix.settings. That makes five configuration values and one user for the export to count.
  NodrixCtlDatabaseTest() {
    EXPECT_EQ(Run({"config", "set", "server.port", "2390"}), 0);
    // A text with quotes and SQL keywords checks that the export stores values as data and reads
    // them back unchanged.
    EXPECT_EQ(Run({"config", "set", "avatar.random.value", R"("O'Brien\"; DROP TABLE Users; --")"}),
              0);
    EXPECT_EQ(Run({"config", "set", "--force", "last-active", R"("\t46000.25")"}), 0);
    EXPECT_EQ(Run({"config", "set", "web.server.start.OK", "true"}), 0);
    EXPECT_EQ(Run({"set-password", "Admin"}, {}, "correct horse\n"), 0) << m_Err.str();
  }
  // The copy lies inside the data folder, so db check can also name it by its bare file name.
  std::string Copy() const { return m_Dir.File("copy.db"); }
  // What the data folder holds, as the service reads it.
  TSettingsValues Settings() {
    TConfigurationFile config(m_Files);
    EXPECT_TRUE(config.LoadFromFile(m_Dir.File("nodrix.cfg")));
    TSettings settings;
    settings.LoadFromConfiguration(config);
    return settings.GetValues();
  }
};

TEST_F(NodrixCtlDatabaseTest, ExportWritesWhatTheStoresReadBack) {
  // The summary counts the users and values. The copy is readable and writable by its owner only,
  // and no .partial file remains after the export.
  ASSERT_EQ(Run({"db", "export", Copy()}), 0) << m_Err.str();
  EXPECT_EQ(m_Out.str(), Copy() + ": 1 user, 5 configuration values\n");
  EXPECT_EQ(std::filesystem::status(Copy()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(std::filesystem::exists(Copy() + ".partial"));

  // The copy is opened with the service's own SQLite data source and stores, so the checks see
  // what the service would read from it.
  TDataSourcesProvider provider;
  provider.RegisterDataSource(std::make_unique<TSqliteDataSource>(Copy()));
  const TUserService users(provider);
  const TSettingsValues settings = Settings();
  // Looked up in lower case but returned as Admin, so user names are matched without regard to
  // case.
  const TUserPtr admin = users.GetUserByName("admin");
  ASSERT_NE(admin, nullptr);
  EXPECT_EQ(admin->GetUsername(), "Admin");
  EXPECT_EQ(admin->GetPassHash(), PasswordHash("correct horse", settings.m_UserSalt));
  EXPECT_EQ(admin->GetSalt(), settings.m_UserSalt);
  EXPECT_EQ(admin->GetRoles().ToString(), "[{192:Admin role}]");
  const TConfigurationDB config(provider);
  EXPECT_EQ(config.GetValueInt64("server.port"), 2390);
  EXPECT_EQ(config.GetValueString("avatar.random.value"), "O'Brien\"; DROP TABLE Users; --");
  // The date-time equals the number after the tab in the stored text.
  EXPECT_EQ(config.GetValueDateTime("last-active"), 46000.25);
  EXPECT_TRUE(config.GetValueBoolean("web.server.start.OK"));
  // The password hash in nodrix.settings is carried over as part of that JSON value.
  EXPECT_EQ(config.GetValueJSON("nodrix.settings")->GetValueString("user.passw"),
            settings.m_UserPassw);
  // Only the hash: the password itself is nowhere in the file.
  EXPECT_THAT(ReadFileText(Copy()), ::testing::Not(HasSubstr("correct horse")));

  // A bare file name is resolved in the data folder, and the output names the full path of the
  // copy and the folder.
  ASSERT_EQ(Run({"db", "check", "copy.db"}), 0) << m_Err.str();
  EXPECT_EQ(m_Out.str(), Copy() +
                             ": 1 user, 5 configuration values\nThe copy matches the data "
                             "folder " +
                             m_Dir.Path() + ".\n");
}

TEST_F(NodrixCtlDatabaseTest, ExportReplacesAFileOnlyWithForce) {
  WriteFileText(Copy(), "keep me");
  EXPECT_EQ(Run({"db", "export", Copy()}), 2);
  EXPECT_THAT(m_Err.str(), HasSubstr("exists; add --force"));
  EXPECT_EQ(ReadFileText(Copy()), "keep me");
  // --force alone leaves no FILE, which is an argument error.
  EXPECT_EQ(Run({"db", "export", "--force"}), 2);
  EXPECT_THAT(m_Err.str(), HasSubstr("db export takes [--force] FILE"));
  ASSERT_EQ(Run({"db", "export", "--force", Copy()}), 0) << m_Err.str();
  EXPECT_EQ(Run({"db", "check", Copy()}), 0) << m_Err.str();
  // A second export over the first one starts afresh.
  ASSERT_EQ(Run({"db", "export", "--force", Copy()}), 0) << m_Err.str();
  // The second export replaced the first and reports the same counts.
  EXPECT_EQ(m_Out.str(), Copy() + ": 1 user, 5 configuration values\n");
}

TEST_F(NodrixCtlDatabaseTest, CheckNamesEachDifferenceFromTheDataFolder) {
  ASSERT_EQ(Run({"db", "export", Copy()}), 0) << m_Err.str();
  struct TChange {
    std::vector<std::string> m_Command;
    std::string m_Input;
    std::string m_Difference;
  };
  const TChange changes[] = {
      {{"config", "set", "server.port", "2391"},
       "",
       "the configuration value \"server.port\" differs"},
      {{"config", "set", "log.lines.per.page", "20"},
       "",
       "the configuration value \"log.lines.per.page\" is not in the copy"},
      {{"set-password", "Admin"}, "another one\n", "the user \"Admin\" has another password"},
      {{"set-password", "Root"}, "x\n", "the user \"Root\" is not in the copy"},
  };
  // Each change is applied after the one export and left in place, so later checks also see
  // earlier differences; HasSubstr looks only for the newest one. A mismatch exits 1, not 2.
  for (const TChange& change : changes) {
    ASSERT_EQ(Run(change.m_Command, {}, change.m_Input), 0) << m_Err.str();
    EXPECT_EQ(Run({"db", "check", Copy()}), 1);
    EXPECT_THAT(m_Out.str(), HasSubstr(change.m_Difference));
    EXPECT_THAT(m_Err.str(), HasSubstr("the copy does not match the data folder"));
  }
  // A value of the copy that the folder no longer has.
  TConfigurationFile config(m_Files);
  ASSERT_TRUE(config.LoadFromFile(m_Dir.File("nodrix.cfg")));
  // Removing a value from the folder gives the opposite difference, naming the value the copy
  // still has.
  config.RemoveValue("web.server.start.OK");
  config.SaveToFile(m_Dir.File("nodrix.cfg"));
  EXPECT_EQ(Run({"db", "check", Copy()}), 1);
  EXPECT_THAT(m_Out.str(), HasSubstr("\"web.server.start.OK\" of the copy is not in the data"));
}

TEST_F(NodrixCtlDatabaseTest, CheckRefusesWhatIsNoCopyAndChangesNothing) {
  // 4096 bytes of text, not an SQLite file.
  WriteFileText(m_Dir.File("text.db"), std::string(4096, 'x'));
  {
    // A real SQLite database without the tables of a copy. The scope closes it before its bytes
    // are read.
    TSqliteDataSource other(m_Dir.File("other.db"));
    other.GetConnection()->PrepareStatement("CREATE TABLE Users (Id INTEGER)")->ExecuteUpdate();
  }
  const std::string otherBytes = ReadFileText(m_Dir.File("other.db"));
  struct TCase {
    std::string m_File;
    std::string m_Message;
  };
  const TCase cases[] = {
      {m_Dir.File("missing.db"), "no database copy " + m_Dir.File("missing.db")},
      {m_Dir.File("text.db"), "is not a readable database copy: file is not a database"},
      {m_Dir.File("other.db"), "is not a database copy of a data folder (no table Roles)"},
  };
  for (const TCase& test : cases) {
    EXPECT_EQ(Run({"db", "check", test.m_File}), 2) << test.m_File;
    EXPECT_THAT(m_Err.str(), HasSubstr(test.m_Message));
  }
  // A database that check refuses keeps its bytes, and a missing one is not created.
  EXPECT_EQ(ReadFileText(m_Dir.File("other.db")), otherBytes);
  EXPECT_FALSE(std::filesystem::exists(m_Dir.File("missing.db")));
}

// Without set-password there is no user to copy, and the summary words follow the counts: "0
// users", "1 configuration value".
TEST_F(NodrixCtlTest, ADataFolderWithoutLogInHasNoUserToCopy) {
  ASSERT_EQ(Run({"config", "set", "server.port", "2390"}), 0);
  const std::string copy = m_Dir.File("copy.db");
  ASSERT_EQ(Run({"db", "export", copy}), 0) << m_Err.str();
  EXPECT_EQ(m_Out.str(), copy + ": 0 users, 1 configuration value\n");
  EXPECT_EQ(Run({"db", "check", copy}), 0) << m_Out.str();
}

}  // namespace
