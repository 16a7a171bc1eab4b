/*
 * Implements the locked line file. Open gets the stream through OpenLockedFile and keeps it in
 * m_Stream, which every method touches only under m_ReadWriteLock. The public opening calls differ
 * only in mode and in whether a missing file is made. Close, Delete and the destructor release the
 * stream; ReadLine and WriteLine work on whatever stream is open.
 */
#include "foundation/io/DataFile.h"

#include <filesystem>

#include "foundation/io/FileErrors.h"
#include "foundation/runtime/Mutex.h"
#include "platform/os/PlatformFiles.h"

TDataFile::~TDataFile() {
  Close();
}

bool TDataFile::Exists() const {
  std::error_code ec;
  return std::filesystem::is_regular_file(m_FilePath, ec);
}

void TDataFile::Delete() {
  // Closing first drops this object's handle before removal; a failed removal is swallowed through
  // the error code.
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
  TMutexLock lock(m_ReadWriteLock);
  if (m_Stream != nullptr) {
    std::fclose(m_Stream);
    m_Stream = nullptr;
  }
  // Take the lock before anything is cut, so a file another process holds
  // is left as it is.
  std::error_code error;
  m_Stream = OpenLockedFile(m_FilePath, mode[0] == 'w' ? "r+b" : mode, create, error);
  if (m_Stream == nullptr) {
    ThrowOpenError(m_FilePath, error.value());
  }
  // If cutting fails, the stream is closed again so the object is not left open on an uncut file.
  if (mode[0] == 'w' && (error = TruncateFile(m_Stream))) {
    std::fclose(m_Stream);
    m_Stream = nullptr;
    ThrowCreateError(m_FilePath, error.value());
  }
}

void TDataFile::Close() {
  TMutexLock lock(m_ReadWriteLock);
  if (m_Stream != nullptr) {
    std::fclose(m_Stream);
    m_Stream = nullptr;
  }
}

bool TDataFile::IsOpen() const {
  TMutexLock lock(m_ReadWriteLock);
  return m_Stream != nullptr;
}

bool TDataFile::ReadLine(std::string& text) {
  TMutexLock lock(m_ReadWriteLock);
  text.clear();
  if (m_Stream == nullptr) {
    return false;
  }
  bool any = false;
  // Reads byte by byte so CR, LF and CR LF all end a line; after a CR one more byte is read and
  // pushed back unless it is LF, so CR LF counts once.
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
  // any separates an empty last line from end of data: "a\n" gives "a", then false.
  return any;
}

void TDataFile::WriteLine(const std::string& text) {
  TMutexLock lock(m_ReadWriteLock);
  if (m_Stream == nullptr) {
    throw EFileError("File not open \"" + m_FilePath + "\"");
  }
  // C requires a positioning call between a read and a following write on an update stream, and
  // seeking to the end keeps every line appended even after reads moved the position.
  std::fseek(m_Stream, 0, SEEK_END);
  const std::string line = text + "\r\n";
  if (std::fwrite(line.data(), 1, line.size(), m_Stream) != line.size() ||
      std::fflush(m_Stream) != 0) {
    throw EFileError("Cannot write file \"" + m_FilePath + "\"");
  }
}
