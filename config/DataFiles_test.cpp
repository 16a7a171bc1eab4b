/*
 * Tests which paths RegisterDataFiles marks as encrypted and that the pass phrase makes the key.
 * It also checks how ChooseDefaultDataDir picks between two folders made in a temporary directory.
 */
#include "config/DataFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/io/FileIOManager.h"
#include "tests/support/TempDir.h"

namespace {

TEST(DataFilesTest, RegistersTheSharedFilesAsEncrypted) {
  TFileIOManager manager;
  RegisterDataFiles(manager, "/data/", "phrase");
  EXPECT_TRUE(manager.GetAutoDetectFormat());
  for (const char* path : {"/data/nodrix.cfg", "/data/helper.cfg", "/data/sessions.dat",
                           "/data/event.log", "/data/sync.dat", "/data/queue/17.eml"}) {
    EXPECT_TRUE(manager.IsEncryptionOn(path)) << path;
  }
  // Unregistered names, another folder and a non-.eml file in the queue folder stay unencrypted,
  // so only the registered paths and the pattern match.
  for (const char* path :
       {"/data/log.properties", "/data/server.log", "/other/nodrix.cfg", "/data/queue/17.txt"}) {
    EXPECT_FALSE(manager.IsEncryptionOn(path)) << path;
  }
}

TEST(DataFilesTest, ThePassPhraseMakesTheKey) {
  TFileIOManager first;
  TFileIOManager second;
  RegisterDataFiles(first, "/data/", "one phrase");
  RegisterDataFiles(second, "/data/", "another phrase");
  // Content encrypted under one phrase decrypts back only with that manager; the second manager's
  // key gives other text.
  const std::string bytes = first.EncryptContent("settings");
  EXPECT_EQ(first.DecryptContent(bytes), "settings");
  EXPECT_NE(second.DecryptContent(bytes), "settings");
}

// The former default folder is kept only while it alone holds data.
TEST(DataFilesTest, TheDefaultFolderFallsBackToTheFormerOneOnlyWhileThatAloneExists) {
  struct TCase {
    const char* m_Name;
    bool m_Current;
    bool m_Former;
    bool m_ExpectFormer;
  };
  const TCase cases[] = {
      {"a new machine", false, false, false},
      {"an earlier release's data", false, true, true},
      {"both", true, true, false},
      {"the packaged service's data", true, false, false},
  };
  // Each case gets a fresh temporary root, so folders from one case never leak into the next.
  for (const TCase& c : cases) {
    TTempDir root;
    // The trailing slash keeps the header's rule that both folders end with "/".
    const std::string current = root.File("nodrix") + "/";
    const std::string former = root.File("vantiro-nodrix") + "/";
    if (c.m_Current) {
      std::filesystem::create_directory(current);
    }
    if (c.m_Former) {
      std::filesystem::create_directory(former);
    }
    // Only the row with the former folder alone expects it; e.g. "both" expects current, since
    // current exists.
    EXPECT_EQ(ChooseDefaultDataDir(current, former), c.m_ExpectFormer ? former : current)
        << c.m_Name;
  }
}

}  // namespace
