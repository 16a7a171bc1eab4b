#pragma once

#include <string>

class TFileIOManager;

// Where the data folder is unless the command line names another.
constexpr const char* kDefaultDataDir = "/var/lib/vantiro-nodrix/";

// The files of the data folder that the service, the helper and nodrixctl
// share, and how they are stored.
constexpr const char* kMainConfigFile = "nodrix.cfg";
constexpr const char* kHelperConfigFile = "helper.cfg";
constexpr const char* kEventLogFile = "event.log";
constexpr const char* kSessionsFile = "sessions.dat";
constexpr const char* kSyncFile = "sync.dat";
constexpr const char* kMailQueueFolder = "queue";

// Gives the data-file manager the key made from the pass phrase, switches on
// format detection, and registers the encrypted files of the data folder
// (dataDir ends with "/"), so that every program reads the others' files.
void RegisterDataFiles(TFileIOManager& manager, const std::string& dataDir,
                       const std::string& passPhrase);

// A data folder that does not exist yet is created (with its parents),
// private to the service (mode 0700). Raises std::filesystem::filesystem_error.
void PrepareDataFolder(const std::string& dataDir);
