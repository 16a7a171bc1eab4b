/*
 * Pools SQLite connections for the data layer and runs the layer's statements through them.
 * GetConnection hands out an idle connection or opens a new one. ReleaseConnection rolls back any
 * open transaction, then either puts the connection back on the idle list or, if it is closed,
 * drops it from the owned list; both lists are shared under m_Lock. Preparing a statement
 * translates its positional SQL into one or more SQLite texts, kept as driver state. Each run
 * compiles, binds and steps those texts in order and finalizes each one before the next, so
 * nothing compiled outlives a run.
 */
#include "sql/SqliteDataSource.h"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>

#include "sql/SqliteDialect.h"

namespace {

// Set on every new handle: SQLite retries a locked database for up to this many milliseconds
// before the call fails as busy.
constexpr int kBusyTimeoutMilliseconds = 5000;

// Deleter for TCompiled, so a compiled statement is finalized when it goes out of scope, also when
// Bind or a step throws.
struct TFinalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using TCompiled = std::unique_ptr<sqlite3_stmt, TFinalize>;

// The statements SQLite runs for one statement of the layer.
class TSqliteState : public TSqlStatement::TDriverState {
 public:
  // Fixed at prepare time and only read by Run. An empty list makes every run do nothing: it
  // reports 0 changes and, for a query, no columns and no rows.
  explicit TSqliteState(std::vector<std::string> texts) : m_Texts(std::move(texts)) {}
  const std::vector<std::string> m_Texts;
};

// True for text of only semicolons, spaces and control characters, and for empty text. Run uses it
// to accept a trailing ";" or line break after the one statement SQLite compiled: "  ;\n" passes,
// " ; SELECT 1" does not.
bool OnlyBlanks(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ';' || static_cast<unsigned char>(c) <= ' '; });
}

// Picks the value by SQLite's storage class for this row's value, not by the declared column type;
// NULL falls to default and gives an empty TSqlValue. Text is copied by byte count, so zero bytes
// inside it survive.
TSqlValue ColumnValue(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      return std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
      const auto size = static_cast<size_t>(sqlite3_column_bytes(statement, column));
      // SQLite gives a null pointer for a zero-length blob, so this check turns that into an empty
      // TSqlBlob instead of reading from null.
      return TSqlBlob{bytes == nullptr ? std::string() : std::string(bytes, size)};
    }
    default:
      return TSqlValue();
  }
}

// Wraps one database handle and the data source it is given back to; readOnly picks the kind of
// BEGIN. After Close the handle is null: every later run fails with "connection closed", and
// InTransaction is false.
class TSqliteConnection : public TSqlConnection {
 public:
  TSqliteConnection(TAbstractDataSource& source, sqlite3* database, bool readOnly)
      : m_Source(source), m_Database(database), m_ReadOnly(readOnly) {}
  // Closing twice does no harm, because sqlite3_close_v2 accepts the null handle left by the first
  // Close.
  ~TSqliteConnection() override { Close(); }

  void Close() override {
    sqlite3_close_v2(m_Database);
    m_Database = nullptr;
  }
  bool IsClosed() const override { return m_Database == nullptr; }

  // IMMEDIATE: the write lock at once, so two writers never deadlock on
  // upgrading their read locks.
  void StartTransaction() override { Execute(m_ReadOnly ? "BEGIN" : "BEGIN IMMEDIATE"); }
  void Commit() override { Execute("COMMIT"); }
  // Rolls back only while SQLite reports an open transaction, so giving back a connection in
  // autocommit mode does not throw.
  void Rollback() override {
    if (InTransaction()) {
      Execute("ROLLBACK");
    }
  }
  // SQLite leaves autocommit mode from BEGIN until COMMIT or ROLLBACK, so zero here means a
  // transaction is open.
  bool InTransaction() const override {
    return m_Database != nullptr && sqlite3_get_autocommit(m_Database) == 0;
  }

  // The name is bound, not pasted into the text. NOCASE lets "users" find a table created as
  // "Users". The query goes through PrepareStatement, so its named parameter is translated like
  // any other.
  bool TableExists(const std::string& tableName) override {
    TSqlStatementPtr statement = PrepareStatement(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name = :tablename COLLATE "
        "NOCASE");
    statement->GetParams().Set("tablename", tableName);
    return !statement->ExecuteQuery().IsEmpty();
  }

  bool ColumnExists(const std::string& tableName, const std::string& columnName) override {
    TSqlStatementPtr statement = PrepareStatement(
        "SELECT name FROM pragma_table_info(:tablename) WHERE name = :columnname COLLATE NOCASE");
    statement->GetParams().Set("tablename", tableName);
    statement->GetParams().Set("columnname", columnName);
    return !statement->ExecuteQuery().IsEmpty();
  }

 protected:
  // Translation happens once per prepare. Run later casts the driver state back to TSqliteState,
  // so a statement must be prepared by this connection kind before it runs.
  void DoPrepare(TSqlStatement& statement) override {
    statement.SetDriverState(
        std::make_unique<TSqliteState>(TranslateToSqlite(statement.GetParams().PositionalSql())));
  }
  // The compiled statements live only while a statement runs.
  void DoRelease(TSqlStatement&) noexcept override {}

  // Query and update share Run; only a query passes the vectors, and only the last text fills
  // them.
  std::unique_ptr<TSqlDataSet> DoExecuteQuery(TSqlStatement& statement) override {
    std::vector<std::string> columns;
    std::vector<std::vector<TSqlValue>> rows;
    Run(statement, &columns, &rows);
    return std::make_unique<TSqlDataSet>(std::move(columns), std::move(rows));
  }

  int DoExecuteUpdate(TSqlStatement& statement) override {
    return Run(statement, nullptr, nullptr);
  }

  // The data source rolls back and decides whether the connection is kept.
  void Release() noexcept override { m_Source.ReleaseConnection(*this); }

 private:
  // sqlite3_errmsg reports the latest failing call on this handle, so this must be called right
  // after that call.
  [[noreturn]] void Fail(const std::string& sql) const {
    throw ESqliteError(std::string(m_Database ? sqlite3_errmsg(m_Database) : "connection closed") +
                       " in \"" + sql + "\"");
  }

  void Execute(const char* sql) {
    if (m_Database == nullptr ||
        sqlite3_exec(m_Database, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      Fail(sql);
    }
  }

  // The whole parameter list is bound to each text of a statement, so every text must have exactly
  // PositionCount placeholders (the two sequence texts have none). SQLite counts from 1 and the
  // layer from 0. SQLITE_TRANSIENT makes SQLite copy the bytes, so the parameters may change after
  // binding.
  void Bind(sqlite3_stmt* compiled, const TSqlParams& params, const std::string& text) {
    if (sqlite3_bind_parameter_count(compiled) != params.PositionCount()) {
      throw SqlException("Parameters do not match the statement: " + text);
    }
    for (int position = 0; position < params.PositionCount(); ++position) {
      const TSqlValue& value = params.PositionValue(position);
      const int index = position + 1;
      int result = SQLITE_OK;
      if (const int64_t* number = std::get_if<int64_t>(&value)) {
        result = sqlite3_bind_int64(compiled, index, *number);
      } else if (const double* real = std::get_if<double>(&value)) {
        result = sqlite3_bind_double(compiled, index, *real);
      } else if (const std::string* text = std::get_if<std::string>(&value)) {
        result = sqlite3_bind_text64(compiled, index, text->data(), text->size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
      } else if (const TSqlBlob* blob = std::get_if<TSqlBlob>(&value)) {
        // An empty blob from a null pointer would be a null.
        result = blob->m_Bytes.empty()
                     ? sqlite3_bind_zeroblob(compiled, index, 0)
                     : sqlite3_bind_blob64(compiled, index, blob->m_Bytes.data(),
                                           blob->m_Bytes.size(), SQLITE_TRANSIENT);
      } else {
        // An empty value or any other alternative binds NULL.
        result = sqlite3_bind_null(compiled, index);
      }
      if (result != SQLITE_OK) {
        Fail(text);
      }
    }
  }

  // Runs the statement's texts in order; the last one's rows go to rows
  // (when given). Returns the rows the last one changed.
  int Run(TSqlStatement& statement, std::vector<std::string>* columns,
          std::vector<std::vector<TSqlValue>>* rows) {
    // A closed connection fails here, before the driver state is read.
    if (m_Database == nullptr) {
      Fail(statement.GetSql());
    }
    const auto& texts = static_cast<const TSqliteState&>(*statement.GetDriverState()).m_Texts;
    int changes = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string& text = texts[i];
      sqlite3_stmt* raw = nullptr;
      const char* tail = nullptr;
      // The length includes the terminating zero of c_str(); tail is set to just past the first
      // statement compiled.
      if (sqlite3_prepare_v2(m_Database, text.c_str(), static_cast<int>(text.size()) + 1, &raw,
                             &tail) != SQLITE_OK) {
        Fail(text);
      }
      // Wrapped before the tail check, so that throw still finalizes the statement.
      const TCompiled compiled(raw);
      if (tail != nullptr && !OnlyBlanks(tail)) {
        throw SqlException("Only one statement may be run at a time: " + statement.GetSql());
      }
      // Text of only comments or blanks compiles to nothing; it is skipped, and changes keeps the
      // earlier text's value.
      if (!compiled) {
        continue;  // nothing but blanks
      }
      Bind(compiled.get(), statement.GetParams(), text);
      // For CREATE SEQUENCE, the table creation runs first and only the INSERT counts. NEXT VALUE
      // is a single text, so its RETURNING row is the query's result.
      const bool last = i + 1 == texts.size();
      if (last && columns != nullptr) {
        for (int column = 0; column < sqlite3_column_count(raw); ++column) {
          columns->push_back(sqlite3_column_name(raw, column));
        }
      }
      int result = SQLITE_ROW;
      // Earlier texts are still stepped to the end, so they run fully; their rows are dropped.
      while ((result = sqlite3_step(raw)) == SQLITE_ROW) {
        if (last && rows != nullptr) {
          std::vector<TSqlValue>& row = rows->emplace_back();
          for (int column = 0; column < sqlite3_column_count(raw); ++column) {
            row.push_back(ColumnValue(raw, column));
          }
        }
      }
      // Any end other than SQLITE_DONE throws, for example busy after the timeout or a broken
      // constraint.
      if (result != SQLITE_DONE) {
        Fail(text);
      }
      // sqlite3_changes counts the rows of the latest completed INSERT, UPDATE or DELETE on this
      // handle.
      changes = sqlite3_changes(m_Database);
    }
    return changes;
  }

  TAbstractDataSource& m_Source;
  sqlite3* m_Database;
  const bool m_ReadOnly;
};

}  // namespace

TSqliteDataSource::TSqliteDataSource(std::string path, TMode mode)
    : m_Path(std::move(path)), m_Mode(mode) {}

TSqliteDataSource::~TSqliteDataSource() = default;

// Idle connections are reused last in, first out; otherwise a handle is opened with flags from the
// mode. The lock is held across the open, so opens happen one at a time. m_Connections keeps
// ownership; the caller gets only a pointer.
TSqlConnectionPtr TSqliteDataSource::GetConnection() {
  TMutexLock lock(m_Lock);
  if (!m_Idle.empty()) {
    TSqlConnection* connection = m_Idle.back();
    m_Idle.pop_back();
    return TSqlConnectionPtr(connection);
  }
  const bool readOnly = m_Mode == TMode::mReadOnly;
  sqlite3* database = nullptr;
  const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (sqlite3_open_v2(m_Path.c_str(), &database, flags, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can leave a handle even when it fails; its message is read before closing
    // it. A null handle means SQLite could not allocate one.
    const std::string reason = database ? sqlite3_errmsg(database) : "out of memory";
    sqlite3_close_v2(database);
    throw ESqliteError("Cannot open the database \"" + m_Path + "\": " + reason);
  }
  sqlite3_busy_timeout(database, kBusyTimeoutMilliseconds);
  m_Connections.push_back(std::make_unique<TSqliteConnection>(*this, database, readOnly));
  return TSqlConnectionPtr(m_Connections.back().get());
}

// The rollback runs before the lock is taken, so a rollback waiting on a busy database does not
// block other threads getting connections.
void TSqliteDataSource::ReleaseConnection(TSqlConnection& connection) noexcept {
  try {
    connection.Rollback();
  } catch (const std::exception&) {
    connection.Close();  // a connection that cannot end its transaction is not reused
  }
  TMutexLock lock(m_Lock);
  if (connection.IsClosed()) {
    // Erasing the owning pointer destroys the connection; the caller's reference is invalid
    // afterwards.
    std::erase_if(m_Connections, [&](const std::unique_ptr<TSqlConnection>& held) {
      return held.get() == &connection;
    });
  } else {
    m_Idle.push_back(&connection);
  }
}

// For example, 3 owned and 1 idle gives 2. Closed connections were erased, so they count in
// neither list.
int TSqliteDataSource::ConnectionsInUse() const {
  TMutexLock lock(m_Lock);
  return static_cast<int>(m_Connections.size() - m_Idle.size());
}
