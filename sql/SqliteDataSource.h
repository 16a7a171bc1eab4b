#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/runtime/Mutex.h"
#include "sql/Sql.h"

// What SQLite reports about a statement or a database: its message and the
// SQL text (never a parameter's value, which is always bound).
class ESqliteError : public SqlException {
 public:
  using SqlException::SqlException;
};

// A data source on one SQLite 3 database file. Connections are opened when
// needed and kept for reuse when given back; one given back inside a
// transaction is rolled back first. The stores' dialect is translated as
// sql/SqliteDialect.h says; date-times are stored as their day count.
// Transactions take the write lock at their start, and a connection waits up
// to 5 seconds for another one's lock.
//
// Threading: any thread may get and give back connections (under m_Lock);
// each connection is used by one thread at a time. The data source must
// outlive its connections.
class TSqliteDataSource : public TAbstractDataSource {
 public:
  enum class TMode {
    mCreate,    // read and write, creating the file when missing
    mReadOnly,  // never writes, never creates
  };

  // Opens nothing yet: a missing or unreadable file fails the first
  // GetConnection with ESqliteError, a file that is not a database the
  // first statement.
  explicit TSqliteDataSource(std::string path, TMode mode = TMode::mCreate);
  ~TSqliteDataSource() override;

  TSqlConnectionPtr GetConnection() override;
  void ReleaseConnection(TSqlConnection& connection) noexcept override;

  // The connections handed out and not given back.
  int ConnectionsInUse() const;

 private:
  const std::string m_Path;
  const TMode m_Mode;
  mutable TMutex m_Lock;
  std::vector<std::unique_ptr<TSqlConnection>> m_Connections NODRIX_GUARDED_BY(m_Lock);  // all
  std::vector<TSqlConnection*> m_Idle NODRIX_GUARDED_BY(m_Lock);  // of m_Connections
};
