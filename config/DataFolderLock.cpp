/*
 * Holds an exclusive lock on the data folder's lock file and writes the holder's process id into
 * it. TryAcquire opens and locks the file, Release closes it, and the destructor calls Release.
 */
#include "config/DataFolderLock.h"

#include <string>

#include "platform/os/PlatformFiles.h"
#include "platform/os/PlatformSystem.h"

TDataFolderLock::~TDataFolderLock() {
  Release();
}

bool TDataFolderLock::TryAcquire() {
  // A second call while holding succeeds without reopening, and InUse and Error stay as they were.
  if (m_File != nullptr) {
    return true;
  }
  // The results of an earlier failure are cleared first, so they describe only this attempt.
  m_InUse = false;
  m_Error.clear();
  std::error_code error;
  std::FILE* file = OpenLockedFile(m_Path, "r+b", true, error);
  if (file == nullptr) {
    // Only a would-block error means another holder; any other error is passed on with the
    // system's text.
    return error == std::errc::operation_would_block ? Fail(true, "in use by another process")
                                                     : Fail(false, error.message());
  }
  // The holder's process id, for whoever wonders who holds the folder.
  if (!TruncateFile(file)) {
    std::fputs((std::to_string(CurrentProcessId()) + "\n").c_str(), file);
    std::fflush(file);
  }
  m_File = file;
  return true;
}

void TDataFolderLock::Release() {
  if (m_File != nullptr) {
    // Closing the file gives up the lock; the tests see another holder acquire it right after
    // Release.
    std::fclose(m_File);
    m_File = nullptr;
  }
}

bool TDataFolderLock::Fail(bool inUse, std::string error) {
  m_InUse = inUse;
  m_Error = std::move(error);
  return false;
}
