/*
 * Implements the file-backed store as one in-memory JSON object, m_Map, guarded by two mutexes.
 * Every writer takes m_ModifyCS and then m_CS, and readers take only m_CS through the Read helper.
 * The typed setters build a JSON value and all pass through Set, while the typed getters hand back
 * values, with JSON values cloned. LoadFromFile parses with no lock held and swaps the result in
 * only on success. SaveToFile writes the pretty-printed map through the file manager while holding
 * both locks.
 */
#include "config/Configuration.h"

#include "foundation/io/FileIOManager.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Mutex.h"

TConfigurationFile::TConfigurationFile(TFileIOManager& files)
    : m_Files(files), m_Map(TJSONObject::CreateObject()) {}

// Locks the source in the same order every writer uses, modify then read, so copying cannot
// deadlock against a writer. The clone is deep, so the two stores share no JSON but do share the
// file manager.
TConfigurationFile::TConfigurationFile(const TConfigurationFile& other)
    : TConfiguration(), m_Files(other.m_Files) {
  TMutexLock modify(other.m_ModifyCS);
  TMutexLock read(other.m_CS);
  m_Map = other.m_Map->Clone();
}

void TConfigurationFile::SaveToFile(const std::string& filePath) {
  // Held during the write: nothing changes between serialising and writing,
  // and two saves never interleave.
  TMutexLock modify(m_ModifyCS);
  TMutexLock read(m_CS);
  m_Files.SaveContent(filePath, m_Map->ToString(true));
}

// The file is read and parsed before any lock is taken, so readers are not blocked during file
// I/O. Only the finished object is swapped in.
TResult<void> TConfigurationFile::LoadFromFile(const std::string& filePath) {
  TJSONObjectPtr loaded;
  try {
    loaded = TJSONObject::LoadFromFile(m_Files, filePath);
    // Treats a null result or a non-object, such as a top-level array, as an error, so the
    // invariant that m_Map is always an object holds.
    if (!loaded || !loaded->IsObject()) {
      throw JSONException("The configuration is not a JSON object");
    }
  } catch (const std::exception& e) {
    // Any std::exception becomes a failure, and the map is left untouched. For example, a parser
    // message "Unexpected token" for "a/nodrix.cfg" becomes "Unexpected token: a/nodrix.cfg",
    // while a message that already holds the path is left as is.
    TFailure failure = TFailure::FromException(e);
    // The file's errors name it; the parser's do not.
    if (failure.m_Message.find(filePath) == std::string::npos) {
      failure.m_Message += ": " + filePath;
    }
    return failure;
  }
  TMutexLock modify(m_ModifyCS);
  TMutexLock read(m_CS);
  // Replaces the whole content, with no merging of old keys.
  m_Map = std::move(loaded);
  return {};
}

// Every typed setter goes through this one method, so all writes follow the same lock order.
void TConfigurationFile::Set(const std::string& key, TJSONObjectPtr value) {
  TMutexLock modify(m_ModifyCS);
  TMutexLock read(m_CS);
  m_Map->SetValue(key, std::move(value));
}

void TConfigurationFile::SetValueJSON(const std::string& key, TJSONObjectPtr value) {
  // Rejects null, strings, numbers and the other scalar types with a throw before any lock is
  // taken, leaving the store unchanged.
  if (!value || !(value->IsObject() || value->IsArray())) {
    throw JSONException("Invalid JSON value for key '" + key + "'");
  }
  Set(key, std::move(value));
}

void TConfigurationFile::SetValueString(const std::string& key, const std::string& value) {
  Set(key, TJSONObject::Create(value));
}

void TConfigurationFile::SetValueInt64(const std::string& key, int64_t value) {
  Set(key, TJSONObject::Create(value));
}

void TConfigurationFile::SetValueBoolean(const std::string& key, bool value) {
  Set(key, TJSONObject::Create(value));
}

void TConfigurationFile::SetValueDateTime(const std::string& key, TDateTime value) {
  Set(key, TJSONObject::CreateDateTime(value));
}

void TConfigurationFile::RemoveValue(const std::string& key) {
  TMutexLock modify(m_ModifyCS);
  TMutexLock read(m_CS);
  m_Map->RemoveValue(key);
}

// Runs the callable on the map under m_CS only. Every caller returns by value, and JSON values are
// cloned, so nothing refers into the map once the lock is released.
template <class TRead>
auto TConfigurationFile::Read(TRead read) const {
  TMutexLock lock(m_CS);
  return read(*m_Map);
}

bool TConfigurationFile::HasValue(const std::string& key) const {
  return Read([&](const TJSONObject& map) { return map.HasValue(key); });
}

TJSONObjectPtr TConfigurationFile::GetValueJSON(const std::string& key) const {
  return Read([&](const TJSONObject& map) -> TJSONObjectPtr {
    const TJSONObject* value = map.GetValue(key);
    // Clones the value so the caller's copy stays valid after a later Set or LoadFromFile replaces
    // it.
    return value ? value->Clone() : nullptr;
  });
}

std::string TConfigurationFile::GetValueString(const std::string& key) const {
  return Read([&](const TJSONObject& map) { return map.GetValueString(key); });
}

std::string TConfigurationFile::GetValueString(const std::string& key,
                                               const std::string& defaultValue) const {
  return Read([&](const TJSONObject& map) { return map.GetValueString(key, defaultValue); });
}

int64_t TConfigurationFile::GetValueInt64(const std::string& key) const {
  return Read([&](const TJSONObject& map) { return map.GetValueNumber(key); });
}

int64_t TConfigurationFile::GetValueInt64(const std::string& key, int64_t defaultValue) const {
  return Read([&](const TJSONObject& map) { return map.GetValueNumber(key, defaultValue); });
}

bool TConfigurationFile::GetValueBoolean(const std::string& key) const {
  return Read([&](const TJSONObject& map) { return map.GetValueBoolean(key); });
}

bool TConfigurationFile::GetValueBoolean(const std::string& key, bool defaultValue) const {
  return Read([&](const TJSONObject& map) { return map.GetValueBoolean(key, defaultValue); });
}

TDateTime TConfigurationFile::GetValueDateTime(const std::string& key) const {
  return Read([&](const TJSONObject& map) { return map.GetValueDateTime(key); });
}

TDateTime TConfigurationFile::GetValueDateTime(const std::string& key,
                                               TDateTime defaultValue) const {
  return Read([&](const TJSONObject& map) { return map.GetValueDateTime(key, defaultValue); });
}

bool TConfigurationFile::HasValueOfType(const std::string& key, TJSONType type) const {
  return Read([&](const TJSONObject& map) {
    const TJSONObject* value = map.GetValue(key);
    // An absent key gives false rather than the exception the getters raise.
    return value != nullptr && value->JSONType() == type;
  });
}

bool TConfigurationFile::IsString(const std::string& key) const {
  return HasValueOfType(key, TJSONType::jtString);
}

bool TConfigurationFile::IsBoolean(const std::string& key) const {
  return HasValueOfType(key, TJSONType::jtBoolean);
}

bool TConfigurationFile::IsDateTime(const std::string& key) const {
  return HasValueOfType(key, TJSONType::jtDateTime);
}

bool TConfigurationFile::IsJSONObject(const std::string& key) const {
  return Read([&](const TJSONObject& map) {
    const TJSONObject* value = map.GetValue(key);
    // Arrays count as well, matching what SetValueJSON accepts.
    return value != nullptr && (value->IsObject() || value->IsArray());
  });
}

bool TConfigurationFile::IsInt64(const std::string& key) const {
  // Any value of type jtNumber counts.
  return HasValueOfType(key, TJSONType::jtNumber);
}

std::vector<std::string> TConfigurationFile::Keys() const {
  return Read([](const TJSONObject& map) {
    std::vector<std::string> keys;
    // Walks the indices from 0 to Count()-1, so the keys come back in member order.
    for (int i = 0; i < map.Count(); ++i) {
      keys.push_back(map.GetKey(i));
    }
    return keys;
  });
}

void TConfigurationFile::Clear() {
  TMutexLock modify(m_ModifyCS);
  TMutexLock read(m_CS);
  // Swaps in a fresh empty object, which keeps the rule that the map is always an object.
  m_Map = TJSONObject::CreateObject();
}

std::unique_ptr<TEntityObject> TConfigurationFile::Clone() const {
  // Goes through the copy constructor, which takes both locks of the source.
  return std::make_unique<TConfigurationFile>(*this);
}

std::string TConfigurationFile::ToString() const {
  return Read([](const TJSONObject& map) { return map.ToString(true); });
}
