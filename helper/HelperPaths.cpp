/*
 * Computes the helper's per-user paths from environment values the caller passes in. It touches
 * the file system only for the welcome flag and the running mark; errors land in std::error_code
 * values and are not acted on.
 */
#include "helper/HelperPaths.h"

#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

fs::path UserConfigFolder(const char* xdgConfigHome, const char* home) {
  // An empty XDG_CONFIG_HOME counts as unset.
  if (xdgConfigHome != nullptr && *xdgConfigHome != '\0') {
    return fs::path(xdgConfigHome) / "nodrix";
  }
  return fs::path(home != nullptr ? home : "") / ".config" / "nodrix";
}

bool TakeWelcomeFlag(const fs::path& folder) {
  const fs::path flag = folder / "welcome";
  std::error_code error;
  if (fs::exists(flag, error)) {
    return false;
  }
  fs::create_directories(folder, error);
  // Written even if creating the folder failed; a failed write is not reported, so true is still
  // returned.
  std::ofstream(flag) << "0\n";
  return true;
}

fs::path MarkHelperRunning(const char* xdgRuntimeDir) {
  std::error_code error;
  const fs::path folder = xdgRuntimeDir != nullptr && *xdgRuntimeDir != '\0'
                              ? fs::path(xdgRuntimeDir)
                              : fs::temp_directory_path(error);
  const fs::path lock = folder / "nodrix-helper.lock";
  // Append mode creates a missing file but keeps whatever another helper wrote there.
  std::ofstream(lock, std::ios::app).flush();
  return lock;
}

fs::path LocalHelpPage(const fs::path& programFolder) {
  const fs::path page = fs::path("help") / "Introduction" / "Welcome.htm";
  for (const fs::path& web :
       {programFolder / ".." / "web", programFolder / ".." / "share" / "nodrix" / "web"}) {
    std::error_code error;
    if (fs::is_regular_file(web / page, error)) {
      return fs::weakly_canonical(web / page, error);
    }
  }
  return {};
}
