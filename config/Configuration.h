#pragma once

#include <cstdint>
#include <string>

#include "foundation/json/JSON.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/Result.h"
#include "foundation/runtime/Runtime.h"

class TFileIOManager;

// A typed key/value store that outlives restarts. Each key holds one value
// of one type: Boolean, Int64, DateTime, Text or JSON (an object or an
// array); writing a key with another type replaces value and type. Keys
// compare without letter case. Reads without a default raise JSONException
// "Missing value of type '<type>' with key '<key>'" for an absent key; a
// value of another type raises the JSON layer's type error.
// Any thread may use a store.
class TConfiguration : public TEntityObject {
 public:
  virtual void SaveToFile(const std::string& filePath) = 0;
  // Success when the file was read and parsed; then the whole content is
  // replaced. On any failure the content is kept and the failure says why,
  // naming the file (Text(): "<exception class>: <message>").
  virtual TResult<void> LoadFromFile(const std::string& filePath) = 0;

  // The value must be a JSON object or array.
  virtual void SetValueJSON(const std::string& key, TJSONObjectPtr value) = 0;
  virtual void SetValueString(const std::string& key, const std::string& value) = 0;
  virtual void SetValueInt64(const std::string& key, int64_t value) = 0;
  virtual void SetValueBoolean(const std::string& key, bool value) = 0;
  virtual void SetValueDateTime(const std::string& key, TDateTime value) = 0;
  virtual void RemoveValue(const std::string& key) = 0;
  virtual bool HasValue(const std::string& key) const = 0;

  // A copy of the stored value (nullptr when absent), so that no caller
  // holds on to a value another thread may replace.
  virtual TJSONObjectPtr GetValueJSON(const std::string& key) const = 0;
  virtual std::string GetValueString(const std::string& key) const = 0;
  virtual std::string GetValueString(const std::string& key,
                                     const std::string& defaultValue) const = 0;
  virtual int64_t GetValueInt64(const std::string& key) const = 0;
  virtual int64_t GetValueInt64(const std::string& key, int64_t defaultValue) const = 0;
  virtual bool GetValueBoolean(const std::string& key) const = 0;
  virtual bool GetValueBoolean(const std::string& key, bool defaultValue) const = 0;
  virtual TDateTime GetValueDateTime(const std::string& key) const = 0;
  virtual TDateTime GetValueDateTime(const std::string& key, TDateTime defaultValue) const = 0;

  virtual bool IsString(const std::string& key) const = 0;
  virtual bool IsBoolean(const std::string& key) const = 0;
  virtual bool IsDateTime(const std::string& key) const = 0;
  // An object or an array.
  virtual bool IsJSONObject(const std::string& key) const = 0;
  virtual bool IsInt64(const std::string& key) const = 0;
};

// The store as one JSON object in memory, written whole to its file through
// the data-file manager it is given (so nodrix.cfg and helper.cfg are stored
// encrypted when that manager has them registered, and replaced
// atomically). Members keep the order of their last write; a clone uses the
// same manager.
//
// Locks: m_ModifyCS serialises everything that changes the map or the file
// (set, remove, load, save, clone) and is always taken before m_CS; reads
// take only m_CS.
class TConfigurationFile : public TConfiguration {
 public:
  // Empty until a file is loaded; files must outlive the store.
  explicit TConfigurationFile(TFileIOManager& files);
  TConfigurationFile(const TConfigurationFile& other);

  void SaveToFile(const std::string& filePath) override;
  TResult<void> LoadFromFile(const std::string& filePath) override;

  void SetValueJSON(const std::string& key, TJSONObjectPtr value) override;
  void SetValueString(const std::string& key, const std::string& value) override;
  void SetValueInt64(const std::string& key, int64_t value) override;
  void SetValueBoolean(const std::string& key, bool value) override;
  void SetValueDateTime(const std::string& key, TDateTime value) override;
  void RemoveValue(const std::string& key) override;
  bool HasValue(const std::string& key) const override;

  TJSONObjectPtr GetValueJSON(const std::string& key) const override;
  std::string GetValueString(const std::string& key) const override;
  std::string GetValueString(const std::string& key,
                             const std::string& defaultValue) const override;
  int64_t GetValueInt64(const std::string& key) const override;
  int64_t GetValueInt64(const std::string& key, int64_t defaultValue) const override;
  bool GetValueBoolean(const std::string& key) const override;
  bool GetValueBoolean(const std::string& key, bool defaultValue) const override;
  TDateTime GetValueDateTime(const std::string& key) const override;
  TDateTime GetValueDateTime(const std::string& key, TDateTime defaultValue) const override;

  bool IsString(const std::string& key) const override;
  bool IsBoolean(const std::string& key) const override;
  bool IsDateTime(const std::string& key) const override;
  bool IsJSONObject(const std::string& key) const override;
  bool IsInt64(const std::string& key) const override;

  // The keys in file order.
  std::vector<std::string> Keys() const;
  // Removes every key.
  void Clear();

  bool IsClonable() const override { return true; }
  std::unique_ptr<TEntityObject> Clone() const override;
  // The whole content as pretty-printed JSON.
  std::string ToString() const override;

 private:
  void Set(const std::string& key, TJSONObjectPtr value);
  template <class TRead>
  auto Read(TRead read) const;
  bool HasValueOfType(const std::string& key, TJSONType type) const;

  TFileIOManager& m_Files;
  mutable TMutex m_ModifyCS;
  mutable TMutex m_CS;
  TJSONObjectPtr m_Map NODRIX_GUARDED_BY(m_CS);  // always an object (changes also hold m_ModifyCS)
};
