#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"

class TClock;
class TLogger;

// What the ETag cache knows of one file.
class TWebResource {
 public:
  const std::string& GetPath() const { return m_Path; }
  TDateTime GetLastUpdate() const { return m_LastUpdate; }
  uint64_t GetSize() const { return m_Size; }
  const std::string& GetETag() const { return m_ETag; }
  // When the entry was made.
  TDateTime GetTimeStampEtag() const { return m_TimeStamp; }

 private:
  friend class TWebResourceManager;

  std::string m_Path;  // full file path
  TDateTime m_LastUpdate = 0;
  uint64_t m_Size = 0;
  std::string m_ETag;
  TDateTime m_TimeStamp = 0;
};

// Entries by the exact file path (names that differ only in case are
// different files here); AddOrUpdate replaces an entry of the same path.
// Thread-safe.
class TWebResourceList {
 public:
  void AddOrUpdate(const TWebResource& resource);
  std::optional<TWebResource> FindByPath(const std::string& path) const;
  int Count() const;

 private:
  mutable TMutex m_Lock;
  std::unordered_map<std::string, TWebResource> m_MapByPath NODRIX_GUARDED_BY(m_Lock);
};

// The ETag cache of the documents folder. An entry is recomputed from the
// file's size and last write time when it is older than 120 seconds or a
// refresh is forced, so an unchanged file costs no read to answer 304.
class TWebResourceManager {
 public:
  static constexpr int kMaxEntryAgeSeconds = 120;

  TWebResourceManager(std::string documentsFolder, const TClock& clock, TLogger& logger);

  // ETag = hex(HashText(full path)) + "-" + hex(size) + "-" + hex(Unix time
  // of the last write, rounded to seconds). Empty for a missing file or a
  // folder. url starts with "/".
  std::string GetETag(const std::string& url, bool forceRefresh);

  // The ETag of a file's values, as GetETag computes it.
  static std::string ComputeETag(const std::string& fullPath, uint64_t size, int64_t unixTime);

 private:
  std::optional<TWebResource> ReadResource(const std::string& fullPath) const;

  const std::string m_ResBaseFilePath;
  const TClock& m_Clock;
  TLogger& m_Logger;
  TWebResourceList m_Resources;
};
