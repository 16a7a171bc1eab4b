#include "foundation/io/AtomicFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "foundation/io/FileErrors.h"

namespace {

// Closes the descriptor and, unless released, removes the temporary file.
class TTempFile {
 public:
  explicit TTempFile(const std::string& target) : m_Path(target + ".XXXXXX") {
    m_Fd = mkostemp(m_Path.data(), O_CLOEXEC);
  }
  ~TTempFile() {
    if (m_Fd >= 0) {
      close(m_Fd);
    }
    if (!m_Released) {
      unlink(m_Path.c_str());
    }
  }
  int Fd() const { return m_Fd; }
  const std::string& Path() const { return m_Path; }
  int Close() {
    const int result = close(m_Fd);
    m_Fd = -1;
    return result;
  }
  void Release() { m_Released = true; }

 private:
  std::string m_Path;
  int m_Fd = -1;
  bool m_Released = false;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

void SyncFolderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ThrowOpenError(path, errno);
  }
  try {
    std::string content = ReadWholeFile(fd, path);
    close(fd);
    return content;
  } catch (...) {
    close(fd);
    throw;
  }
}

std::string ReadWholeFile(int fd, const std::string& path) {
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      ThrowOpenError(path, errno);
    }
    if (n == 0) {
      return content;
    }
    content.append(buffer, static_cast<size_t>(n));
  }
}

void ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  TTempFile temp(path);
  if (temp.Fd() < 0) {
    ThrowCreateError(path, errno);
  }
  if (!WriteAll(temp.Fd(), bytes) || fsync(temp.Fd()) != 0 || temp.Close() != 0 ||
      rename(temp.Path().c_str(), path.c_str()) != 0) {
    ThrowCreateError(path, errno);
  }
  temp.Release();
  SyncFolderOf(path);
}
