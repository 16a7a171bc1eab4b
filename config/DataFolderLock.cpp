#include "config/DataFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TDataFolderLock::~TDataFolderLock() {
  Release();
}

bool TDataFolderLock::TryAcquire() {
  if (m_Fd >= 0) {
    return true;
  }
  const int fd = open(m_Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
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
