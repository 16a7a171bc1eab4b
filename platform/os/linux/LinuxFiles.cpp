/*
 * Implements the file helpers with POSIX calls, reporting errno as std::system_category errors.
 * ReplaceFileDurably writes through TTempFile, a mkostemp file that its destructor unlinks unless
 * Release follows a successful rename. ReadAll, WriteAll and StatusOf are shared by the readers
 * and the writers. Every descriptor is opened close-on-exec, so child processes inherit none of
 * them.
 */
#include "platform/os/PlatformFiles.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <filesystem>

namespace {

// Reads errno at the moment of the call. It must run before any later call, such as close, that
// could overwrite errno.
std::error_code LastError() {
  return {errno, std::system_category()};
}

// Closes the descriptor and, unless released, removes the temporary file.
class TTempFile {
 public:
  explicit TTempFile(std::string path) : m_Path(std::move(path)) {
    // mkostemp replaces the trailing XXXXXX of m_Path in place and creates the file with mode
    // 0600. On failure m_Fd is -1.
    m_Fd = ::mkostemp(m_Path.data(), O_CLOEXEC);
  }
  ~TTempFile() {
    if (m_Fd >= 0) {
      ::close(m_Fd);
    }
    if (!m_Released) {
      ::unlink(m_Path.c_str());
    }
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  int Fd() const { return m_Fd; }
  const std::string& Path() const { return m_Path; }
  // Sets m_Fd to -1 so the destructor does not close the descriptor again. The result of close is
  // returned because close can report a deferred write error.
  int Close() {
    const int result = ::close(m_Fd);
    m_Fd = -1;
    return result;
  }
  // After the rename, the temporary name no longer exists. Release skips the unlink.
  void Release() { m_Released = true; }

 private:
  std::string m_Path;
  int m_Fd = -1;
  bool m_Released = false;
};

bool WriteAll(int fd, std::string_view bytes) {
  // write may take fewer bytes than asked. The loop resumes with the rest and retries when a
  // signal interrupts the call.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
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

std::error_code ReadAll(int fd, std::string& bytes) {
  // Appends to bytes without clearing it, so any earlier content stays in front.
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return LastError();
    }
    // A read of zero bytes is the end of the file.
    if (n == 0) {
      return {};
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

// Flushing the folder makes the rename itself durable. A bare file name has an empty parent, so
// "." is used instead. Failing to open the folder is ignored.
void SyncFolderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// A timespec of {1, 500000000} becomes 1.5 s after the clock's epoch.
std::chrono::system_clock::time_point TimePoint(const timespec& time) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

TFileStatus StatusOf(const struct stat& status) {
  TFileStatus result;
  result.m_Device = status.st_dev;
  result.m_Inode = status.st_ino;
  result.m_Size = status.st_size;
  result.m_Regular = S_ISREG(status.st_mode);
  result.m_Link = S_ISLNK(status.st_mode);
  result.m_Modified = TimePoint(status.st_mtim);
  result.m_Changed = TimePoint(status.st_ctim);
  return result;
}

}  // namespace

std::error_code ReadFileBytes(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return LastError();
  }
  const std::error_code error = ReadAll(fd, bytes);
  ::close(fd);
  return error;
}

std::error_code ReplaceFileDurably(const std::string& path, std::string_view bytes) {
  // The temporary file sits in the same folder as path, so the rename stays on one file system and
  // replaces the target in one step.
  TTempFile temp(path + ".XXXXXX");
  // The steps run in order: write, fsync, close, rename. The first failure returns its errno, and
  // the destructor then closes and unlinks the temporary file.
  if (temp.Fd() < 0 || !WriteAll(temp.Fd(), bytes) || ::fsync(temp.Fd()) != 0 ||
      temp.Close() != 0 || ::rename(temp.Path().c_str(), path.c_str()) != 0) {
    return LastError();
  }
  temp.Release();
  SyncFolderOf(path);
  return {};
}

std::error_code CreateNewPrivateFile(const std::string& path, std::string_view bytes) {
  // O_EXCL makes the open fail with EEXIST when the path exists, which leaves the existing file
  // untouched.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    return LastError();
  }
  const bool written = WriteAll(fd, bytes);
  const std::error_code error = written ? std::error_code() : LastError();
  ::close(fd);
  return error;
}

std::FILE* OpenLockedFile(const std::string& path, const char* mode, bool create,
                          std::error_code& error) {
  // Only a plain read mode without create opens read-only. "rb" gives O_RDONLY, while "r+", "w",
  // "a" or create give O_RDWR.
  const int flags = mode[0] == 'r' && mode[1] != '+' && !create ? O_RDONLY : O_RDWR;
  // There is no O_TRUNC, even for "w", so nothing is cut before the lock is held. fdopen does not
  // truncate either.
  const int fd = ::open(path.c_str(), flags | (create ? O_CREAT : 0) | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = LastError();
    return nullptr;
  }
  std::FILE* file = nullptr;
  // LOCK_NB makes a held lock fail at once instead of waiting. The lock belongs to the descriptor,
  // so closing the stream releases it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || (file = ::fdopen(fd, mode)) == nullptr) {
    error = LastError();
    ::close(fd);
    return nullptr;
  }
  error.clear();
  return file;
}

std::error_code TruncateFile(std::FILE* file) {
  // Truncates through the stream's descriptor. The file offset is not moved.
  return ::ftruncate(::fileno(file), 0) == 0 ? std::error_code() : LastError();
}

std::unique_ptr<std::streambuf> CreateUnnamedTempFile(const std::string& prefix) {
  std::error_code error;
  // On POSIX systems this follows TMPDIR, else /tmp.
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) {
    return nullptr;
  }
  std::string path = (folder / (prefix + "XXXXXX")).string();
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  ::unlink(path.c_str());
  // The name is already unlinked, so the file lasts only as long as the descriptor. The
  // stdio_filebuf takes over the descriptor.
  auto buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(
      fd, std::ios::in | std::ios::out | std::ios::binary);
  if (!buffer->is_open()) {
    ::close(fd);
    return nullptr;
  }
  return buffer;
}

std::optional<TFileStatus> FileStatus(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return StatusOf(status);
}

std::optional<TFileStatus> LinkStatus(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return StatusOf(status);
}

std::error_code ReadFileNoFollow(const std::string& path, std::string& bytes, TFileStatus& status) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. Links in
  // earlier components still resolve.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    return LastError();
  }
  std::error_code error = ReadAll(fd, bytes);
  // fstat on the open descriptor describes the file that was actually read, not whatever the path
  // names afterwards.
  struct stat opened {};
  if (!error && ::fstat(fd, &opened) != 0) {
    error = LastError();
  }
  ::close(fd);
  if (!error) {
    // On any error, status is left as the caller passed it.
    status = StatusOf(opened);
  }
  return error;
}
