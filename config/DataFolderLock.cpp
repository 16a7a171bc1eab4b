#include "config/DataFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

TDataFolderLock::~TDataFolderLock() {
  Release();
}

bool TDataFolderLock::TryAcquire() {
  if (m_Fd >= 0) {
    return true;
  }
  m_InUse = false;
  m_Error.clear();
  const int fd = open(m_Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return Fail(false, std::strerror(errno));
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? Fail(true, "in use by another process")
                                : Fail(false, std::strerror(error));
  }
  // The holder's process id, for whoever wonders who holds the folder.
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0) {
    [[maybe_unused]] ssize_t written = write(fd, pid.data(), pid.size());
  }
  m_Fd = fd;
  return true;
}

void TDataFolderLock::Release() {
  if (m_Fd >= 0) {
    close(m_Fd);
    m_Fd = -1;
  }
}

bool TDataFolderLock::Fail(bool inUse, std::string error) {
  m_InUse = inUse;
  m_Error = std::move(error);
  return false;
}
