#include "webserver/DocumentCache.h"

#include <sys/stat.h>

#include "foundation/io/AtomicFile.h"

namespace {

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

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
    return std::make_shared<const std::string>(ReadWholeFile(path));
  }
  if (!S_ISREG(status.st_mode) || static_cast<size_t>(status.st_size) > kMaxFileSize) {
    return std::make_shared<const std::string>(ReadWholeFile(path));
  }
  const TStamp stamp{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
  {
    std::lock_guard lock(m_Lock);
    auto found = m_Entries.find(path);
    if (found != m_Entries.end() && found->second.m_Stamp == stamp) {
      return found->second.m_Bytes;
    }
  }
  // Read outside the lock. Had the file changed since the stat, its next
  // stat differs from the stamp kept here, and it is read again.
  auto bytes = std::make_shared<const std::string>(ReadWholeFile(path));
  std::lock_guard lock(m_Lock);
  auto& entry = m_Entries[path];
  m_TotalSize -= entry.m_Bytes != nullptr ? entry.m_Bytes->size() : 0;
  if (m_TotalSize + bytes->size() > kMaxTotalSize) {
    m_Entries.clear();
    m_TotalSize = 0;
    m_Entries[path] = TEntry{stamp, bytes};
  } else {
    entry = TEntry{stamp, bytes};
  }
  m_TotalSize += bytes->size();
  return bytes;
}

size_t TDocumentCache::TotalSize() const {
  std::lock_guard lock(m_Lock);
  return m_TotalSize;
}
