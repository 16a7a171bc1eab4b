/*
 * Publishes the web port in a world-readable file of the runtime folder: Write stages the number
 * in port.tmp, sets its permissions and renames it over port, and Remove, also run by the
 * destructor, deletes the file only if this object wrote it.
 */
#include "service/PortFile.h"

#include <filesystem>
#include <fstream>

#include "foundation/logging/Logger.h"

namespace fs = std::filesystem;

namespace {

// Every user may read, only the service write (the unit's umask is 0077).
constexpr fs::perms kReadableByAll =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
// 0755: users can enter and list the folder to reach the port file.
constexpr fs::perms kFolderOpenToAll = fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec;

}  // namespace

TPortFile::TPortFile(std::string runtimeDir, TLogger& logger)
    : m_RuntimeDir(std::move(runtimeDir)), m_Logger(logger) {}

TPortFile::~TPortFile() {
  Remove();
}

void TPortFile::Write(int port) {
  if (m_RuntimeDir.empty()) {
    m_Logger.debug("No runtime folder (--runtime-dir or RUNTIME_DIRECTORY): no port file");
    return;
  }
  const fs::path path = fs::path(m_RuntimeDir) / kFileName;
  const fs::path temp = fs::path(m_RuntimeDir) / (std::string(kFileName) + ".tmp");
  try {
    // Only a folder created here gets these permissions; an existing one keeps its mode.
    if (fs::create_directories(m_RuntimeDir)) {
      fs::permissions(m_RuntimeDir, kFolderOpenToAll, fs::perm_options::replace);
    }
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << port << '\n';
      out.close();
      // Checked after close so a failed write or flush is caught, not just a failed open.
      if (!out) {
        throw fs::filesystem_error("cannot write", temp, std::make_error_code(std::errc::io_error));
      }
    }
    // Permissions go on before the rename, so port never appears with the unit's umask mode.
    fs::permissions(temp, kReadableByAll, fs::perm_options::replace);
    fs::rename(temp, path);
    m_Written = true;
    m_Logger.debug("Port " + std::to_string(port) + " written to " + path.string());
  } catch (const std::exception& e) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    m_Logger.warn("Could not write the port file " + path.string() + ": " + e.what());
  }
}

void TPortFile::Remove() {
  if (!m_Written) {
    return;
  }
  // Cleared first so a second Remove, such as the destructor's after an explicit call, does
  // nothing.
  m_Written = false;
  std::error_code error;
  const fs::path path = fs::path(m_RuntimeDir) / kFileName;
  if (!fs::remove(path, error) && error) {
    m_Logger.warn("Could not remove the port file " + path.string() + ": " + error.message());
  }
}
