/*
 * Builds the systemd installation of the service from the parsed options. The unit name, display
 * name, manual page, runtime folder, program and helper are fixed. Only settings that differ from
 * the defaults become command-line arguments, each as an absolute path. A data folder other than
 * the default one becomes the unit's only writable path. Key and web folders are added as readable
 * paths.
 */
#include "service/ServiceInstallation.h"

#include <filesystem>

#include "service/NodrixService.h"

namespace fs = std::filesystem;

namespace {

// The unit's state folder, /var/lib/<name>, is the default data folder.
constexpr const char* kStateDirectory = "nodrix";

// fs::absolute resolves a relative path against the current working directory without needing the
// path to exist, and it keeps a trailing slash: "data/" run from /home/u gives "/home/u/data/".
std::string Absolute(const std::string& path) {
  return fs::absolute(path).string();
}

}  // namespace

TServiceInstallation NodrixInstallation(const TServiceOptions& options, const std::string& program,
                                        const std::string& helperPath) {
  TServiceInstallation installation{
      "nodrix.service", TNodrixService::kDisplayName, program, {}, options.m_UnitDir};
  installation.m_Documentation = "man:nodrix(8)";
  installation.m_RuntimeDirectory = "nodrix";
  installation.m_HelperPath = helperPath;
  // systemd starts the service in "/": every path must be absolute.
  const std::string dataDir = Absolute(options.m_DataDir);
  // This is an exact string comparison made after Absolute. Only the default folder relies on
  // systemd's state folder; any other folder is passed with --data-dir and opened for writing.
  if (dataDir == kDefaultDataDir) {
    installation.m_StateDirectory = kStateDirectory;
  } else {
    installation.m_Arguments = {"--data-dir", dataDir};
    installation.m_WritablePaths = {dataDir};
  }
  // The system power mode is the default and adds nothing; any other mode adds one argument, such
  // as "--power=dry-run".
  if (options.m_PowerMode != TPowerMode::pmSystem) {
    installation.m_Arguments.push_back(std::string("--power=") +
                                       PowerModeName(options.m_PowerMode));
  }
  // The key file is handled before the web folder, so its option pair comes first on the command
  // line. Each non-empty path is both passed as an option and allowed for reading.
  for (const auto& [option, path] :
       {std::pair{"--key-file", options.m_KeyFile}, std::pair{"--web-dir", options.m_WebDir}}) {
    if (!path.empty()) {
      installation.m_Arguments.insert(installation.m_Arguments.end(), {option, Absolute(path)});
      installation.m_ReadPaths.push_back(Absolute(path));
    }
  }
  return installation;
}
