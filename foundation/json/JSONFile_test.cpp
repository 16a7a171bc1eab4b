#include <gtest/gtest.h>

#include <sstream>

#include "foundation/io/FileIOManager.h"
#include "foundation/io/StreamHelpers.h"
#include "foundation/json/JSON.h"
#include "tests/support/TempDir.h"

namespace {

TEST(JSONFileTest, SavesThroughTheDataFileManagerAndLoadsBack) {
  TTempDir dir;
  const std::string encrypted = dir.File("nodrix.cfg");
  const std::string plain = dir.File("plain.json");
  TFileIOManager::Instance().GetFile(encrypted).SetEncrypted(true);
  TFileIOManager::Instance().SetAutoDetectFormat(true);

  const TJSONObjectPtr value = TJSONObject::Parse(R"({"name":"Night \u00e9","when":"\t36526.5"})");
  value->SaveToFile(encrypted, true);
  value->SaveToFile(plain, false);
  EXPECT_TRUE(TFileIOManager::IsEncryptedFormat(ReadFileText(encrypted)));
  EXPECT_EQ(ReadFileText(plain), value->Serialize());
  EXPECT_TRUE(TJSONObject::LoadFromFile(encrypted)->Equals(value.get()));
  EXPECT_TRUE(TJSONObject::LoadFromFile(plain)->Equals(value.get()));
}

TEST(JSONFileTest, BrokenFileRaisesTheParseException) {
  TTempDir dir;
  WriteFileText(dir.File("broken.json"), "{\"a\": [1, 2");
  EXPECT_THROW(TJSONObject::LoadFromFile(dir.File("broken.json")), JSONException);
}

TEST(JSONFileTest, StreamFormIsACountedString) {
  std::stringstream stream;
  TJSONObject::Parse("[1,2]")->SaveToStream(stream, false);
  TStreamReader reader(stream);
  std::string text;
  ASSERT_TRUE(reader.ReadString(text));
  EXPECT_EQ(text, "[1,2]");
}

}  // namespace
