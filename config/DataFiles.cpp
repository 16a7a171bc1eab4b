#include "config/DataFiles.h"

#include "foundation/io/FileIOManager.h"

void RegisterDataFiles(TFileIOManager& manager, const std::string& dataDir,
                       const std::string& passPhrase) {
  manager.SetDefaultEncryptionKey(passPhrase);
  manager.SetAutoDetectFormat(true);
  for (const char* file :
       {kMainConfigFile, kHelperConfigFile, kSessionsFile, kEventLogFile, kSyncFile}) {
    manager.GetFile(dataDir + file).SetEncrypted(true);
  }
  manager.GetFile(dataDir + kMailQueueFolder + "/*.eml").SetEncrypted(true);
}
