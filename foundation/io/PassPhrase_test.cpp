/*
 * Tests the built-in phrase's length, how key files lose their final line end, and the order
 * option, then environment, then built-in phrase.
 */
#include "foundation/io/PassPhrase.h"

#include <gtest/gtest.h>

#include "foundation/io/FileErrors.h"
#include "tests/support/TempDir.h"

namespace {

TEST(PassPhraseTest, BuiltInPhraseHas135Characters) {
  EXPECT_EQ(BuiltInPassPhrase().size(), 135u);
}

// Only the last line end goes: "two\n\n" keeps one LF, blanks stay, and a lone CR is kept.
TEST(PassPhraseTest, KeyFileDropsOneFinalLineEnd) {
  TTempDir dir;
  const struct {
    std::string content;
    std::string phrase;
  } cases[] = {
      {"secret", "secret"}, {"secret\n", "secret"},       {"secret\r\n", "secret"},
      {"two\n\n", "two\n"}, {"  spaced \n", "  spaced "}, {"cr only\r", "cr only\r"},
  };
  for (const auto& c : cases) {
    WriteFileText(dir.File("key"), c.content);
    EXPECT_EQ(ReadPassPhraseFile(dir.File("key")), c.phrase);
  }
}

TEST(PassPhraseTest, EmptyOrMissingKeyFileIsAnError) {
  TTempDir dir;
  // Each of these contents is empty once its line end is stripped, so all fail with EFileError,
  // while a missing file fails to open.
  for (const char* content : {"", "\n", "\r\n"}) {
    WriteFileText(dir.File("key"), content);
    EXPECT_THROW(ReadPassPhraseFile(dir.File("key")), EFileError);
  }
  EXPECT_THROW(ReadPassPhraseFile(dir.File("missing")), EFOpenError);
}

TEST(PassPhraseTest, OptionBeatsEnvironmentBeatsBuiltIn) {
  TTempDir dir;
  WriteFileText(dir.File("option"), "from option\n");
  WriteFileText(dir.File("env"), "from environment\n");
  const std::string env = dir.File("env");
  EXPECT_EQ(ResolvePassPhrase(dir.File("option"), env.c_str()), "from option");
  EXPECT_EQ(ResolvePassPhrase("", env.c_str()), "from environment");
  // An empty and a null environment value both fall through to the built-in phrase.
  EXPECT_EQ(ResolvePassPhrase("", ""), BuiltInPassPhrase());
  EXPECT_EQ(ResolvePassPhrase("", nullptr), BuiltInPassPhrase());
}

}  // namespace
