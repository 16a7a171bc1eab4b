#include "platform/DryRunPowerBackend.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "foundation/json/JSON.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/MiscUtils.h"

namespace {

// Appends the text with a single write; false (errno set) when it failed.
bool AppendToFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return false;
  }
  const ssize_t written = write(fd, text.data(), text.size());
  const int writeErrno = errno;
  close(fd);
  if (written != static_cast<ssize_t>(text.size())) {
    errno = written < 0 ? writeErrno : EIO;
    return false;
  }
  return true;
}

}  // namespace

TDryRunPowerBackend::TDryRunPowerBackend(const std::string& dataDir, TLogger& logger,
                                         const TClock& clock)
    : m_LogFilePath((std::filesystem::path(dataDir) / kLogFileName).string()),
      m_Logger(logger),
      m_Clock(clock) {}

void TDryRunPowerBackend::ExecutePowerAction(TPowerKind kind) {
  TJSONObjectPtr entry = TJSONObject::CreateObject();
  entry->SetValueString("action", PowerKindName(kind));
  entry->SetValueNumber("kind", static_cast<int64_t>(kind));
  entry->SetValueString("time", FormatISODateTime(m_Clock.Now()));
  const std::string line = entry->Serialize();

  m_Logger.warn("Dry-run power action: " + line);
  if (!AppendToFile(m_LogFilePath, line + "\n")) {
    m_Logger.debug("Cannot record the power action in " + m_LogFilePath + ": " +
                   std::strerror(errno));
  }
  if (IsSleepKind(kind)) {
    std::this_thread::sleep_for(m_SleepPause);
  }
}
