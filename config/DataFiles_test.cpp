#include "config/DataFiles.h"

#include <gtest/gtest.h>

#include "foundation/io/FileIOManager.h"

namespace {

TEST(DataFilesTest, RegistersTheSharedFilesAsEncrypted) {
  TFileIOManager manager;
  RegisterDataFiles(manager, "/data/", "phrase");
  EXPECT_TRUE(manager.GetAutoDetectFormat());
  for (const char* path : {"/data/nodrix.cfg", "/data/helper.cfg", "/data/sessions.dat",
                           "/data/event.log", "/data/sync.dat", "/data/queue/17.eml"}) {
    EXPECT_TRUE(manager.IsEncryptionOn(path)) << path;
  }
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
  const std::string bytes = first.EncryptContent("settings");
  EXPECT_EQ(first.DecryptContent(bytes), "settings");
  EXPECT_NE(second.DecryptContent(bytes), "settings");
}

}  // namespace
