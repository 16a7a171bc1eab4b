#include "peers/Version.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "foundation/crypt/Random.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Mutex.h"

namespace {

constexpr TDateTime kUnixEpoch = 25569.0;  // 1970-01-01 as a day count
constexpr size_t kIdLength = 17;

std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// Not hexadecimal reads as 0.
uint32_t ReadHex(const std::string& text) {
  uint32_t value = 0;
  for (char c : text) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                  : -1;
    if (digit < 0) {
      return 0;
    }
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

}  // namespace

TVersion::TVersion(uint32_t timestamp, uint32_t random)
    : m_Timestamp(timestamp), m_Random(random), m_Id(Hex8(timestamp) + "-" + Hex8(random)) {}

TVersion TVersion::FromDateTime(uint32_t random, TDateTime utc) {
  const double seconds = std::floor((utc - kUnixEpoch) * 86400.0 + 1e-6);
  return TVersion(static_cast<uint32_t>(static_cast<int64_t>(seconds)), random);
}

TVersion TVersion::Parse(const std::string& id) {
  if (id.empty()) {
    return TVersion();
  }
  if (id.size() != kIdLength || id[8] != '-') {
    throw Exception("Invalid version id: " + id);
  }
  return TVersion(ReadHex(id.substr(0, 8)), ReadHex(id.substr(9)));
}

bool TVersion::IsHigherThan(const TVersion* other) const {
  if (other == nullptr) {
    return true;
  }
  if (!IsEmpty() && other->IsEmpty()) {
    return true;
  }
  return m_Id > other->m_Id;
}

std::string TVersion::ToString() const {
  if (IsEmpty()) {
    return "Version{NA}";
  }
  const TDateTime when = kUnixEpoch + static_cast<double>(m_Timestamp) / 86400.0;
  return "Version{" + FormatISODateTime(when) + "; " + Hex8(m_Random) + "}";
}

TVersionHistory::TVersionHistory(const TVersionHistory& other) {
  TMutexLock lock(other.m_Lock);
  m_Versions = other.m_Versions;
  m_Current = other.m_Current;
  m_Previous = other.m_Previous;
  m_SizeLimit = other.m_SizeLimit;
}

void TVersionHistory::Add(const TVersion& version) {
  TMutexLock lock(m_Lock);
  AddLocked(version);
}

void TVersionHistory::AddLocked(const TVersion& version) {
  for (const TVersion& held : m_Versions) {
    if (held.Equals(version)) {
      return;
    }
  }
  m_Versions.push_back(version);
  m_Previous = m_Current;
  m_Current = version;
  while (static_cast<int>(m_Versions.size()) > m_SizeLimit) {
    const std::string dropped = m_Versions.front().Id();
    m_Versions.pop_front();
    if (m_Current && m_Current->Id() == dropped) {
      m_Current.reset();
    }
    if (m_Previous && m_Previous->Id() == dropped) {
      m_Previous.reset();
    }
  }
}

void TVersionHistory::Clear() {
  TMutexLock lock(m_Lock);
  m_Versions.clear();
  m_Current.reset();
  m_Previous.reset();
}

bool TVersionHistory::Contains(const TVersion* version) const {
  if (version == nullptr) {
    return false;
  }
  TMutexLock lock(m_Lock);
  for (const TVersion& held : m_Versions) {
    if (held.Equals(*version)) {
      return true;
    }
  }
  return false;
}

TVersion TVersionHistory::GenerateNewVersion() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return GenerateNewVersion(
      static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count()));
}

TVersion TVersionHistory::GenerateNewVersion(uint32_t unixSeconds) {
  const TVersion version(unixSeconds, TRandom().NextLongword());
  Add(version);
  return version;
}

int TVersionHistory::GetCount() const {
  TMutexLock lock(m_Lock);
  return static_cast<int>(m_Versions.size());
}

int TVersionHistory::GetMaxSize() const {
  TMutexLock lock(m_Lock);
  return m_SizeLimit;
}

void TVersionHistory::SetMaxSize(uint16_t size) {
  TMutexLock lock(m_Lock);
  m_SizeLimit = size;
}

std::optional<TVersion> TVersionHistory::Current() const {
  TMutexLock lock(m_Lock);
  return m_Current;
}

std::optional<TVersion> TVersionHistory::Previous() const {
  TMutexLock lock(m_Lock);
  return m_Previous;
}

std::string TVersionHistory::CurrentId() const {
  TMutexLock lock(m_Lock);
  return m_Current ? m_Current->Id() : std::string();
}

TJSONObjectPtr TVersionHistory::SaveToJSON() const {
  TMutexLock lock(m_Lock);
  TJSONObjectPtr array = TJSONObject::CreateArray();
  for (const TVersion& version : m_Versions) {
    array->AddArrayString(version.Id());
  }
  return array;
}

void TVersionHistory::LoadFromJSON(const TJSONObject& json) {
  if (!json.IsArray()) {
    return;
  }
  std::deque<TVersion> parsed;
  for (int i = 0; i < json.Count(); ++i) {
    parsed.push_back(TVersion::Parse(json.GetArrayString(i)));
  }
  TMutexLock lock(m_Lock);
  m_Versions.clear();
  m_Current.reset();
  m_Previous.reset();
  for (const TVersion& version : parsed) {
    AddLocked(version);
  }
}

std::string TVersionHistory::ToString() const {
  TMutexLock lock(m_Lock);
  std::ostringstream text;
  text << "TVersionHistory@" << std::hex << reinterpret_cast<uintptr_t>(this) << "[";
  for (size_t i = 0; i < m_Versions.size(); ++i) {
    text << (i > 0 ? ", " : "") << m_Versions[i].ToString();
  }
  text << "]";
  return text.str();
}
