#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "foundation/json/JSON.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"

// One state of the synchronised data. Any peer creates ids without asking
// anyone, and the ids order all states by creation second, then by the
// random part: "TTTTTTTT-RRRRRRRR" in upper-case hexadecimal.
class TVersion {
 public:
  // The empty version: timestamp 0, random 0, empty id.
  TVersion() = default;
  TVersion(uint32_t timestamp, uint32_t random);
  // The timestamp is the whole seconds since 1970 of the (UTC) date-time.
  static TVersion FromDateTime(uint32_t random, TDateTime utc);
  // "" gives the empty version; a text that is not 17 characters with "-"
  // ninth raises Exception "Invalid version id: " + id. Parts that are not
  // hexadecimal read as 0.
  static TVersion Parse(const std::string& id);

  uint32_t Timestamp() const { return m_Timestamp; }
  uint32_t Random() const { return m_Random; }
  const std::string& Id() const { return m_Id; }
  bool IsEmpty() const { return m_Id.empty(); }
  bool Equals(const TVersion& other) const { return m_Id == other.m_Id; }
  // Nothing (none) is lower than any version; empty is lower than any
  // other version.
  bool IsHigherThan(const TVersion* other) const;
  // "Version{NA}" or "Version{" + date-time + "; " + random + "}".
  std::string ToString() const;

 private:
  uint32_t m_Timestamp = 0;
  uint32_t m_Random = 0;
  std::string m_Id;
};

// The versions of one kind of data a service has seen, oldest first, at most
// GetMaxSize of them. Safe to use from any thread.
class TVersionHistory {
 public:
  static constexpr int kDefaultMaxSize = 20;

  TVersionHistory() = default;
  TVersionHistory(const TVersionHistory& other);
  TVersionHistory& operator=(const TVersionHistory&) = delete;

  // Keeps the version unless its id is held; it becomes current. Drops the
  // oldest versions above the limit.
  void Add(const TVersion& version);
  void Clear();
  bool Contains(const TVersion* version) const;
  // A new version of the present second with a random part from the
  // system's cryptographic source, added and returned.
  TVersion GenerateNewVersion();
  // The same for a given second since 1970 (UTC).
  TVersion GenerateNewVersion(uint32_t unixSeconds);
  int GetCount() const;
  bool GetIsEmpty() const { return GetCount() == 0; }
  int GetMaxSize() const;
  void SetMaxSize(uint16_t size);
  std::optional<TVersion> Current() const;
  std::optional<TVersion> Previous() const;
  // Empty when there is no current version.
  std::string CurrentId() const;

  // The ids, oldest first.
  TJSONObjectPtr SaveToJSON() const;
  // An array replaces the history (the last id becomes current; an invalid
  // id raises); anything else changes nothing.
  void LoadFromJSON(const TJSONObject& json);
  std::string ToString() const;

 private:
  void AddLocked(const TVersion& version) NODRIX_REQUIRES(m_Lock);

  mutable TMutex m_Lock;
  std::deque<TVersion> m_Versions NODRIX_GUARDED_BY(m_Lock);  // oldest first
  std::optional<TVersion> m_Current NODRIX_GUARDED_BY(m_Lock);
  std::optional<TVersion> m_Previous NODRIX_GUARDED_BY(m_Lock);
  int m_SizeLimit NODRIX_GUARDED_BY(m_Lock) = kDefaultMaxSize;
};
