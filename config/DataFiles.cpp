/*
 * Picks the data folder, registers the shared data files as encrypted under a key made from the
 * pass phrase, and creates a missing folder with owner-only rights. DefaultDataDir passes the two
 * built-in paths to ChooseDefaultDataDir.
 */
#include "config/DataFiles.h"

#include <filesystem>

#include "foundation/io/FileIOManager.h"

std::string DefaultDataDir() {
  return ChooseDefaultDataDir(kDefaultDataDir, kFormerDefaultDataDir);
}

std::string ChooseDefaultDataDir(const std::string& current, const std::string& former) {
  std::error_code error;
  // Both checks share one error_code and report errors as false, so an unreadable path counts as
  // absent. The former folder wins only when current is missing and former is a directory.
  if (!std::filesystem::exists(current, error) && std::filesystem::is_directory(former, error)) {
    return former;
  }
  return current;
}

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

void PrepareDataFolder(const std::string& dataDir) {
  namespace fs = std::filesystem;
  // An existing folder keeps its own rights; only a new one is set to owner-only.
  if (fs::exists(dataDir)) {
    return;
  }
  fs::create_directories(dataDir);
  fs::permissions(dataDir, fs::perms::owner_all, fs::perm_options::replace);
}
