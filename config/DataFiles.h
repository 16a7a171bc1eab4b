#pragma once

#include <string>

class TFileIOManager;

// Where the data folder is unless the command line names another: the
// installed unit's state folder (StateDirectory=nodrix).
constexpr const char* kDefaultDataDir = "/var/lib/nodrix/";
// The default of the releases before the Debian packages.
constexpr const char* kFormerDefaultDataDir = "/var/lib/vantiro-nodrix/";

// The files of the data folder that the service, the helper and nodrixctl
// share, and how they are stored.
constexpr const char* kMainConfigFile = "nodrix.cfg";
constexpr const char* kHelperConfigFile = "helper.cfg";
constexpr const char* kEventLogFile = "event.log";
constexpr const char* kSessionsFile = "sessions.dat";
constexpr const char* kSyncFile = "sync.dat";
constexpr const char* kMailQueueFolder = "queue";

// The web interface's TLS certificate and key that the service makes when
// the user names none (PEM), and the keys of nodrix.cfg that name the
// user's own pair.
constexpr const char* kTlsCertificateFile = "tls/server.crt";
constexpr const char* kTlsKeyFile = "tls/server.key";
constexpr const char* kTlsCertificatePathKey = "server.tls.cert";
constexpr const char* kTlsKeyPathKey = "server.tls.key";

// The data folder when none is named: kDefaultDataDir, or the former default
// while only that one exists, so that a service or nodrixctl started by hand
// keeps its data. (The package's first installation moves the former folder
// to kDefaultDataDir: its unit's state folder would otherwise be a new one.)
std::string DefaultDataDir();
// That choice between two folders (each ending with "/").
std::string ChooseDefaultDataDir(const std::string& current, const std::string& former);

// Gives the data-file manager the key made from the pass phrase, switches on
// format detection, and registers the encrypted files of the data folder
// (dataDir ends with "/"), so that every program reads the others' files.
void RegisterDataFiles(TFileIOManager& manager, const std::string& dataDir,
                       const std::string& passPhrase);

// A data folder that does not exist yet is created (with its parents),
// private to the service (mode 0700). Raises std::filesystem::filesystem_error.
void PrepareDataFolder(const std::string& dataDir);
