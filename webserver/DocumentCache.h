#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "foundation/runtime/Mutex.h"
#include "platform/os/PlatformFiles.h"

// The bytes of the documents most recently served (style sheets, scripts,
// page templates), so that a request for an unchanged file costs one stat
// instead of an open and a read. An entry is used only while the file's
// identity, size and change times are still those of the file it was read
// from; a file changed within the settle time is read but not kept (a second
// change within the same tick of the file system's clock would go unseen).
// Files above a size limit are read every time, and the whole cache is
// dropped when it outgrows its limit. Thread-safe.
class TDocumentCache {
 public:
  static constexpr size_t kMaxFileSize = size_t{256} << 10;
  static constexpr size_t kMaxTotalSize = size_t{16} << 20;

  explicit TDocumentCache(std::chrono::nanoseconds settleTime = std::chrono::seconds(1))
      : m_SettleTime(settleTime) {}

  // The file's current bytes; EFOpenError when it cannot be read (a link put
  // in its place is not followed). status, when given, is the file's stat
  // taken a moment ago: it spares another.
  std::shared_ptr<const std::string> Read(const std::string& path,
                                          const TFileStatus* status = nullptr);
  size_t TotalSize() const;

 private:
  struct TEntry {
    TFileStatus m_Stamp;
    std::shared_ptr<const std::string> m_Bytes;
  };

  bool Settled(const TFileStatus& stamp) const;
  void Keep(const std::string& path, const TFileStatus& stamp,
            const std::shared_ptr<const std::string>& bytes);

  const std::chrono::nanoseconds m_SettleTime;
  mutable TMutex m_Lock;
  std::unordered_map<std::string, TEntry> m_Entries NODRIX_GUARDED_BY(m_Lock);
  size_t m_TotalSize NODRIX_GUARDED_BY(m_Lock) = 0;
};
