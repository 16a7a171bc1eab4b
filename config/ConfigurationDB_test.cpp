/*
 * Runs TConfigurationDB against a SQLite file in a temporary folder and checks what the store
 * promises. Every value type must survive a round trip, also through a second store on the same
 * database. A write must replace both value and type, keys must ignore case, and reads of absent
 * or other-typed values must give the default or raise. Keys must list in first-write order, only
 * objects and arrays count as JSON, and files are neither read nor written. Texts shaped like SQL
 * must stay data, and a provider without the default source must be refused.
 */
#include "config/ConfigurationDB.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>

#include "sql/SqliteDataSource.h"
#include "tests/support/TempDir.h"

namespace {

// A provider whose default data source is a database file of a temporary folder.
struct TTestDatabase {
  TTestDatabase() {
    // The database file lives in the temporary folder and goes away with it.
    m_Provider.RegisterDataSource(std::make_unique<TSqliteDataSource>(m_Dir.File("config.db")));
  }

  // Declared before m_Provider: members are built in declaration order and destroyed in reverse,
  // so the folder exists before the data source opens its file and outlives the provider.
  TTempDir m_Dir;
  TDataSourcesProvider m_Provider;
};

class ConfigurationDBTest : public ::testing::Test, protected TTestDatabase {
 protected:
  // Bases are initialized before members, so the provider already holds its data source when the
  // store is built.
  TConfigurationDB m_Config{m_Provider};
};

// One value of each type, as a write and a check of what the store then says.
struct TTypedValue {
  // Names the case for SCOPED_TRACE and becomes part of the key, so every entry writes its own
  // row.
  const char* m_Type;
  std::function<void(TConfiguration&, const std::string&)> m_Write;
  std::function<void(const TConfiguration&, const std::string&)> m_Check;
};

// The 250 milliseconds make the exact EXPECT_EQ below show that sub-second parts survive storage.
const TDateTime kWhen = EncodeDateTime(2026, 12, 12, 6, 30, 15, 250);

// Where a check uses the default overload, the default is chosen unlike the stored value (false
// for true, true for false, "default" for empty text), so a read that fell back to the default
// would fail.
const TTypedValue kTypedValues[] = {
    {"Boolean true", [](TConfiguration& c, const std::string& k) { c.SetValueBoolean(k, true); },
     [](const TConfiguration& c, const std::string& k) {
       EXPECT_TRUE(c.IsBoolean(k));
       EXPECT_TRUE(c.GetValueBoolean(k));
       EXPECT_TRUE(c.GetValueBoolean(k, false));
     }},
    {"Boolean false", [](TConfiguration& c, const std::string& k) { c.SetValueBoolean(k, false); },
     [](const TConfiguration& c, const std::string& k) {
       EXPECT_TRUE(c.IsBoolean(k));
       EXPECT_FALSE(c.GetValueBoolean(k));
       EXPECT_FALSE(c.GetValueBoolean(k, true));
     }},
    {"Int64 smallest",
     [](TConfiguration& c, const std::string& k) {
       // The two int64 extremes check that the full range passes through the Int64Value column
       // unchanged.
       c.SetValueInt64(k, std::numeric_limits<int64_t>::min());
     },
     [](const TConfiguration& c, const std::string& k) {
       EXPECT_TRUE(c.IsInt64(k));
       EXPECT_EQ(c.GetValueInt64(k), std::numeric_limits<int64_t>::min());
     }},
    {"Int64 largest",
     [](TConfiguration& c, const std::string& k) {
       c.SetValueInt64(k, std::numeric_limits<int64_t>::max());
     },
     [](const TConfiguration& c, const std::string& k) {
       EXPECT_EQ(c.GetValueInt64(k, 0), std::numeric_limits<int64_t>::max());
     }},
    {"DateTime", [](TConfiguration& c, const std::string& k) { c.SetValueDateTime(k, kWhen); },
     [](const TConfiguration& c, const std::string& k) {
       EXPECT_TRUE(c.IsDateTime(k));
       EXPECT_EQ(c.GetValueDateTime(k), kWhen);
     }},
    {"DateTime of a whole day",
     [](TConfiguration& c, const std::string& k) { c.SetValueDateTime(k, 46000); },
     [](const TConfiguration& c, const std::string& k) {
       EXPECT_TRUE(c.IsDateTime(k));
       EXPECT_EQ(c.GetValueDateTime(k, 0), 46000);
     }},
    {"Text",
     [](TConfiguration& c, const std::string& k) { c.SetValueString(k, "Grüße 日本 'x' \"y\"\n"); },
     [](const TConfiguration& c, const std::string& k) {
       EXPECT_TRUE(c.IsString(k));
       EXPECT_EQ(c.GetValueString(k), "Grüße 日本 'x' \"y\"\n");
     }},
    {"empty Text", [](TConfiguration& c, const std::string& k) { c.SetValueString(k, ""); },
     [](const TConfiguration& c, const std::string& k) {
       EXPECT_TRUE(c.IsString(k));
       // Empty text is a stored value, not an absent one, so the default is not returned.
       EXPECT_EQ(c.GetValueString(k, "default"), "");
     }},
    {"JSON object",
     [](TConfiguration& c, const std::string& k) {
       c.SetValueJSON(k, TJSONObject::Parse(R"({"hibernate":true,"name":"Ñu","n":[1,2]})"));
     },
     [](const TConfiguration& c, const std::string& k) {
       EXPECT_TRUE(c.IsJSONObject(k));
       // The expected side goes through the same parse and serialize, so the check does not depend
       // on the literal's spacing or key order.
       EXPECT_EQ(c.GetValueJSON(k)->Serialize(),
                 TJSONObject::Parse(R"({"hibernate":true,"name":"Ñu","n":[1,2]})")->Serialize());
     }},
    {"JSON array",
     [](TConfiguration& c, const std::string& k) {
       // An array is also accepted as a JSON value and reported by IsJSONObject.
       c.SetValueJSON(k, TJSONObject::Parse(R"([{"version":"a"},"b"])"));
     },
     [](const TConfiguration& c, const std::string& k) {
       EXPECT_TRUE(c.IsJSONObject(k));
       EXPECT_EQ(c.GetValueJSON(k)->Serialize(), R"([{"version":"a"},"b"])");
     }},
};

TEST_F(ConfigurationDBTest, EveryTypeIsWrittenAndReadBack) {
  for (const TTypedValue& value : kTypedValues) {
    SCOPED_TRACE(value.m_Type);
    const std::string key = std::string("key.") + value.m_Type;
    value.m_Write(m_Config, key);
    value.m_Check(m_Config, key);
    EXPECT_TRUE(m_Config.HasValue(key));
    // A second store on the same database finds what the first one wrote.
    TConfigurationDB again(m_Provider);
    value.m_Check(again, key);
  }
  // Each entry wrote one distinct key, so there is one row per entry of kTypedValues.
  EXPECT_EQ(m_Config.Keys().size(), std::size(kTypedValues));
}

TEST_F(ConfigurationDBTest, AWriteReplacesValueAndTypeOfEveryOtherType) {
  for (const TTypedValue& before : kTypedValues) {
    for (const TTypedValue& after : kTypedValues) {
      SCOPED_TRACE(std::string(before.m_Type) + " then " + after.m_Type);
      // The three spellings "key", "KEY" and "Key" must all address the same row, for every pair
      // of types, including a type replaced by itself.
      before.m_Write(m_Config, "key");
      after.m_Write(m_Config, "KEY");
      after.m_Check(m_Config, "Key");
      // Each bool adds 0 or 1, so a sum of 1 means the earlier type no longer shows.
      const int types = m_Config.IsBoolean("key") + m_Config.IsInt64("key") +
                        m_Config.IsDateTime("key") + m_Config.IsString("key") +
                        m_Config.IsJSONObject("key");
      EXPECT_EQ(types, 1);
    }
  }
  // One row for all pairs, listed with the spelling of the very first write.
  EXPECT_EQ(m_Config.Keys(), std::vector<std::string>{"key"});
}

TEST_F(ConfigurationDBTest, KeysCompareWithoutCase) {
  m_Config.SetValueInt64("Server.Port", 8080);
  EXPECT_EQ(m_Config.GetValueInt64("server.port"), 8080);
  m_Config.SetValueInt64("server.port", 2388);
  EXPECT_EQ(m_Config.GetValueInt64("SERVER.PORT"), 2388);
  // The listed key keeps the spelling of its first write, although the second write used
  // lowercase.
  EXPECT_EQ(m_Config.Keys(), std::vector<std::string>{"Server.Port"});
  m_Config.RemoveValue("SERVER.port");
  EXPECT_FALSE(m_Config.HasValue("server.port"));
}

TEST_F(ConfigurationDBTest, AbsentOrOtherTypedValuesGiveTheDefaultOrRaise) {
  m_Config.SetValueString("server.port", "2388");
  EXPECT_TRUE(m_Config.IsString("server.port"));
  EXPECT_FALSE(m_Config.IsInt64("server.port"));
  // The stored text "2388" is not converted to a number; the other type yields the default.
  EXPECT_EQ(m_Config.GetValueInt64("server.port", 7), 7);
  EXPECT_EQ(m_Config.GetValueInt64("language.code", -1), -1);
  EXPECT_EQ(m_Config.GetValueString("avatar.random.value", "none"), "none");
  EXPECT_FALSE(m_Config.GetValueBoolean("web.server.start.OK", false));
  EXPECT_EQ(m_Config.GetValueDateTime("last-active", 0), 0);
  // An absent JSON value reads as nullptr and raises nothing.
  EXPECT_EQ(m_Config.GetValueJSON("switch-data"), nullptr);
  EXPECT_FALSE(m_Config.HasValue("language.code"));

  struct TMissing {
    std::function<void()> m_Read;
    const char* m_Message;
  };
  // The 'server.port' case holds a string, so a row of another type raises the same message as a
  // missing key.
  const TMissing reads[] = {
      {[&] { m_Config.GetValueInt64("language.code"); },
       "Missing value of type 'number' with key 'language.code'"},
      {[&] { m_Config.GetValueInt64("server.port"); },
       "Missing value of type 'number' with key 'server.port'"},
      {[&] { m_Config.GetValueBoolean("web.server.start.OK"); },
       "Missing value of type 'boolean' with key 'web.server.start.OK'"},
      {[&] { m_Config.GetValueString("web.server.start.time"); },
       "Missing value of type 'string' with key 'web.server.start.time'"},
      {[&] { m_Config.GetValueDateTime("last-active"); },
       "Missing value of type 'dateTime' with key 'last-active'"},
  };
  for (const TMissing& read : reads) {
    try {
      read.m_Read();
      // Reached only when the read did not raise; the expected message names the failing case.
      ADD_FAILURE() << read.m_Message;
    } catch (const JSONException& e) {
      EXPECT_STREQ(e.what(), read.m_Message);
    }
  }
}

TEST_F(ConfigurationDBTest, RemovesClearsAndListsKeysInWritingOrder) {
  m_Config.SetValueInt64("b", 1);
  m_Config.SetValueInt64("a", 2);
  m_Config.SetValueBoolean("c", true);
  // The update of "b" keeps it ahead of "a" and "c".
  m_Config.SetValueInt64("b", 3);  // an update keeps its place
  EXPECT_EQ(m_Config.Keys(), (std::vector<std::string>{"b", "a", "c"}));
  m_Config.RemoveValue("a");
  // Removing a key that never existed raises nothing and changes nothing.
  m_Config.RemoveValue("never");
  EXPECT_EQ(m_Config.Keys(), (std::vector<std::string>{"b", "c"}));
  m_Config.Clear();
  EXPECT_TRUE(m_Config.Keys().empty());
  EXPECT_FALSE(m_Config.HasValue("b"));
}

TEST_F(ConfigurationDBTest, OnlyObjectsAndArraysAreJSONValues) {
  EXPECT_THROW(m_Config.SetValueJSON("k", TJSONObject::Create("text")), JSONException);
  EXPECT_THROW(m_Config.SetValueJSON("k", nullptr), JSONException);
  // Neither refused write left a row behind.
  EXPECT_FALSE(m_Config.HasValue("k"));
}

TEST_F(ConfigurationDBTest, FilesAreNeitherReadNorWritten) {
  m_Config.SetValueInt64("server.port", 2388);
  m_Config.SaveToFile(m_Dir.File("nodrix.cfg"));
  EXPECT_FALSE(std::filesystem::exists(m_Dir.File("nodrix.cfg")));
  // The file would set the port to 1; the failed load must leave 2388 in place.
  WriteFileText(m_Dir.File("other.cfg"), R"({"server.port": 1})");
  const TResult<void> loaded = m_Config.LoadFromFile(m_Dir.File("other.cfg"));
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().m_Kind, "EInvalidOperation");
  EXPECT_EQ(m_Config.GetValueInt64("server.port"), 2388);
}

TEST_F(ConfigurationDBTest, KeysAndTextsNeverBecomeSql) {
  // Quotes, statement separators, comment markers and parameter markers (":settingkey", "?") are
  // used as both keys and values and must be stored and found as plain data.
  const std::string attempts[] = {
      "O'Brien",
      "x'); DROP TABLE Configuration; --",
      "\"; DELETE FROM Configuration; --",
      "' OR '1'='1",
      ":settingkey",
      "?",
  };
  for (const std::string& text : attempts) {
    m_Config.SetValueString(text, text);
    m_Config.SetValueJSON(text + ".json", TJSONObject::CreateArray({text}));
  }
  for (const std::string& text : attempts) {
    EXPECT_EQ(m_Config.GetValueString(text), text);
    EXPECT_EQ(m_Config.GetValueJSON(text + ".json")->GetArrayString(0), text);
  }
  // Two rows per text: one string and one JSON array.
  EXPECT_EQ(m_Config.Keys().size(), 2 * std::size(attempts));
  m_Config.RemoveValue("' OR '1'='1");
  // Removing the "' OR '1'='1" key must delete exactly one row, not every row.
  EXPECT_EQ(m_Config.Keys().size(), 2 * std::size(attempts) - 1);
}

TEST(ConfigurationDBSourceTest, NeedsTheDefaultDataSource) {
  // A provider with no data source registered, so the default "$ds" is missing.
  const TDataSourcesProvider provider;
  try {
    TConfigurationDB config(provider);
    ADD_FAILURE();
  } catch (const SqlException& e) {
    EXPECT_STREQ(e.what(), "Undefined datasource: $ds");
  }
}

}  // namespace
