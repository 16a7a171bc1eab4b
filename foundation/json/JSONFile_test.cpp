/*
 * Tests the file and stream forms of a JSON value. A value is saved through a TFileIOManager and
 * loaded back from both an encrypted file and a plain file, and a save's encryption follows the
 * registration of the manager passed in. A broken plain file raises JSONException, while an
 * encrypted file that does not decrypt to JSON raises one fixed EFileError. SaveToStream writes a
 * counted string that TStreamReader reads back.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "foundation/io/FileErrors.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/io/StreamHelpers.h"
#include "foundation/json/JSON.h"
#include "tests/support/TempDir.h"

namespace {

TEST(JSONFileTest, SavesThroughTheDataFileManagerAndLoadsBack) {
  TTempDir dir;
  const std::string encrypted = dir.File("nodrix.cfg");
  const std::string plain = dir.File("plain.json");
  TFileIOManager files;
  files.GetFile(encrypted).SetEncrypted(true);
  files.SetAutoDetectFormat(true);

  const TJSONObjectPtr value = TJSONObject::Parse(R"({"name":"Night \u00e9","when":"\t36526.5"})");
  value->SaveToFile(files, encrypted, true);
  // The plain file is saved compact, so its bytes can be compared with Serialize.
  value->SaveToFile(files, plain, false);
  EXPECT_TRUE(TFileIOManager::IsEncryptedFormat(ReadFileText(encrypted)));
  EXPECT_EQ(ReadFileText(plain), value->Serialize());
  // Equals compares compact texts, so the pretty-printed encrypted file still matches once loaded.
  EXPECT_TRUE(TJSONObject::LoadFromFile(files, encrypted)->Equals(value.get()));
  EXPECT_TRUE(TJSONObject::LoadFromFile(files, plain)->Equals(value.get()));

  // Encryption is what the manager handed in was told, not a process-wide state.
  const std::string elsewhere = dir.File("elsewhere.cfg");
  TFileIOManager unregistered;
  value->SaveToFile(unregistered, elsewhere, false);
  EXPECT_EQ(ReadFileText(elsewhere), value->Serialize());
  // Registering the path on files makes that manager's next save of the same path encrypted, while
  // the unregistered manager's save stayed plain.
  files.GetFile(elsewhere).SetEncrypted(true);
  value->SaveToFile(files, elsewhere, false);
  EXPECT_TRUE(TFileIOManager::IsEncryptedFormat(ReadFileText(elsewhere)));
}

TEST(JSONFileTest, BrokenFileRaisesTheParseException) {
  TTempDir dir;
  WriteFileText(dir.File("broken.json"), "{\"a\": [1, 2");
  // A plain file's syntax error keeps the parser's JSONException rather than the EFileError used
  // for decrypted files.
  EXPECT_THROW(TJSONObject::LoadFromFile(TFileIOManager(), dir.File("broken.json")), JSONException);
}

// What an encrypted file decrypts to is either random bytes (another key) or
// secret: a failure never quotes it, unlike the parse error of a plain file.
TEST(JSONFileTest, EncryptedFileThatDoesNotDecryptToJSONIsAWrongKeyOrDamage) {
  TTempDir dir;
  const std::string path = dir.File("nodrix.cfg");
  TFileIOManager reader;
  reader.SetAutoDetectFormat(true);
  TFileIOManager otherKey;
  otherKey.SetDefaultEncryptionKey("not the phrase the reader has");
  const std::string secret = R"({"user.passw":"0123456789ABCDEF0123456789ABCDEF"})";
  const struct {
    const char* m_What;
    const TFileIOManager& m_Writer;
    std::string m_Content;
  } cases[] = {
      {"another key", otherKey, secret},
      {"text that is no JSON", reader, "user.passw=0123456789"},
      {"JSON cut short", reader, secret.substr(0, secret.size() - 3)},
      {"a malformed escape", reader, R"(["\uZZZZ"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_What);
    WriteFileText(path, c.m_Writer.EncryptContent(c.m_Content));
    try {
      TJSONObject::LoadFromFile(reader, path);
      ADD_FAILURE() << "loaded";
    } catch (const EFileError& e) {
      EXPECT_EQ(std::string(e.what()),
                "\"" + path + "\" cannot be decrypted: wrong key or damaged file");
    }
  }
  // The intact secret under the reader's own key loads, so the failures above come from the
  // content and not from the reader.
  WriteFileText(path, reader.EncryptContent(secret));
  EXPECT_EQ(TJSONObject::LoadFromFile(reader, path)->Serialize(), secret);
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
