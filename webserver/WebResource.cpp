/*
 * Keeps one ETag per file of the documents folder, computed from the full path, the size and the
 * last write time. Entries sit in a map keyed by the full path and guarded by a lock. GetETag
 * joins the folder and the URL, and answers from a cached entry while it is at most
 * kMaxEntryAgeSeconds old by the injected clock. Otherwise it reads the file's status again and
 * stores the new entry.
 */
#include "webserver/WebResource.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "foundation/logging/Logger.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/Mutex.h"
#include "webserver/WebText.h"

void TWebResourceList::AddOrUpdate(const TWebResource& resource) {
  TMutexLock lock(m_Lock);
  // insert_or_assign replaces an entry of the same path, so each path has exactly one entry.
  m_MapByPath.insert_or_assign(resource.GetPath(), resource);
}

std::optional<TWebResource> TWebResourceList::FindByPath(const std::string& path) const {
  TMutexLock lock(m_Lock);
  auto found = m_MapByPath.find(path);
  if (found == m_MapByPath.end()) {
    return std::nullopt;
  }
  // The entry is returned by value, so the caller holds nothing that the lock guards.
  return found->second;
}

int TWebResourceList::Count() const {
  TMutexLock lock(m_Lock);
  return static_cast<int>(m_MapByPath.size());
}

TWebResourceManager::TWebResourceManager(std::string documentsFolder, const TClock& clock,
                                         TLogger& logger)
    : m_ResBaseFilePath(std::move(documentsFolder)), m_Clock(clock), m_Logger(logger) {
  m_Logger.debug("Init resource manager");
}

std::string TWebResourceManager::ComputeETag(const std::string& fullPath, uint64_t size,
                                             int64_t unixTime) {
  // Each field is hex with at least two upper-case digits: size 10 and time 1 give "<hash>-0A-01".
  return HexText(HashText(fullPath)) + "-" + HexText(size) + "-" +
         HexText(static_cast<uint64_t>(unixTime));
}

std::optional<TWebResource> TWebResourceManager::ReadResource(const std::string& fullPath) const {
  namespace fs = std::filesystem;
  std::error_code error;
  // A missing path, a folder or a failed check all yield no resource, which GetETag turns into an
  // empty string.
  if (!fs::is_regular_file(fullPath, error)) {
    return std::nullopt;
  }
  uint64_t size = fs::file_size(fullPath, error);
  fs::file_time_type written = fs::last_write_time(fullPath, error);
  if (error) {
    return std::nullopt;
  }
  auto systemTime = std::chrono::file_clock::to_sys(written);
  auto unixMilliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(systemTime.time_since_epoch()).count();
  // Rounds to the nearest second: 1499 ms gives 1 and 1500 ms gives 2.
  int64_t unixTime = (unixMilliseconds + 500) / 1000;

  TWebResource resource;
  resource.m_Path = fullPath;
  resource.m_LastUpdate = DateTimeFromTimePoint(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(systemTime));
  resource.m_Size = size;
  resource.m_ETag = ComputeETag(fullPath, size, unixTime);
  // An entry's age is counted from the time it was read, by the injected clock, not from the
  // file's write time.
  resource.m_TimeStamp = m_Clock.Now();
  return resource;
}

std::string TWebResourceManager::GetETag(const std::string& url, bool forceRefresh) {
  const std::string fullPath = m_ResBaseFilePath + url;
  if (!forceRefresh) {
    std::optional<TWebResource> cached = m_Resources.FindByPath(fullPath);
    // The comparison is "<=", so an entry exactly 120 seconds old is still used and one 121
    // seconds old is read again.
    if (cached && MillisecondsBetween(cached->GetTimeStampEtag(), m_Clock.Now()) <=
                      int64_t{kMaxEntryAgeSeconds} * 1000) {
      return cached->GetETag();
    }
  }
  std::optional<TWebResource> fresh = ReadResource(fullPath);
  if (!fresh) {
    // Nothing is cached for a missing file, so the next call checks the file system again.
    return {};
  }
  m_Resources.AddOrUpdate(*fresh);
  return fresh->GetETag();
}
