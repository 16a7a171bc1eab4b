/*
 * Tests TConfigurationFile, the file-backed store, through a TFileIOManager on which
 * RegisterDataFiles registers the data files of a temporary folder with the built-in pass phrase.
 * The tests check that saves of the main file come out encrypted and load back equal, and that a
 * load replaces the whole content. A failed load must keep the content and report kind, message
 * and path. Other tests cover keys without case, reads of absent or other-typed keys, JSON handed
 * out as copies, encryption decided only by the store's own manager, concurrent use from several
 * threads, and a file that survives a process killed while saving.
 */
#include "config/Configuration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "config/DataFiles.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/io/PassPhrase.h"
#include "tests/support/KillDuringSaves.h"
#include "tests/support/TempDir.h"

namespace {

class ConfigurationTest : public ::testing::Test {
 protected:
  // m_Config was already built from m_Files when this body registers the files, yet its saves come
  // out encrypted, so the registrations are looked up at save time.
  ConfigurationTest() { RegisterDataFiles(m_Files, m_Dir.Path(), BuiltInPassPhrase()); }
  std::string Cfg() const { return m_Dir.File(kMainConfigFile); }

  TTempDir m_Dir;
  TFileIOManager m_Files;
  TConfigurationFile m_Config{m_Files};
};

TEST_F(ConfigurationTest, EveryTypeIsWrittenAndReadBackEqual) {
  auto switches = TJSONObject::CreateArray();
  switches->AddArrayItem(TJSONObject::Parse(R"({"id":1,"name":"Night","action":1})"));
  m_Config.SetValueJSON("switch-data", std::move(switches));
  m_Config.SetValueJSON("nodrix.settings", TJSONObject::Parse(R"({"hibernate":true})"));
  m_Config.SetValueInt64("server.port", 2388);
  m_Config.SetValueBoolean("web.server.start.OK", true);
  m_Config.SetValueString("web.server.start.time", "2026-12-12T23:40:17");
  m_Config.SetValueDateTime("last-active", EncodeDateTime(2026, 12, 12, 6, 30, 0));
  m_Config.SaveToFile(Cfg());
  EXPECT_TRUE(TFileIOManager::IsEncryptedFormat(ReadFileText(Cfg())));

  TConfigurationFile loaded(m_Files);
  ASSERT_TRUE(loaded.LoadFromFile(Cfg()));
  // Equal ToString output means the reloaded store holds the same keys, types and values.
  EXPECT_EQ(loaded.ToString(), m_Config.ToString());
  // The uppercase key reaches the value written as "switch-data".
  EXPECT_EQ(loaded.GetValueJSON("SWITCH-DATA")->GetArrayItem(0).GetValueString("name"), "Night");
  EXPECT_EQ(loaded.GetValueInt64("server.port"), 2388);
  EXPECT_TRUE(loaded.GetValueBoolean("web.server.start.ok"));
  EXPECT_EQ(loaded.GetValueString("web.server.start.time"), "2026-12-12T23:40:17");
  // Date-times are stored with 15 significant digits: well below a millisecond.
  EXPECT_NEAR(loaded.GetValueDateTime("last-active"), EncodeDateTime(2026, 12, 12, 6, 30, 0),
              OneMillisecond);
  const std::vector<std::string> keys = {"switch-data",           "nodrix.settings",
                                         "server.port",           "web.server.start.OK",
                                         "web.server.start.time", "last-active"};
  // Keys lists the entries in the order they were written.
  EXPECT_EQ(loaded.Keys(), keys);
}

TEST_F(ConfigurationTest, EmptyStoreSavesAsAnEmptyObject) {
  m_Config.SaveToFile(Cfg());
  // LoadContent reads through the manager, so the encrypted file yields the plain text "{}".
  EXPECT_EQ(m_Files.LoadContent(Cfg()), "{}");
  TConfigurationFile loaded(m_Files);
  loaded.SetValueInt64("old", 1);
  // A load replaces the whole content rather than merging, so "old", set before the load, is gone.
  ASSERT_TRUE(loaded.LoadFromFile(Cfg()));
  EXPECT_FALSE(loaded.HasValue("old"));
}

// A failed load keeps the content and says why: the exception's class and
// message, and the file.
TEST_F(ConfigurationTest, AFailedLoadKeepsTheContentAndTheReason) {
  m_Config.SetValueInt64("server.port", 2400);
  const struct {
    const char* text;  // nullptr: no file
    std::string reasonStart;
  } cases[] = {
      {"{\"server.port\": ", "JSONException: "},
      {"[1, 2]", "JSONException: The configuration is not a JSON object"},
      {"\"text\"", "JSONException: The configuration is not a JSON object"},
      {"", "JSONException: "},
      {nullptr, "EFOpenError: "},
  };
  for (const auto& c : cases) {
    const std::string label = c.text ? c.text : "(missing)";
    // The missing-file case uses its own name, since earlier cases have already written Cfg().
    const std::string path = c.text ? Cfg() : m_Dir.File("missing.cfg");
    if (c.text) {
      WriteFileText(path, c.text);
    }
    const TResult<void> loaded = m_Config.LoadFromFile(path);
    ASSERT_FALSE(loaded) << label;
    const std::string reason = loaded.error().Text();
    EXPECT_THAT(reason, ::testing::StartsWith(c.reasonStart)) << label;
    // For a prefix that ends with ": ", an exception message must follow the class name.
    if (c.reasonStart.ends_with(": ")) {  // the message follows the class
      EXPECT_GT(reason.size(), c.reasonStart.size()) << label;
    }
    // m_Kind is the class name: for "JSONException: ..." it is "JSONException".
    EXPECT_EQ(loaded.error().m_Kind, c.reasonStart.substr(0, c.reasonStart.find(':'))) << label;
    EXPECT_THAT(reason, ::testing::HasSubstr(path)) << label;  // which file
    // 2400, set before the loop, must survive every failed load.
    EXPECT_EQ(m_Config.GetValueInt64("server.port"), 2400) << label;
  }
}

TEST_F(ConfigurationTest, PlainFileIsAcceptedAndWrittenBackEncrypted) {
  WriteFileText(Cfg(), R"({"server.port": 2390})");
  // An unencrypted JSON file is accepted on load.
  ASSERT_TRUE(m_Config.LoadFromFile(Cfg()));
  EXPECT_EQ(m_Config.GetValueInt64("server.port"), 2390);
  m_Config.SaveToFile(Cfg());
  // Once loaded, the file is written back encrypted by the next save.
  EXPECT_TRUE(TFileIOManager::IsEncryptedFormat(ReadFileText(Cfg())));
}

TEST_F(ConfigurationTest, WritingAnotherTypeReplacesValueAndType) {
  m_Config.SetValueString("server.port", "2388");
  EXPECT_TRUE(m_Config.IsString("server.port"));
  m_Config.SetValueInt64("server.port", 2388);
  EXPECT_TRUE(m_Config.IsInt64("server.port"));
  EXPECT_FALSE(m_Config.IsString("server.port"));
  m_Config.SetValueJSON("nodrix.version.list", TJSONObject::CreateArray());
  EXPECT_TRUE(m_Config.IsJSONObject("nodrix.version.list"));
  EXPECT_FALSE(m_Config.IsJSONObject("server.port"));
  m_Config.SetValueDateTime("last-active", 1.5);
  EXPECT_TRUE(m_Config.IsDateTime("last-active"));
  m_Config.SetValueBoolean("flag", false);
  EXPECT_TRUE(m_Config.IsBoolean("flag"));
  // A number is refused as a JSON value; only objects and arrays pass.
  EXPECT_THROW(m_Config.SetValueJSON("bad", TJSONObject::Create(int64_t{1})), JSONException);
}

TEST_F(ConfigurationTest, KeysIgnoreCase) {
  m_Config.SetValueInt64("Server.Port", 1);
  EXPECT_EQ(m_Config.GetValueInt64("server.port"), 1);
  m_Config.SetValueInt64("server.port", 2);
  // The listed key takes the spelling of the latest write, "server.port", not the first.
  EXPECT_EQ(m_Config.Keys(), std::vector<std::string>{"server.port"});
  m_Config.RemoveValue("SERVER.PORT");
  EXPECT_FALSE(m_Config.HasValue("server.port"));
  m_Config.SetValueInt64("a", 1);
  m_Config.Clear();
  EXPECT_TRUE(m_Config.Keys().empty());
}

TEST_F(ConfigurationTest, ReadsOfAbsentKeys) {
  EXPECT_EQ(m_Config.GetValueInt64("language.code", -1), -1);
  EXPECT_EQ(m_Config.GetValueString("avatar.random.value", ""), "");
  EXPECT_EQ(m_Config.GetValueJSON("switch-data"), nullptr);
  try {
    m_Config.GetValueInt64("language.code");
    FAIL() << "no exception";
  } catch (const JSONException& e) {
    EXPECT_STREQ(e.what(), "Missing value of type 'number' with key 'language.code'");
  }
  m_Config.SetValueString("language.code", "two");
  // Unlike a missing key, a key holding text raises on an int64 read even when a default is given.
  EXPECT_THROW(m_Config.GetValueInt64("language.code", -1), JSONException);
}

TEST_F(ConfigurationTest, JsonValuesAreHandedOutAsCopies) {
  m_Config.SetValueJSON("nodrix.settings", TJSONObject::Parse(R"({"a":1})"));
  TJSONObjectPtr copy = m_Config.GetValueJSON("nodrix.settings");
  copy->SetValueNumber("a", 2);
  // Changing the returned object did not change the stored value.
  EXPECT_EQ(m_Config.GetValueJSON("nodrix.settings")->GetValueNumber("a"), 1);
  // The clone is an independent store: its writes do not reach m_Config.
  std::unique_ptr<TConfigurationFile> clone = CloneAs(m_Config);
  clone->SetValueInt64("only.in.clone", 1);
  EXPECT_FALSE(m_Config.HasValue("only.in.clone"));
}

// The store writes through the manager it was given: only that manager's
// registrations decide whether the file is encrypted, for a clone too.
TEST_F(ConfigurationTest, SavesThroughTheManagerItWasGiven) {
  TFileIOManager unregistered;
  TConfigurationFile plain(unregistered);
  plain.SetValueInt64("server.port", 2390);
  plain.SaveToFile(Cfg());
  // A manager without registrations saves plain text equal to ToString.
  EXPECT_EQ(ReadFileText(Cfg()), plain.ToString());
  m_Config.SetValueInt64("server.port", 2391);
  // The clone still saves through m_Files, so its file is encrypted.
  CloneAs(m_Config)->SaveToFile(Cfg());
  EXPECT_TRUE(TFileIOManager::IsEncryptedFormat(ReadFileText(Cfg())));
  // The load fails and the plain store keeps its earlier 2390.
  EXPECT_FALSE(plain.LoadFromFile(Cfg())) << "its manager neither knows the file nor detects";
  EXPECT_EQ(plain.GetValueInt64("server.port"), 2390);
}

TEST_F(ConfigurationTest, ConcurrentWritersReadersAndSaves) {
  std::vector<std::thread> threads;
  // Four writers each store values 0 to 199 under their own key and read a neighbour's key, while
  // a fifth thread keeps saving.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 200; ++i) {
        m_Config.SetValueInt64("key." + std::to_string(t), i);
        m_Config.GetValueInt64("key." + std::to_string((t + 1) % 4), 0);
      }
    });
  }
  threads.emplace_back([this] {
    for (int i = 0; i < 20; ++i) {
      m_Config.SaveToFile(Cfg());
    }
  });
  for (auto& thread : threads) {
    thread.join();
  }
  // Saved after all joins, so each key's last write, 199, must be in the file.
  m_Config.SaveToFile(Cfg());
  TConfigurationFile loaded(m_Files);
  ASSERT_TRUE(loaded.LoadFromFile(Cfg()));
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(loaded.GetValueInt64("key." + std::to_string(t)), 199);
  }
}

// A child process keeps saving nodrix.cfg with one of two contents while the
// parent kills it at random moments: the file always loads, with one of them.
TEST_F(ConfigurationTest, KillingTheProcessDuringSavesNeverDamagesTheFile) {
  TConfigurationFile first(m_Files);
  TConfigurationFile second(m_Files);
  auto big = TJSONObject::CreateArray();
  // A large array makes each save write much data, widening the window in which a kill can land
  // mid-save.
  for (int i = 0; i < 3000; ++i) {
    big->AddArrayString("switch " + std::to_string(i));
  }
  // Cloned first, since big itself is then moved into second.
  first.SetValueJSON("switch-data", big->Clone());
  second.SetValueJSON("switch-data", std::move(big));
  second.SetValueInt64("server.port", 2390);
  // The file starts with a known content before the first kill.
  first.SaveToFile(Cfg());
  const std::string failure = KillDuringSaves(
      10, 11, [&](int i) { (i % 2 == 0 ? second : first).SaveToFile(Cfg()); },
      [&](int round) {
        TConfigurationFile loaded(m_Files);
        ASSERT_TRUE(loaded.LoadFromFile(Cfg())) << "round " << round;
        EXPECT_TRUE(loaded.ToString() == first.ToString() ||
                    loaded.ToString() == second.ToString());
      });
  // An empty string means every round's check passed.
  EXPECT_EQ(failure, "");
}

}  // namespace
