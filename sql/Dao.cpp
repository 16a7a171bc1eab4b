/*
 * Gives the data access objects their SQL helpers and stores typed settings in the rows of one
 * table. TCommmonDAO wraps sequence reads, parameter binding and transactions. TSettingRowsDAO
 * builds its statements from the table, sequence and key columns given to its constructor, binding
 * each key value under the column's lower-case name. A setting row holds its type and one value
 * column per type. SetValue writes the column of the given type and, on an update, sets every
 * other value column to null; each getter reads only the column of the type it asks for.
 */
#include "sql/Dao.h"

#include <limits>

#include "foundation/runtime/TextCase.h"

// Keeps the data source; each statement later asks it for a connection.
TBaseDAO::TBaseDAO(const TDataSourcesProvider& provider) : m_DataSource(provider.GetDataSource()) {}

namespace {

// Sequence names are pasted into the SQL text, so only SQL identifiers pass. Anything else throws
// SqlException before a statement is prepared.
void RequireSequenceName(const std::string& sequenceName) {
  if (!IsSqlIdentifier(sequenceName)) {
    throw SqlException("Invalid sequence name: " + sequenceName);
  }
}

}  // namespace

void TCommmonDAO::CreateSequence(TSqlConnection& connection, const std::string& sequenceName) {
  RequireSequenceName(sequenceName);
  connection.PrepareStatement("CREATE SEQUENCE " + sequenceName)->ExecuteUpdate();
}

int64_t TCommmonDAO::NextValue(TSqlConnection& connection, const std::string& sequenceName,
                               const std::string& failure) {
  RequireSequenceName(sequenceName);
  TSqlStatementPtr statement =
      connection.PrepareStatement("SELECT NEXT VALUE FOR " + sequenceName + " FROM RDB$DATABASE;");
  TSqlDataSet& row = statement->ExecuteQuery();
  if (row.Eof()) {
    throw SqlException(failure);
  }
  return GetFieldAsInt64(row.Field(0));
}

int64_t TCommmonDAO::GetUniqueIdInt64(TSqlConnection& connection, const std::string& sequenceName) {
  return NextValue(connection, sequenceName,
                   "Unable to get unique id from sequence: " + sequenceName);
}

int TCommmonDAO::GetUniqueIdInteger(TSqlConnection& connection, const std::string& sequenceName) {
  const int64_t id = GetUniqueIdInt64(connection, sequenceName);
  // The sequence is 64-bit. A value outside int's range throws instead of being narrowed; for
  // example, 2147483648 fails.
  if (id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max()) {
    throw SqlException("Unable to get unique id from sequence: " + sequenceName);
  }
  return static_cast<int>(id);
}

int64_t TCommmonDAO::GetGlobalUniqueId(TSqlConnection& connection) {
  // Draws from the sequence named UniqueId.
  return NextValue(connection, "UniqueId", "Unable to get unique id from sequence");
}

int64_t TCommmonDAO::GetFieldAsInt64(const TSqlField& field) {
  return field.AsInt64();
}

void TCommmonDAO::SetParamAsInt64(TSqlParams& params, const std::string& paramName, int64_t value) {
  params.Set(paramName, value);
}

void TCommmonDAO::SetParamAsNull(TSqlParams& params, const std::string& paramName) {
  // Binds a default TSqlValue, the same value GetValue returns when no row matches.
  params.Set(paramName, TSqlValue());
}

void TCommmonDAO::SetParamAsBlob(TSqlParams& params, const std::string& paramName,
                                 const std::string& value) {
  params.Set(paramName, TSqlBlob{value});
}

void TCommmonDAO::RunInTransaction(TSqlConnection& connection,
                                   const std::function<void()>& change) {
  // Commits only when the change returns. Any exception rolls back and is rethrown unchanged, so
  // callers see the original error.
  connection.StartTransaction();
  try {
    change();
    connection.Commit();
  } catch (...) {
    connection.Rollback();
    throw;
  }
}

namespace {

// The value columns, in the order the update statements name them.
struct TValueColumn {
  TSettingType m_Type;
  const char* m_Name;
};
// SetValue names the columns in this order, and ColumnOf returns the first entry whose type
// matches.
constexpr TValueColumn kValueColumns[] = {
    {TSettingType::stText, "TextValue"},   {TSettingType::stBoolean, "BoolValue"},
    {TSettingType::stInt64, "Int64Value"}, {TSettingType::stDateTime, "DateTimeValue"},
    {TSettingType::stJSON, "JsonValue"},
};

std::string ColumnOf(TSettingType type) {
  for (const TValueColumn& column : kValueColumns) {
    if (column.m_Type == type) {
      return column.m_Name;
    }
  }
  // A type with no column here throws before any SQL uses it.
  throw SqlException("Unknown setting type " + std::to_string(static_cast<int>(type)));
}

// Joins the key columns into a WHERE condition whose parameters are their lower-case names. For
// example, {UserId, Name} gives "UserId = :userid AND Name = :name", and no columns give an empty
// string.
std::string KeyCondition(const std::vector<std::string>& keyColumns) {
  std::string condition;
  for (const std::string& column : keyColumns) {
    condition += (condition.empty() ? "" : " AND ") + column + " = :" + LowerCase(column);
  }
  return condition;
}

}  // namespace

TSettingRowsDAO::TSettingRowsDAO(const TDataSourcesProvider& provider, std::string table,
                                 std::string sequence, std::vector<std::string> keyColumns)
    : TCommmonDAO(provider),
      m_Table(std::move(table)),
      m_Sequence(std::move(sequence)),
      m_KeyColumns(std::move(keyColumns)),
      m_KeyCondition(KeyCondition(m_KeyColumns)) {}

template <class TRun>
auto TSettingRowsDAO::WithKey(const std::string& sql, const TKey& key, TRun run) const {
  TSqlConnectionPtr connection = m_DataSource.GetConnection();
  TSqlStatementPtr statement = connection->PrepareStatement(sql);
  for (size_t i = 0; i < m_KeyColumns.size(); ++i) {
    statement->GetParams().Set(LowerCase(m_KeyColumns[i]), key.at(i));
  }
  return run(*connection, *statement);
}

void TSettingRowsDAO::SetValue(const TKey& key, TSettingType type, TSqlValue value) {
  const std::string lookup =
      "SELECT SettingId, SettingType FROM " + m_Table + " WHERE " + m_KeyCondition + ";";
  WithKey(lookup, key, [&](TSqlConnection& connection, TSqlStatement& found) {
    // The lookup runs inside the transaction, so the choice between update and insert and the
    // write itself commit or roll back together.
    RunInTransaction(connection, [&] {
      TSqlDataSet& row = found.ExecuteQuery();
      const std::string column = ColumnOf(type);
      TSqlStatementPtr change;
      if (!row.Eof()) {
        // Existing row: every value column is named, with the value for this type and null for the
        // rest, so a changed type leaves no stale value. For example, writing text and then an
        // int64 leaves TextValue null.
        std::string sql = "UPDATE " + m_Table + " SET SettingType = :settingtype";
        for (const TValueColumn& other : kValueColumns) {
          sql += std::string(", ") + other.m_Name + " = " +
                 (other.m_Type == type ? ":settvalue" : "null");
        }
        change = connection.PrepareStatement(sql + " WHERE SettingId = :settingid ;");
        SetParamAsInt64(change->GetParams(), "settingid", GetFieldAsInt64(row.Field(0)));
      } else {
        // New row: the id comes from the sequence within the same transaction, and only the key
        // columns, the type and the one value column are given.
        std::string columns = "SettingId";
        std::string values = ":settingid";
        for (const std::string& keyColumn : m_KeyColumns) {
          columns += ", " + keyColumn;
          values += ", :" + LowerCase(keyColumn);
        }
        change = connection.PrepareStatement("INSERT INTO " + m_Table + " (" + columns +
                                             ", SettingType, " + column + ") VALUES (" + values +
                                             ", :settingtype, :settvalue) ;");
        SetParamAsInt64(change->GetParams(), "settingid", GetUniqueIdInt64(connection, m_Sequence));
        for (size_t i = 0; i < m_KeyColumns.size(); ++i) {
          change->GetParams().Set(LowerCase(m_KeyColumns[i]), key.at(i));
        }
      }
      // Bound after either branch, since both statements use :settingtype and :settvalue.
      SetParamAsInt64(change->GetParams(), "settingtype", static_cast<int64_t>(type));
      change->GetParams().Set("settvalue", std::move(value));
      change->ExecuteUpdate();
    });
  });
}

TSqlValue TSettingRowsDAO::GetValue(const TKey& key, TSettingType type) const {
  const std::string sql =
      "SELECT " + ColumnOf(type) + " FROM " + m_Table + " WHERE " + m_KeyCondition + ";";
  return WithKey(sql, key, [](TSqlConnection&, TSqlStatement& statement) {
    TSqlDataSet& row = statement.ExecuteQuery();
    return row.Eof() ? TSqlValue() : row.Field(0).GetValue();
  });
}

void TSettingRowsDAO::SetBoolean(const TKey& key, bool value) {
  // Booleans are stored as the text T or F.
  SetValue(key, TSettingType::stBoolean, std::string(value ? "T" : "F"));
}

void TSettingRowsDAO::SetInt64(const TKey& key, int64_t value) {
  SetValue(key, TSettingType::stInt64, value);
}

void TSettingRowsDAO::SetDateTime(const TKey& key, TDateTime value) {
  SetValue(key, TSettingType::stDateTime, value);
}

void TSettingRowsDAO::SetText(const TKey& key, const std::string& value) {
  SetValue(key, TSettingType::stText, value);
}

void TSettingRowsDAO::SetJSON(const TKey& key, const TJSONObject& value) {
  if (!value.IsObject() && !value.IsArray()) {
    // Only objects and arrays are stored. The message names the key's last value, which must hold
    // a string, or std::get throws std::bad_variant_access.
    throw JSONException("Invalid JSON value for key '" + std::get<std::string>(key.back()) + "'");
  }
  SetValue(key, TSettingType::stJSON, TSqlBlob{value.ToString(true)});
}

std::optional<bool> TSettingRowsDAO::GetBoolean(const TKey& key) const {
  const TSqlField field("BoolValue", GetValue(key, TSettingType::stBoolean));
  // A missing row and a null column both give nullopt, and any stored text other than T reads as
  // false.
  return field.IsNull() ? std::nullopt : std::optional<bool>(field.AsString() == "T");
}

std::optional<int64_t> TSettingRowsDAO::GetInt64(const TKey& key) const {
  const TSqlField field("Int64Value", GetValue(key, TSettingType::stInt64));
  return field.IsNull() ? std::nullopt : std::optional<int64_t>(field.AsInt64());
}

std::optional<TDateTime> TSettingRowsDAO::GetDateTime(const TKey& key) const {
  const TSqlField field("DateTimeValue", GetValue(key, TSettingType::stDateTime));
  // The date-time column is read as a float and converted to TDateTime.
  return field.IsNull() ? std::nullopt : std::optional<TDateTime>(field.AsFloat());
}

std::optional<std::string> TSettingRowsDAO::GetText(const TKey& key) const {
  const TSqlField field("TextValue", GetValue(key, TSettingType::stText));
  return field.IsNull() ? std::nullopt : std::optional<std::string>(field.AsString());
}

TJSONObjectPtr TSettingRowsDAO::GetJSON(const TKey& key) const {
  const TSqlField field("JsonValue", GetValue(key, TSettingType::stJSON));
  // A missing row or null column gives nullptr; otherwise the stored text is parsed.
  return field.IsNull() ? nullptr : TJSONObject::Parse(field.AsString());
}

std::optional<TSettingType> TSettingRowsDAO::GetType(const TKey& key) const {
  const std::string sql =
      "SELECT SettingId, SettingType FROM " + m_Table + " WHERE " + m_KeyCondition + ";";
  return WithKey(sql, key, [](TSqlConnection&, TSqlStatement& statement) {
    TSqlDataSet& row = statement.ExecuteQuery();
    // Reads the SettingType column, field 1, back as the enum; nullopt when no row matches.
    return row.Eof() ? std::nullopt
                     : std::optional<TSettingType>(
                           static_cast<TSettingType>(GetFieldAsInt64(row.Field(1))));
  });
}

bool TSettingRowsDAO::RemoveValue(const TKey& key) {
  const std::string sql = "DELETE FROM " + m_Table + " WHERE " + m_KeyCondition + " ;";
  // True when at least one row was deleted; a key with no row gives false.
  return WithKey(sql, key, [](TSqlConnection&, TSqlStatement& statement) {
    return statement.ExecuteUpdate() > 0;
  });
}
