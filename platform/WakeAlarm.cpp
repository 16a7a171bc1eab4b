/*
 * Sets or clears the real-time clock's wake alarm through one open file: it writes "0" to clear
 * any alarm, then the seconds since the epoch, and logs the outcome. WakeAlarmPath chooses the
 * file a power mode may write.
 */
#include "platform/WakeAlarm.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "foundation/logging/Logger.h"

namespace {

// A single write call is made; a short write counts as failure. Its errno is set to EIO, since a
// partial write leaves errno unset and the caller's message would otherwise show a stale reason.
bool WriteAll(int fd, const std::string& text) {
  const ssize_t written = write(fd, text.data(), text.size());
  if (written == static_cast<ssize_t>(text.size())) {
    return true;
  }
  if (written >= 0) {
    errno = EIO;
  }
  return false;
}

}  // namespace

TWakeAlarmFile::TWakeAlarmFile(std::string path, TLogger& logger)
    : m_Path(std::move(path)), m_Logger(logger) {}

bool TWakeAlarmFile::Set(std::optional<std::chrono::sys_seconds> at) const {
  if (m_Path.empty()) {
    // No path counts as success, and nothing is logged.
    return true;
  }
  // O_CREAT only matters for a regular file standing in for the attribute.
  const int fd = open(m_Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // When open fails, the writes are skipped and errno still holds open's reason.
  bool written = fd >= 0 && WriteAll(fd, "0\n");
  if (written && at) {
    written = WriteAll(fd, std::to_string(at->time_since_epoch().count()) + "\n");
  }
  // errno is saved before close, which may overwrite it, so the warning names the failing open or
  // write.
  const int error = errno;
  if (fd >= 0) {
    close(fd);
  }
  if (!written) {
    m_Logger.warn("Cannot set the wake-up alarm in " + m_Path + ": " + std::strerror(error));
    return false;
  }
  m_Logger.info(at ? "Wake-up alarm set to " + std::to_string(at->time_since_epoch().count()) +
                         " in " + m_Path
                   : "Wake-up alarm cleared in " + m_Path);
  return true;
}

std::string WakeAlarmPath(const std::string& configured, TPowerMode mode) {
  if (!configured.empty()) {
    return configured;
  }
  // Never the real clock in a dry run, whatever else the configuration says.
  return mode == TPowerMode::pmDryRun ? std::string() : TWakeAlarmFile::kDefaultPath;
}
