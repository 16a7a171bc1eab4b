#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json/JSON.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Runtime.h"
#include "sql/Sql.h"

// A data-access object on the default data source ("$ds"). Each operation
// takes a connection from the data source and gives it back when done, also
// on failure, so a DAO may be used from several threads.
class TBaseDAO : public TEntityObject {
 public:
  // Raises SqlException "Undefined datasource: $ds" when there is none.
  explicit TBaseDAO(const TDataSourcesProvider& provider);

  // The schema hook: creates the tables the DAO needs when they are missing
  // (TDataSourcesProvider::RegisterDAO runs it).
  virtual void CreateSchema() = 0;

 protected:
  TAbstractDataSource& m_DataSource;
};

// Helpers for DAOs. The sequence helpers run on the caller's connection, so
// an id drawn inside a transaction belongs to it.
class TCommmonDAO : public TBaseDAO {
 public:
  using TBaseDAO::TBaseDAO;

  // "CREATE SEQUENCE " + name; a name that is not an identifier raises
  // SqlException "Invalid sequence name: " + name.
  static void CreateSequence(TSqlConnection& connection, const std::string& sequenceName);
  // "SELECT NEXT VALUE FOR " + name + " FROM RDB$DATABASE;"; no row raises
  // SqlException "Unable to get unique id from sequence: " + name (so does a
  // value beyond an Integer for GetUniqueIdInteger).
  static int64_t GetUniqueIdInt64(TSqlConnection& connection, const std::string& sequenceName);
  static int GetUniqueIdInteger(TSqlConnection& connection, const std::string& sequenceName);
  // From the sequence UniqueId; no row raises "Unable to get unique id from sequence".
  static int64_t GetGlobalUniqueId(TSqlConnection& connection);

  // EDatabaseError "Cannot access field '<name>' as type Int64" for any
  // other kind of value.
  static int64_t GetFieldAsInt64(const TSqlField& field);
  // A parameter the SQL does not declare raises SqlException "Missing
  // expected parameter in query: " + name.
  static void SetParamAsInt64(TSqlParams& params, const std::string& paramName, int64_t value);
  static void SetParamAsNull(TSqlParams& params, const std::string& paramName);
  // The text's bytes (UTF-8) as a binary value.
  static void SetParamAsBlob(TSqlParams& params, const std::string& paramName,
                             const std::string& value);

  // Runs change between StartTransaction and Commit; on failure rolls back
  // and raises again.
  static void RunInTransaction(TSqlConnection& connection, const std::function<void()>& change);

 protected:
  static int64_t NextValue(TSqlConnection& connection, const std::string& sequenceName,
                           const std::string& failure);
};

// The kinds of value of the typed stores, with their SettingType codes.
enum class TSettingType : int {
  stBoolean = 0,
  stInt64 = 1,
  stDateTime = 2,
  stText = 3,
  stJSON = 4,
};

// Typed values, one row each, in a table of the configuration store's shape:
// SettingId (from a sequence), the key columns, SettingType and one column
// per type (BoolValue "T"/"F", Int64Value, DateTimeValue as the day count,
// TextValue as UTF-8, JsonValue as the pretty-printed text's bytes); a row
// holds only the column of its type. The configuration store keys by
// SettingKey, the per-user settings by UserId and SettingKey. A key is
// given as the values of the key columns, in their order.
class TSettingRowsDAO : public TCommmonDAO {
 public:
  using TKey = std::vector<TSqlValue>;

  // Statements are built from the table's fixed names, never from a value.
  TSettingRowsDAO(const TDataSourcesProvider& provider, std::string table, std::string sequence,
                  std::vector<std::string> keyColumns);

  // Updates the key's row in place or inserts one with a new id; the other
  // value columns become null. One transaction.
  void SetBoolean(const TKey& key, bool value);
  void SetInt64(const TKey& key, int64_t value);
  void SetDateTime(const TKey& key, TDateTime value);
  void SetText(const TKey& key, const std::string& value);
  // An object or an array (else JSONException "Invalid JSON value for key
  // '<key>'"); the last key value is the key's text.
  void SetJSON(const TKey& key, const TJSONObject& value);

  // Nothing when the key has no row or its row holds another type.
  std::optional<bool> GetBoolean(const TKey& key) const;
  std::optional<int64_t> GetInt64(const TKey& key) const;
  std::optional<TDateTime> GetDateTime(const TKey& key) const;
  std::optional<std::string> GetText(const TKey& key) const;
  TJSONObjectPtr GetJSON(const TKey& key) const;

  // The type of the key's row; nothing without a row.
  std::optional<TSettingType> GetType(const TKey& key) const;
  bool ContainsValue(const TKey& key) const { return GetType(key).has_value(); }
  // Whether there was a row.
  bool RemoveValue(const TKey& key);

 protected:
  // Runs the statement with the key's parameters set; prepare fills the
  // rest and runs it.
  template <class TRun>
  auto WithKey(const std::string& sql, const TKey& key, TRun run) const;
  void SetValue(const TKey& key, TSettingType type, TSqlValue value);
  TSqlValue GetValue(const TKey& key, TSettingType type) const;

  const std::string m_Table;
  const std::string m_Sequence;
  const std::vector<std::string> m_KeyColumns;
  const std::string m_KeyCondition;  // "UserId = :userid AND SettingKey = :settingkey"
};
