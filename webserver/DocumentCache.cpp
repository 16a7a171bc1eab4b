#include "webserver/DocumentCache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/io/AtomicFile.h"
#include "foundation/io/FileErrors.h"

namespace {

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::chrono::nanoseconds SinceEpoch(const timespec& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

}  // namespace

TDocumentCache::TStamp::TStamp(const struct stat& status)
    : m_Device(status.st_dev),
      m_Inode(status.st_ino),
      m_Size(status.st_size),
      m_Modified(status.st_mtim),
      m_Changed(status.st_ctim) {}

bool TDocumentCache::TStamp::operator==(const TStamp& other) const {
  return m_Device == other.m_Device && m_Inode == other.m_Inode && m_Size == other.m_Size &&
         SameTime(m_Modified, other.m_Modified) && SameTime(m_Changed, other.m_Changed);
}

std::shared_ptr<const std::string> TDocumentCache::Read(const std::string& path,
                                                        const struct stat* known) {
  struct stat status {};
  if (known != nullptr) {
    status = *known;
  } else if (::stat(path.c_str(), &status) != 0) {
    ThrowOpenError(path, errno);
  }
  if (S_ISREG(status.st_mode) && static_cast<size_t>(status.st_size) <= kMaxFileSize) {
    std::lock_guard lock(m_Lock);
    auto found = m_Entries.find(path);
    if (found != m_Entries.end() && found->second.m_Stamp == TStamp(status)) {
      return found->second.m_Bytes;
    }
  }
  // Read outside the lock, and kept under the stat of the file read, which
  // is the one the path check saw unless it was replaced meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    ThrowOpenError(path, errno);
  }
  std::shared_ptr<const std::string> bytes;
  struct stat opened {};
  try {
    bytes = std::make_shared<const std::string>(ReadWholeFile(fd, path));
  } catch (...) {
    ::close(fd);
    throw;
  }
  const bool stated = ::fstat(fd, &opened) == 0;
  ::close(fd);
  if (stated && S_ISREG(opened.st_mode) && bytes->size() == static_cast<size_t>(opened.st_size) &&
      bytes->size() <= kMaxFileSize && Settled(TStamp(opened))) {
    Keep(path, TStamp(opened), bytes);
  }
  return bytes;
}

bool TDocumentCache::Settled(const TStamp& stamp) const {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto settledBefore = SinceEpoch(now) - m_SettleTime;
  return SinceEpoch(stamp.m_Modified) <= settledBefore &&
         SinceEpoch(stamp.m_Changed) <= settledBefore;
}

void TDocumentCache::Keep(const std::string& path, const TStamp& stamp,
                          const std::shared_ptr<const std::string>& bytes) {
  std::lock_guard lock(m_Lock);
  auto found = m_Entries.find(path);
  if (found != m_Entries.end()) {
    m_TotalSize -= found->second.m_Bytes->size();
    m_Entries.erase(found);
  }
  if (m_TotalSize + bytes->size() > kMaxTotalSize) {
    m_Entries.clear();
    m_TotalSize = 0;
  }
  m_Entries.emplace(path, TEntry{stamp, bytes});
  m_TotalSize += bytes->size();
}

size_t TDocumentCache::TotalSize() const {
  std::lock_guard lock(m_Lock);
  return m_TotalSize;
}
