/*
 * Read serves a document's bytes from memory when a fresh stat matches the one kept with them. On
 * a miss it reads the file without following a link put in its place and keeps the bytes only when
 * the file was settled and fully read. Lookup and Keep each take the lock, but the file is read
 * outside it. Entries hold shared_ptr bytes, so callers keep the bytes they were given even after
 * Keep replaces or clears entries.
 */
#include "webserver/DocumentCache.h"

#include <cerrno>

#include "foundation/io/FileErrors.h"
#include "foundation/runtime/Mutex.h"

std::shared_ptr<const std::string> TDocumentCache::Read(const std::string& path,
                                                        const TFileStatus* known) {
  std::optional<TFileStatus> status;
  if (known != nullptr) {
    status = *known;
  } else if (!(status = FileStatus(path))) {
    // A failed stat reports the errno it left.
    ThrowOpenError(path, errno);
  }
  if (status->m_Regular && static_cast<size_t>(status->m_Size) <= kMaxFileSize) {
    TMutexLock lock(m_Lock);
    auto found = m_Entries.find(path);
    // A hit needs the whole kept status to equal the current one, so any change of identity, size
    // or times causes a fresh read.
    if (found != m_Entries.end() && found->second.m_Stamp == *status) {
      return found->second.m_Bytes;
    }
  }
  // Read outside the lock, and kept under the status of the file read, which
  // is the one the path check saw unless it was replaced meanwhile.
  std::string content;
  TFileStatus opened;
  if (const std::error_code error = ReadFileNoFollow(path, content, opened)) {
    ThrowOpenError(path, error.value());
  }
  auto bytes = std::make_shared<const std::string>(std::move(content));
  // The read counts only if its byte count equals the opened file's size, so a file that grew or
  // shrank while being read is not kept.
  if (opened.m_Regular && bytes->size() == static_cast<size_t>(opened.m_Size) &&
      bytes->size() <= kMaxFileSize && Settled(opened)) {
    Keep(path, opened, bytes);
  }
  return bytes;
}

bool TDocumentCache::Settled(const TFileStatus& stamp) const {
  const auto settledBefore =
      std::chrono::system_clock::now() -
      std::chrono::duration_cast<std::chrono::system_clock::duration>(m_SettleTime);
  // Both the modification and the status-change times must lie before now minus the settle time.
  // With a settle time of 1 s, a file changed 0.5 s ago is read but not kept.
  return stamp.m_Modified <= settledBefore && stamp.m_Changed <= settledBefore;
}

void TDocumentCache::Keep(const std::string& path, const TFileStatus& stamp,
                          const std::shared_ptr<const std::string>& bytes) {
  TMutexLock lock(m_Lock);
  auto found = m_Entries.find(path);
  if (found != m_Entries.end()) {
    m_TotalSize -= found->second.m_Bytes->size();
    m_Entries.erase(found);
  }
  // Rather than evicting single entries, the whole cache is dropped when the new bytes would take
  // the total past kMaxTotalSize.
  if (m_TotalSize + bytes->size() > kMaxTotalSize) {
    m_Entries.clear();
    m_TotalSize = 0;
  }
  m_Entries.emplace(path, TEntry{stamp, bytes});
  m_TotalSize += bytes->size();
}

size_t TDocumentCache::TotalSize() const {
  TMutexLock lock(m_Lock);
  return m_TotalSize;
}
