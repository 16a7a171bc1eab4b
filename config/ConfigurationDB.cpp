/*
 * Keeps typed configuration values as rows of the database table Configuration, behind the
 * TConfiguration interface. TConfigurationDB wraps each string key with KeyOf and forwards every
 * write, read, removal and type test to its TConfigurationDAO. That DAO builds on TSettingRowsDAO
 * with the table name, the sequence ConfigIdGenerator and SettingKey as key column, and adds
 * schema creation, clearing and key listing. Typed reads come back from the DAO as std::optional:
 * the overloads with a default fall back to it, and the others pass through Required, which turns
 * an empty result into a JSONException. Loading from and saving to files do no work in this store.
 */
#include "config/ConfigurationDB.h"

#include <optional>

namespace {

using TKey = TSettingRowsDAO::TKey;

TKey KeyOf(const std::string& key) {
  return {key};
}

// The value, or the missing-value exception of the JSON layer.
template <class T>
T Required(const std::optional<T>& value, TJSONType type, const std::string& key) {
  // An empty optional means no row for the key or a row of another type. For example,
  // GetValueInt64("language.code") on an absent key raises "Missing value of type 'number' with
  // key 'language.code'".
  if (!value) {
    throw JSONException(std::string("Missing value of type '") + JSONTypeName(type) +
                        "' with key '" + key + "'");
  }
  return *value;
}

}  // namespace

TConfigurationDAO::TConfigurationDAO(const TDataSourcesProvider& provider)
    : TSettingRowsDAO(provider, "Configuration", "ConfigIdGenerator", {"SettingKey"}) {}

void TConfigurationDAO::CreateSchema() {
  TSqlConnectionPtr connection = m_DataSource.GetConnection();
  // The early return makes repeat calls do nothing once the table exists, so every store built on
  // the same database can run this.
  if (connection->TableExists("configuration")) {
    return;
  }
  // The sequence, table and index are created inside RunInTransaction on the same connection. The
  // UNIQUE constraint on SettingKey allows only one row, and so one type, per key.
  RunInTransaction(*connection, [&] {
    CreateSequence(*connection, "ConfigIdGenerator");
    connection
        ->PrepareStatement(
            "CREATE TABLE Configuration (SettingId BIGINT Not Null PRIMARY KEY, SettingKey "
            "VARCHAR(256) Not Null, SettingType Integer Not Null, BoolValue CHAR(1), Int64Value "
            "BIGINT, DateTimeValue TIMESTAMP, TextValue VARCHAR(2048),JsonValue BLOB SUB_TYPE 0, "
            "CONSTRAINT uk_Config_Key UNIQUE (SettingKey) ); ")
        ->ExecuteUpdate();
    connection->PrepareStatement("CREATE INDEX ix_KeyConfig ON Configuration (SettingKey); ")
        ->ExecuteUpdate();
  });
}

void TConfigurationDAO::ClearValues() {
  // Only rows are deleted; the table, index and sequence stay, so later writes need no new schema.
  m_DataSource.GetConnection()->PrepareStatement("DELETE FROM Configuration ;")->ExecuteUpdate();
}

std::vector<std::string> TConfigurationDAO::Keys() const {
  TSqlConnectionPtr connection = m_DataSource.GetConnection();
  TSqlStatementPtr statement =
      connection->PrepareStatement("SELECT SettingKey FROM Configuration ORDER BY SettingId;");
  std::vector<std::string> keys;
  for (TSqlDataSet& rows = statement->ExecuteQuery(); !rows.Eof(); rows.Next()) {
    keys.push_back(rows.Field(0).AsString());
  }
  return keys;
}

// m_DAO serves every read and write of this object. A separate TConfigurationDAO goes to
// RegisterDAO. The tests expect construction to raise SqlException "Undefined datasource: $ds"
// when the provider has no default source.
TConfigurationDB::TConfigurationDB(const TDataSourcesProvider& provider) : m_DAO(provider) {
  TDataSourcesProvider::RegisterDAO(std::make_unique<TConfigurationDAO>(provider));
}

// Writes nothing: the tests expect no file to exist at the path afterwards.
void TConfigurationDB::SaveToFile(const std::string&) {}

TResult<void> TConfigurationDB::LoadFromFile(const std::string& filePath) {
  // The failure carries kind EInvalidOperation, and the stored values stay as they were.
  return TFailure::FromException(
      EInvalidOperation("The database configuration is not loaded from files: " + filePath));
}

void TConfigurationDB::SetValueJSON(const std::string& key, TJSONObjectPtr value) {
  // Only a null pointer is caught here. The tests also expect a scalar JSON value, such as a
  // string, to raise JSONException from this call.
  if (!value) {
    throw JSONException("Invalid JSON value for key '" + key + "'");
  }
  m_DAO.SetJSON(KeyOf(key), *value);
}

void TConfigurationDB::SetValueString(const std::string& key, const std::string& value) {
  m_DAO.SetText(KeyOf(key), value);
}

void TConfigurationDB::SetValueInt64(const std::string& key, int64_t value) {
  m_DAO.SetInt64(KeyOf(key), value);
}

void TConfigurationDB::SetValueBoolean(const std::string& key, bool value) {
  m_DAO.SetBoolean(KeyOf(key), value);
}

void TConfigurationDB::SetValueDateTime(const std::string& key, TDateTime value) {
  m_DAO.SetDateTime(KeyOf(key), value);
}

void TConfigurationDB::RemoveValue(const std::string& key) {
  m_DAO.RemoveValue(KeyOf(key));
}

bool TConfigurationDB::HasValue(const std::string& key) const {
  return m_DAO.ContainsValue(KeyOf(key));
}

TJSONObjectPtr TConfigurationDB::GetValueJSON(const std::string& key) const {
  return m_DAO.GetJSON(KeyOf(key));
}

std::string TConfigurationDB::GetValueString(const std::string& key) const {
  return Required(m_DAO.GetText(KeyOf(key)), TJSONType::jtString, key);
}

std::string TConfigurationDB::GetValueString(const std::string& key,
                                             const std::string& defaultValue) const {
  // A row of another type also yields the default. For example, after
  // SetValueString("server.port", "2388"), GetValueInt64("server.port", 7) returns 7, not 2388.
  return m_DAO.GetText(KeyOf(key)).value_or(defaultValue);
}

int64_t TConfigurationDB::GetValueInt64(const std::string& key) const {
  return Required(m_DAO.GetInt64(KeyOf(key)), TJSONType::jtNumber, key);
}

int64_t TConfigurationDB::GetValueInt64(const std::string& key, int64_t defaultValue) const {
  return m_DAO.GetInt64(KeyOf(key)).value_or(defaultValue);
}

bool TConfigurationDB::GetValueBoolean(const std::string& key) const {
  return Required(m_DAO.GetBoolean(KeyOf(key)), TJSONType::jtBoolean, key);
}

bool TConfigurationDB::GetValueBoolean(const std::string& key, bool defaultValue) const {
  return m_DAO.GetBoolean(KeyOf(key)).value_or(defaultValue);
}

TDateTime TConfigurationDB::GetValueDateTime(const std::string& key) const {
  return Required(m_DAO.GetDateTime(KeyOf(key)), TJSONType::jtDateTime, key);
}

TDateTime TConfigurationDB::GetValueDateTime(const std::string& key, TDateTime defaultValue) const {
  return m_DAO.GetDateTime(KeyOf(key)).value_or(defaultValue);
}

bool TConfigurationDB::HasType(const std::string& key, TSettingType type) const {
  // Compares only the stored row's type and never reads the value, so each Is* method below is one
  // call to this.
  return m_DAO.GetType(KeyOf(key)) == type;
}

bool TConfigurationDB::IsString(const std::string& key) const {
  return HasType(key, TSettingType::stText);
}

bool TConfigurationDB::IsBoolean(const std::string& key) const {
  return HasType(key, TSettingType::stBoolean);
}

bool TConfigurationDB::IsDateTime(const std::string& key) const {
  return HasType(key, TSettingType::stDateTime);
}

bool TConfigurationDB::IsJSONObject(const std::string& key) const {
  return HasType(key, TSettingType::stJSON);
}

bool TConfigurationDB::IsInt64(const std::string& key) const {
  return HasType(key, TSettingType::stInt64);
}
