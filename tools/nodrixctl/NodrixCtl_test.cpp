#include "tools/nodrixctl/NodrixCtl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "config/Configuration.h"
#include "config/DataFiles.h"
#include "config/DataFolderLock.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/io/PassPhrase.h"
#include "tests/support/TempDir.h"

using ::testing::HasSubstr;

namespace {

class NodrixCtlTest : public ::testing::Test {
 protected:
  int Run(std::vector<std::string> arguments, const char* keyFileEnvironment = nullptr) {
    m_Out.str("");
    m_Err.str("");
    arguments.insert(arguments.begin(), {"--data-dir", m_Dir.Path()});
    return RunNodrixCtl(arguments, keyFileEnvironment, m_Out, m_Err);
  }
  // What the service would write for nodrix.cfg with the given pass phrase.
  void WriteEncrypted(const std::string& name, const std::string& content,
                      const std::string& passPhrase = BuiltInPassPhrase()) {
    TFileIOManager files;
    RegisterDataFiles(files, m_Dir.Path(), passPhrase);
    files.GetFile(m_Dir.File(name)).SetEncrypted(true);
    files.SaveContent(m_Dir.File(name), content);
  }

  TTempDir m_Dir;
  std::ostringstream m_Out;
  std::ostringstream m_Err;
};

TEST_F(NodrixCtlTest, DecryptPrintsThePlainContent) {
  WriteEncrypted("nodrix.cfg", "{\"a\":1}");
  EXPECT_EQ(Run({"decrypt", "nodrix.cfg"}), 0);
  EXPECT_EQ(m_Out.str(), "{\"a\":1}");
  EXPECT_EQ(Run({"decrypt", m_Dir.File("nodrix.cfg")}), 0);
  EXPECT_EQ(m_Out.str(), "{\"a\":1}");
}

TEST_F(NodrixCtlTest, EncryptStoresTheFileInTheEncryptedFormat) {
  WriteFileText(m_Dir.File("helper.cfg"), "{\"time.settings\":{}}");
  EXPECT_EQ(Run({"encrypt", "helper.cfg"}), 0);
  EXPECT_TRUE(TFileIOManager::IsEncryptedFormat(ReadFileText(m_Dir.File("helper.cfg"))));
  EXPECT_EQ(Run({"decrypt", "helper.cfg"}), 0);
  EXPECT_EQ(m_Out.str(), "{\"time.settings\":{}}");
  EXPECT_EQ(Run({"encrypt", "helper.cfg"}), 2);
  EXPECT_THAT(m_Err.str(), HasSubstr("is already encrypted"));
}

TEST_F(NodrixCtlTest, JsonCheckPrettyPrintsEncryptedOrPlainFiles) {
  WriteEncrypted("nodrix.cfg", "{\"a\":1,\"b\":2,\"c\":3}");
  EXPECT_EQ(Run({"json-check", "nodrix.cfg"}), 0);
  EXPECT_EQ(m_Out.str(), "{\r\n  \"a\" : 1, \r\n  \"b\" : 2, \r\n  \"c\" : 3\r\n}\n");
  WriteFileText(m_Dir.File("plain.json"), "[1,2]");
  EXPECT_EQ(Run({"json-check", "plain.json"}), 0);
  EXPECT_EQ(m_Out.str(), "[1,2]\n");  // small containers stay on one line
}

TEST_F(NodrixCtlTest, KeyFileFromOptionOrEnvironment) {
  WriteFileText(m_Dir.File("site.key"), "our own secret\n");
  WriteEncrypted("nodrix.cfg", "[\"ok\"]", "our own secret");
  EXPECT_EQ(Run({"--key-file", m_Dir.File("site.key"), "json-check", "nodrix.cfg"}), 0);
  EXPECT_EQ(m_Out.str(), "[\"ok\"]\n");
  const std::string keyFile = m_Dir.File("site.key");
  EXPECT_EQ(Run({"json-check", "nodrix.cfg"}, keyFile.c_str()), 0);
  // With the built-in phrase the content does not decrypt to JSON.
  EXPECT_EQ(Run({"json-check", "nodrix.cfg"}), 2);
  EXPECT_EQ(Run({"--key-file", m_Dir.File("missing.key"), "decrypt", "nodrix.cfg"}), 2);
  EXPECT_THAT(m_Err.str(), HasSubstr("missing.key"));
}

TEST_F(NodrixCtlTest, ClearErrorsWithExitCodeTwo) {
  WriteFileText(m_Dir.File("plain.txt"), "not encrypted");
  WriteFileText(m_Dir.File("broken.json"), "{\"a\": [");
  WriteFileText(m_Dir.File("damaged.cfg"), std::string("\x40\x01\xAF\x1B\x1A\x00\x01xyz", 10));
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
      {{"config", "set", "k"}, "config set takes 2 arguments"},
      {{"config", "frob"}, "unknown command \"config frob\""},
      {{"config", "list"}, "no configuration file"},
      {{"config", "set", "k", "{oops"}, "the value is not JSON: Parse exception"},
      {{"config", "set", "k", "1.5"}, "whole numbers"},
      {{"config", "set", "k", "null"}, "null cannot be stored"},
      {{"--verbose", "decrypt", "x"}, "unknown option \"--verbose\""},
      {{}, "no command given"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.arguments), 2) << c.message;
    EXPECT_THAT(m_Err.str(), HasSubstr(c.message));
  }
}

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
    ASSERT_EQ(Run({"config", "set", c.key, c.value}), 0) << m_Err.str();
  }
  for (const auto& c : cases) {
    ASSERT_EQ(Run({"config", "get", c.key}), 0) << c.key;
    EXPECT_EQ(m_Out.str(), std::string(c.printed) + "\n");
  }
  EXPECT_TRUE(TFileIOManager::IsEncryptedFormat(ReadFileText(m_Dir.File("nodrix.cfg"))));
  ASSERT_EQ(Run({"config", "list"}), 0);
  EXPECT_EQ(m_Out.str(),
            "server.port (int64): 2390\n"
            "web.server.start.OK (boolean): true\n"
            "avatar.random.value (text): \"abc\"\n"
            "last-active (date-time): 2026-12-12T12:00:00\n"
            "nodrix.version.list (json): [{\"v\":\"1.0.0.0\"}]\n");
  EXPECT_EQ(Run({"config", "get", "SERVER.PORT"}), 0);
  EXPECT_EQ(Run({"config", "get", "missing"}), 2);
  EXPECT_THAT(m_Err.str(), HasSubstr("no key \"missing\""));
}

TEST_F(NodrixCtlTest, PlainConfigurationIsWrittenBackEncrypted) {
  WriteFileText(m_Dir.File("nodrix.cfg"), "{\"server.port\": 2388}");
  ASSERT_EQ(Run({"config", "set", "language.code", "2"}), 0);
  EXPECT_TRUE(TFileIOManager::IsEncryptedFormat(ReadFileText(m_Dir.File("nodrix.cfg"))));
  ASSERT_EQ(Run({"config", "list"}), 0);
  EXPECT_EQ(m_Out.str(), "server.port (int64): 2388\nlanguage.code (int64): 2\n");
}

TEST_F(NodrixCtlTest, WritesRefuseWhileTheServiceHoldsTheFolder) {
  WriteFileText(m_Dir.File("helper.cfg"), "{}");
  TDataFolderLock service(m_Dir.Path());
  ASSERT_TRUE(service.TryAcquire());
  EXPECT_EQ(Run({"config", "set", "server.port", "1"}), 1);
  EXPECT_THAT(m_Err.str(), HasSubstr("the service is running on"));
  EXPECT_EQ(Run({"encrypt", "helper.cfg"}), 1);
  EXPECT_FALSE(std::filesystem::exists(m_Dir.File("nodrix.cfg")));
  EXPECT_EQ(ReadFileText(m_Dir.File("helper.cfg")), "{}");
  // Reading is fine meanwhile.
  EXPECT_EQ(Run({"json-check", "helper.cfg"}), 0);
  service.Release();
  EXPECT_EQ(Run({"config", "set", "server.port", "1"}), 0);
}

TEST_F(NodrixCtlTest, WritesToAMissingDataFolderAreRefusedAsSuch) {
  const std::string missing = m_Dir.File("missing") + "/";
  EXPECT_EQ(Run({"--data-dir", missing, "config", "set", "server.port", "1"}), 2);
  EXPECT_THAT(m_Err.str(), HasSubstr("the data folder " + missing + " does not exist"));
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(NodrixCtlTest, SwitchesAreListedOneALine) {
  TConfigurationFile config;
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
  EXPECT_THAT(out, HasSubstr("[4] Evening: shutdown; days of week Monday, Friday; Time=19:30:00; "
                             "synchronized\n"));
  EXPECT_THAT(out, HasSubstr("[5] Backup done: sleep; from 2026-12-01 to ...; Process, "
                             "ProcessId=backup.exe, Running=False; paused\n"));
  EXPECT_THAT(out, HasSubstr("[6] Tweet: reboot; always; Tweet"));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("very-secret")));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("1234567890abcdef")));

  TConfigurationFile empty;
  empty.SaveToFile(m_Dir.File("nodrix.cfg"));
  ASSERT_EQ(Run({"switches"}), 0);
  EXPECT_EQ(m_Out.str(), "No switches.\n");
}

TEST(NodrixCtlHelpTest, HelpPrintsUsage) {
  std::ostringstream out, err;
  EXPECT_EQ(RunNodrixCtl({"--help"}, nullptr, out, err), 0);
  EXPECT_THAT(out.str(), HasSubstr("Usage: nodrixctl"));
}

}  // namespace
