#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/concurrent/ConcurrentMap.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Runtime.h"

// The data-access layer of the database-backed stores: named data sources
// hand out connections, connections prepare statements with named ":name"
// parameters, statements produce data sets. The SQL is written for a
// database with sequences ("CREATE SEQUENCE x", "SELECT NEXT VALUE FOR x
// FROM RDB$DATABASE"); a driver makes its database understand it.

// Raised by this layer.
class SqlException : public Exception {
 public:
  using Exception::Exception;
};

// A field read as a kind it does not hold: "Cannot access field 'x' as type Int64".
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// Bytes that the driver binds as binary, unlike text.
struct TSqlBlob {
  std::string m_Bytes;
  bool operator==(const TSqlBlob&) const = default;
};

// A parameter's or a field's value: null, a 64-bit integer, a floating
// number (date-times are their day count), UTF-8 text or a blob.
using TSqlValue = std::variant<std::monostate, int64_t, double, std::string, TSqlBlob>;

// Whether name is a plain SQL identifier (a letter or "_", then letters,
// digits, "_" or "$"), safe to write into a statement's text.
bool IsSqlIdentifier(std::string_view name);

// The named parameters of a statement: every ":name" of its SQL text outside
// quoted text ('...' or "..."), found without case. A value not set is null.
class TSqlParams {
 public:
  explicit TSqlParams(std::string_view sql);

  // Raises SqlException "Missing expected parameter in query: " + name when
  // the SQL does not declare the parameter.
  void Set(const std::string& name, TSqlValue value);
  // The same lookup and exception.
  const TSqlValue& Get(const std::string& name) const;
  bool Has(const std::string& name) const;
  // The names in their first order of appearance, as written.
  std::vector<std::string> Names() const;

  // For drivers that bind by position: the SQL text with each parameter
  // replaced by "?", and the value for each "?" in order (a name used twice
  // has two positions).
  const std::string& PositionalSql() const { return m_PositionalSql; }
  int PositionCount() const { return static_cast<int>(m_Positions.size()); }
  const TSqlValue& PositionValue(int position) const;

 private:
  int IndexOf(const std::string& name) const;

  struct TParam {
    std::string m_Name;
    TSqlValue m_Value;
  };
  std::vector<TParam> m_Params;
  std::vector<int> m_Positions;  // index into m_Params per "?"
  std::string m_PositionalSql;
};

// One column of a data set's current row.
class TSqlField {
 public:
  TSqlField(std::string name, TSqlValue value)
      : m_Name(std::move(name)), m_Value(std::move(value)) {}

  const std::string& GetDisplayName() const { return m_Name; }
  const TSqlValue& GetValue() const { return m_Value; }
  bool IsNull() const { return std::holds_alternative<std::monostate>(m_Value); }
  // The integer; any other kind (null too) raises EDatabaseError
  // "Cannot access field '<name>' as type Int64".
  int64_t AsInt64() const;
  // An integer or floating value; null is 0; others raise EDatabaseError.
  double AsFloat() const;
  // Text, blob bytes or an integer in decimal; null is empty; a floating
  // number raises EDatabaseError.
  std::string AsString() const;

 private:
  [[noreturn]] void ThrowKind(const char* kind) const;

  std::string m_Name;
  TSqlValue m_Value;
};

// The rows a query produced, read through a cursor on the current row.
class TSqlDataSet : public TEntityObject {
 public:
  TSqlDataSet(std::vector<std::string> columns, std::vector<std::vector<TSqlValue>> rows);

  bool IsEmpty() const { return m_Rows.empty(); }
  int RecordCount() const { return static_cast<int>(m_Rows.size()); }
  // Past the last row (at once for an empty set, and after Close).
  bool Eof() const { return m_Closed || m_Row >= m_Rows.size(); }
  void Next();
  int FieldCount() const { return static_cast<int>(m_Columns.size()); }
  // Of the current row; EDatabaseError past the end or outside the columns.
  TSqlField Field(int index) const;
  // Found without case; EDatabaseError "Field '<name>' not found".
  TSqlField FieldByName(const std::string& name) const;

  void Close();
  bool IsClosed() const { return m_Closed; }

 private:
  std::vector<std::string> m_Columns;
  std::vector<std::vector<TSqlValue>> m_Rows;
  size_t m_Row = 0;
  bool m_Closed = false;
};

class TSqlConnection;

// One SQL text with its parameters on a connection. Used by one thread;
// destroying it closes and frees its data sets and gives its driver state
// back. The connection must outlive it.
class TSqlStatement : public TEntityObject {
 public:
  // What a driver keeps for a statement (its compiled form).
  class TDriverState {
   public:
    virtual ~TDriverState() = default;
  };

  TSqlStatement(TSqlConnection& connection, std::string sql);
  ~TSqlStatement() override;
  TSqlStatement(const TSqlStatement&) = delete;
  TSqlStatement& operator=(const TSqlStatement&) = delete;

  const std::string& GetSql() const { return m_Sql; }
  TSqlParams& GetParams() { return m_Params; }
  const TSqlParams& GetParams() const { return m_Params; }

  // The data set stays the statement's, valid until ReleaseDataSet or the
  // statement's end.
  TSqlDataSet& ExecuteQuery();
  // The rows changed.
  int ExecuteUpdate();
  // Closes, forgets and frees a data set of this statement.
  void ReleaseDataSet(TSqlDataSet& dataSet);

  TDriverState* GetDriverState() const { return m_DriverState.get(); }
  void SetDriverState(std::unique_ptr<TDriverState> state) { m_DriverState = std::move(state); }

 private:
  TSqlConnection& m_Connection;
  const std::string m_Sql;
  TSqlParams m_Params;
  std::vector<std::unique_ptr<TSqlDataSet>> m_DataSets;
  std::unique_ptr<TDriverState> m_DriverState;
};

using TSqlStatementPtr = std::unique_ptr<TSqlStatement>;

class TAbstractDataSource;

// A session with a database, handed out by a data source and given back
// when its TSqlConnectionPtr goes (Release). Used by one thread at a time.
class TSqlConnection : public TEntityObject {
 public:
  // A new statement of that SQL text, prepared by the driver.
  TSqlStatementPtr PrepareStatement(const std::string& sql);

  virtual void Close() = 0;
  virtual bool IsClosed() const = 0;
  virtual void StartTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;
  // Both without regard to letter case.
  virtual bool TableExists(const std::string& tableName) = 0;
  virtual bool ColumnExists(const std::string& tableName, const std::string& columnName) = 0;

 protected:
  friend class TSqlStatement;
  friend struct TSqlConnectionRelease;

  virtual std::unique_ptr<TSqlDataSet> DoExecuteQuery(TSqlStatement& statement) = 0;
  virtual int DoExecuteUpdate(TSqlStatement& statement) = 0;
  virtual void DoPrepare(TSqlStatement& statement) = 0;
  virtual void DoRelease(TSqlStatement& statement) noexcept = 0;
  // Gives the connection back to its data source.
  virtual void Release() noexcept = 0;
};

struct TSqlConnectionRelease {
  void operator()(TSqlConnection* connection) const { connection->Release(); }
};
// A connection in use; going out of scope gives it back, also on failure.
using TSqlConnectionPtr = std::unique_ptr<TSqlConnection, TSqlConnectionRelease>;

// Hands out connections to one database. It must outlive them.
class TAbstractDataSource {
 public:
  virtual ~TAbstractDataSource() = default;
  virtual TSqlConnectionPtr GetConnection() = 0;
  // Called by a connection's Release.
  virtual void ReleaseConnection(TSqlConnection& connection) noexcept = 0;
};

class TBaseDAO;

// The data sources by name: lower-cased and trimmed, so " Main" and "main"
// are one. Owns them. Any thread may use it.
class TDataSourcesProvider {
 public:
  static constexpr const char* kDefaultName = "$ds";

  // Replaces (and frees) a data source of the same name: register before use.
  void RegisterDataSource(std::unique_ptr<TAbstractDataSource> dataSource,
                          const std::string& name = kDefaultName);
  // Raises SqlException "Undefined datasource: " + name.
  TAbstractDataSource& GetDataSource(const std::string& name = kDefaultName) const;
  // Runs the DAO's schema hook, then frees the DAO (also when the hook fails).
  static void RegisterDAO(std::unique_ptr<TBaseDAO> dao);

 private:
  static std::string NormalName(const std::string& name);

  TConcurrentMap<std::string, std::unique_ptr<TAbstractDataSource>> m_DataSources;
};
