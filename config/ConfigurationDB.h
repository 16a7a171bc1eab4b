#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/Configuration.h"
#include "sql/Dao.h"

// The rows of the table Configuration: one typed value per key (the column
// SettingKey, compared without case as the file store's keys are).
class TConfigurationDAO : public TSettingRowsDAO {
 public:
  explicit TConfigurationDAO(const TDataSourcesProvider& provider);

  // Creates the sequence ConfigIdGenerator, the table and its index when the
  // table is missing.
  void CreateSchema() override;
  void ClearValues();
  // In the order they were first written.
  std::vector<std::string> Keys() const;
};

// The configuration store on the default data source ("$ds") of a
// provider: each value is a row of the table Configuration, written at once.
// The constructor makes the schema when it is missing.
//
// Reads with a default return it when the key holds no value of the type
// asked for (no row, or a row of another type); reads without a default
// raise JSONException "Missing value of type '<type>' with key '<key>'"
// then. LoadFromFile and SaveToFile do no work: LoadFromFile fails with
// EInvalidOperation, since nothing was loaded. Any thread may use it.
class TConfigurationDB : public TConfiguration {
 public:
  explicit TConfigurationDB(const TDataSourcesProvider& provider);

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

  // The keys in the order they were first written.
  std::vector<std::string> Keys() const { return m_DAO.Keys(); }
  // Removes every key.
  void Clear() { m_DAO.ClearValues(); }

 private:
  bool HasType(const std::string& key, TSettingType type) const;

  TConfigurationDAO m_DAO;
};
