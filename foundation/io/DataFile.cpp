#include "foundation/io/DataFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "foundation/io/FileErrors.h"

TDataFile::~TDataFile() {
  Close();
}

bool TDataFile::Exists() const {
  std::error_code ec;
  return std::filesystem::is_regular_file(m_FilePath, ec);
}

void TDataFile::Delete() {
  Close();
  std::error_code ec;
  std::filesystem::remove(m_FilePath, ec);
}

void TDataFile::CreateFile() {
  Open("w+b", true);
}

void TDataFile::OpenForAppend() {
  Open("a+b", true);
}

void TDataFile::OpenForRead() {
  Open("rb", false);
}

void TDataFile::Open(const char* mode, bool create) {
  std::lock_guard lock(m_ReadWriteLock);
  if (m_Stream != nullptr) {
    std::fclose(m_Stream);
    m_Stream = nullptr;
  }
  // Take the lock before anything is cut, so a file another process holds
  // is left as it is.
  const int fd = open(m_FilePath.c_str(), (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0600);
  if (fd < 0) {
    ThrowOpenError(m_FilePath, errno);
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    ThrowOpenError(m_FilePath, error);
  }
  if (mode[0] == 'w' && ftruncate(fd, 0) != 0) {
    const int error = errno;
    close(fd);
    ThrowCreateError(m_FilePath, error);
  }
  m_Stream = fdopen(fd, mode[0] == 'w' ? "r+b" : mode);
  if (m_Stream == nullptr) {
    const int error = errno;
    close(fd);
    ThrowOpenError(m_FilePath, error);
  }
}

void TDataFile::Close() {
  std::lock_guard lock(m_ReadWriteLock);
  if (m_Stream != nullptr) {
    std::fclose(m_Stream);
    m_Stream = nullptr;
  }
}

bool TDataFile::IsOpen() const {
  std::lock_guard lock(m_ReadWriteLock);
  return m_Stream != nullptr;
}

bool TDataFile::ReadLine(std::string& text) {
  std::lock_guard lock(m_ReadWriteLock);
  text.clear();
  if (m_Stream == nullptr) {
    return false;
  }
  bool any = false;
  for (int c = std::getc(m_Stream); c != EOF; c = std::getc(m_Stream)) {
    any = true;
    if (c == '\r') {
      const int next = std::getc(m_Stream);
      if (next != '\n' && next != EOF) {
        std::ungetc(next, m_Stream);
      }
      return true;
    }
    if (c == '\n') {
      return true;
    }
    text.push_back(static_cast<char>(c));
  }
  return any;
}

void TDataFile::WriteLine(const std::string& text) {
  std::lock_guard lock(m_ReadWriteLock);
  if (m_Stream == nullptr) {
    throw EFileError("File not open \"" + m_FilePath + "\"");
  }
  std::fseek(m_Stream, 0, SEEK_END);
  const std::string line = text + "\r\n";
  if (std::fwrite(line.data(), 1, line.size(), m_Stream) != line.size() ||
      std::fflush(m_Stream) != 0) {
    throw EFileError("Cannot write file \"" + m_FilePath + "\"");
  }
}
