/*
 * Exercises the data-access layer against SQLite database files in a temporary directory. The
 * fixture registers one file as the provider's default data source and keeps a raw pointer to it
 * for SQLite-only checks such as ConnectionsInUse. Its Update and Column helpers each take a
 * connection of their own and give it back before returning. The tests cover name lookup,
 * parameter parsing and binding, typed reads, sequences, schema queries, failure paths that must
 * give connections back, transactions, read-only sources and the DAO schema hook.
 */
#include "sql/Sql.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "sql/Dao.h"
#include "sql/SqliteDataSource.h"
#include "tests/support/TempDir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A provider with one SQLite database file as its default data source.
class SqlTest : public ::testing::Test {
 protected:
  SqlTest() {
    // The pointer is taken before the move hands ownership to the provider, which keeps the source
    // alive for the fixture's lifetime.
    auto source = std::make_unique<TSqliteDataSource>(m_Dir.File("test.db"));
    m_Source = source.get();
    m_Provider.RegisterDataSource(std::move(source));
  }

  void Update(const std::string& sql) {
    // The temporaries end in reverse order, so the statement is destroyed before its connection
    // goes back to the source.
    m_Source->GetConnection()->PrepareStatement(sql)->ExecuteUpdate();
  }

  // The first column of every row, as text.
  std::vector<std::string> Column(const std::string& sql) {
    // Declared before the statement so that it is destroyed after it. The data set read below
    // belongs to the statement.
    TSqlConnectionPtr connection = m_Source->GetConnection();
    TSqlStatementPtr statement = connection->PrepareStatement(sql);
    std::vector<std::string> values;
    for (TSqlDataSet& rows = statement->ExecuteQuery(); !rows.Eof(); rows.Next()) {
      values.push_back(rows.Field(0).AsString());
    }
    return values;
  }

  TTempDir m_Dir;
  TDataSourcesProvider m_Provider;
  TSqliteDataSource* m_Source = nullptr;
};

TEST_F(SqlTest, DataSourcesAreFoundByTheirNormalName) {
  auto other = std::make_unique<TSqliteDataSource>(m_Dir.File("other.db"));
  TAbstractDataSource* registered = other.get();
  // Registered with spaces and capitals, then found under any case once the name is trimmed and
  // lower-cased.
  m_Provider.RegisterDataSource(std::move(other), "  Archive ");
  EXPECT_EQ(&m_Provider.GetDataSource("archive"), registered);
  EXPECT_EQ(&m_Provider.GetDataSource("ARCHIVE"), registered);
  EXPECT_EQ(&m_Provider.GetDataSource(), m_Source);
  // " $DS" normalises to "$ds", the default name.
  EXPECT_EQ(&m_Provider.GetDataSource(" $DS"), m_Source);

  const TDataSourcesProvider empty;
  struct TMissing {
    std::string m_Name;
    std::string m_Message;
  };
  // The message keeps the name as passed, so "Backup" is not lower-cased.
  for (const TMissing& missing : {TMissing{"$ds", "Undefined datasource: $ds"},
                                  TMissing{"Backup", "Undefined datasource: Backup"}}) {
    try {
      empty.GetDataSource(missing.m_Name);
      ADD_FAILURE() << missing.m_Name;
    } catch (const SqlException& e) {
      EXPECT_STREQ(e.what(), missing.m_Message.c_str());
    }
  }
}

TEST(SqlParamsTest, FindsTheNamedParametersOutsideQuotedText) {
  struct TCase {
    const char* m_Sql;
    std::vector<std::string> m_Names;
    const char* m_Positional;
  };
  // Quoted text keeps its colons, and the doubled quote in 'it'':s' keeps the text quoted. ":a"
  // and ":A" are one parameter named as first written, and in "::x" only the second colon starts a
  // name.
  const TCase cases[] = {
      {"SELECT 1", {}, "SELECT 1"},
      {"UPDATE Users SET LastLogin = :lastlogin WHERE UserId = :userid;",
       {"lastlogin", "userid"},
       "UPDATE Users SET LastLogin = ? WHERE UserId = ?;"},
      {"SELECT :a, :A, :b_2", {"a", "b_2"}, "SELECT ?, ?, ?"},
      {"SELECT ':quoted', \":ident\", 'it'':s', :real",
       {"real"},
       "SELECT ':quoted', \":ident\", 'it'':s', ?"},
      {"SELECT 10:30, ::x, :", {"x"}, "SELECT 10:30, :?, :"},
      {"SELECT NEXT VALUE FOR Seq FROM RDB$DATABASE;",
       {},
       "SELECT NEXT VALUE FOR Seq FROM RDB$DATABASE;"},
  };
  for (const TCase& test : cases) {
    const TSqlParams params(test.m_Sql);
    EXPECT_EQ(params.Names(), test.m_Names) << test.m_Sql;
    EXPECT_EQ(params.PositionalSql(), test.m_Positional) << test.m_Sql;
  }
}

TEST(SqlParamsTest, SetsByNameWithoutCaseAndRefusesUndeclaredNames) {
  // ":UserId" and ":userid" are one parameter, so positions 0 and 2 both read the value set
  // through "USERID".
  TSqlParams params("SELECT :UserId, :name, :userid");
  params.Set("USERID", int64_t{7});
  params.Set("name", std::string("x"));
  ASSERT_EQ(params.PositionCount(), 3);
  EXPECT_EQ(params.PositionValue(0), TSqlValue(int64_t{7}));
  EXPECT_EQ(params.PositionValue(1), TSqlValue(std::string("x")));
  EXPECT_EQ(params.PositionValue(2), TSqlValue(int64_t{7}));

  // The empty name matches no parameter either. The DAO helpers go through the same lookup and
  // raise the same exception type.
  for (const char* name : {"user", "settvalue", ""}) {
    try {
      params.Set(name, TSqlValue());
      ADD_FAILURE() << name;
    } catch (const SqlException& e) {
      EXPECT_EQ(e.what(), std::string("Missing expected parameter in query: ") + name);
    }
    EXPECT_THROW(TCommmonDAO::SetParamAsInt64(params, name, 1), SqlException);
    EXPECT_THROW(TCommmonDAO::SetParamAsNull(params, name), SqlException);
    EXPECT_THROW(TCommmonDAO::SetParamAsBlob(params, name, "b"), SqlException);
  }
}

TEST_F(SqlTest, ValuesOfEveryKindAreBoundAndReadBack) {
  // V has no declared type, so SQLite keeps each value in the kind it was bound as.
  Update("CREATE TABLE Vals (Id INTEGER PRIMARY KEY, V)");
  // One value per kind plus its edges: both integer limits, empty text beside an empty blob, text
  // with an embedded zero byte (its length given as 9), and a blob holding a zero byte.
  const TSqlValue values[] = {
      TSqlValue(),
      TSqlValue(std::numeric_limits<int64_t>::min()),
      TSqlValue(std::numeric_limits<int64_t>::max()),
      TSqlValue(46000.123456789),
      TSqlValue(std::string()),
      TSqlValue(std::string("Grüße, 日本 'quoted' \"double\"")),
      TSqlValue(std::string("with\0zero", 9)),
      TSqlValue(TSqlBlob{}),
      TSqlValue(TSqlBlob{std::string("\0\x01\xff", 3)}),
  };
  TSqlConnectionPtr connection = m_Source->GetConnection();
  for (size_t i = 0; i < std::size(values); ++i) {
    TSqlStatementPtr insert = connection->PrepareStatement("INSERT INTO Vals VALUES (:id, :v)");
    TCommmonDAO::SetParamAsInt64(insert->GetParams(), "id", static_cast<int64_t>(i));
    insert->GetParams().Set("v", values[i]);
    EXPECT_EQ(insert->ExecuteUpdate(), 1);
  }
  TSqlStatementPtr select = connection->PrepareStatement("SELECT Id, V FROM Vals ORDER BY Id");
  TSqlDataSet& rows = select->ExecuteQuery();
  EXPECT_EQ(rows.RecordCount(), static_cast<int>(std::size(values)));
  // i and the cursor advance together. FieldByName("id") finds column Id without regard to case.
  for (size_t i = 0; i < std::size(values); ++i, rows.Next()) {
    ASSERT_FALSE(rows.Eof());
    EXPECT_EQ(TCommmonDAO::GetFieldAsInt64(rows.FieldByName("id")), static_cast<int64_t>(i));
    EXPECT_EQ(rows.FieldByName("V").GetValue(), values[i]) << "row " << i;
  }
  EXPECT_TRUE(rows.Eof());
}

TEST_F(SqlTest, FieldsRefuseKindsTheyDoNotHold) {
  struct TCase {
    TSqlValue m_Value;
    const char* m_Int64Error;  // null: reads as Int64
  };
  // Only an integer reads as Int64. Text "5", a floating 5.0, null and a blob "5" all raise.
  const TCase cases[] = {
      {TSqlValue(int64_t{5}), nullptr},
      {TSqlValue(std::string("5")), "Cannot access field 'Name' as type Int64"},
      {TSqlValue(5.0), "Cannot access field 'Name' as type Int64"},
      {TSqlValue(), "Cannot access field 'Name' as type Int64"},
      {TSqlValue(TSqlBlob{"5"}), "Cannot access field 'Name' as type Int64"},
  };
  for (const TCase& test : cases) {
    const TSqlField field("Name", test.m_Value);
    if (test.m_Int64Error == nullptr) {
      EXPECT_EQ(TCommmonDAO::GetFieldAsInt64(field), 5);
      continue;
    }
    try {
      TCommmonDAO::GetFieldAsInt64(field);
      ADD_FAILURE() << test.m_Int64Error;
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), test.m_Int64Error);
    }
  }
  // One column, one row: an unknown name and index 1 raise, and after Next the set is past its
  // end, so even index 0 raises.
  TSqlDataSet rows({"A"}, {{TSqlValue(int64_t{1})}});
  EXPECT_THROW(rows.FieldByName("B"), EDatabaseError);
  EXPECT_THROW(rows.Field(1), EDatabaseError);
  rows.Next();
  EXPECT_THROW(rows.Field(0), EDatabaseError);
}

TEST_F(SqlTest, SequencesCountUpEachOnItsOwn) {
  TSqlConnectionPtr connection = m_Source->GetConnection();
  TCommmonDAO::CreateSequence(*connection, "ConfigIdGenerator");
  TCommmonDAO::CreateSequence(*connection, "UserIdGenerator");
  // A new sequence's first value is 1, and each sequence counts on its own.
  EXPECT_EQ(TCommmonDAO::GetUniqueIdInt64(*connection, "ConfigIdGenerator"), 1);
  EXPECT_EQ(TCommmonDAO::GetUniqueIdInt64(*connection, "ConfigIdGenerator"), 2);
  EXPECT_EQ(TCommmonDAO::GetUniqueIdInteger(*connection, "UserIdGenerator"), 1);
  // Names compare without case, as the database's identifiers do.
  EXPECT_EQ(TCommmonDAO::GetUniqueIdInt64(*connection, "configidgenerator"), 3);
  // A second connection sees the same sequence.
  EXPECT_EQ(TCommmonDAO::GetUniqueIdInt64(*m_Source->GetConnection(), "ConfigIdGenerator"), 4);
  // A second CREATE of the same name fails in the driver, with the driver's exception type rather
  // than SqlException.
  EXPECT_THROW(TCommmonDAO::CreateSequence(*connection, "ConfigIdGenerator"), ESqliteError);

  struct TFailure {
    std::function<void()> m_Call;
    const char* m_Message;
  };
  // The lambdas capture this reference by reference; connection stays in scope for the whole loop.
  TSqlConnection& open = *connection;
  // A sequence that does not exist gives no row. GetGlobalUniqueId fails because UniqueId is
  // created only below. Names that are not identifiers, including the empty one, are refused as
  // invalid.
  const TFailure failures[] = {
      {[&] { TCommmonDAO::GetUniqueIdInt64(open, "NoSuchGenerator"); },
       "Unable to get unique id from sequence: NoSuchGenerator"},
      {[&] { TCommmonDAO::GetUniqueIdInteger(open, "NoSuchGenerator"); },
       "Unable to get unique id from sequence: NoSuchGenerator"},
      {[&] { TCommmonDAO::GetGlobalUniqueId(open); }, "Unable to get unique id from sequence"},
      {[&] { TCommmonDAO::CreateSequence(open, "x FROM y; DROP TABLE t"); },
       "Invalid sequence name: x FROM y; DROP TABLE t"},
      {[&] { TCommmonDAO::GetUniqueIdInt64(open, "a' OR '1'='1"); },
       "Invalid sequence name: a' OR '1'='1"},
      {[&] { TCommmonDAO::GetUniqueIdInt64(open, ""); }, "Invalid sequence name: "},
  };
  for (const TFailure& failure : failures) {
    try {
      failure.m_Call();
      ADD_FAILURE() << failure.m_Message;
    } catch (const SqlException& e) {
      EXPECT_STREQ(e.what(), failure.m_Message);
    }
  }
  // Once UniqueId exists, the global id starts at 1 like any other sequence.
  TCommmonDAO::CreateSequence(*connection, "UniqueId");
  EXPECT_EQ(TCommmonDAO::GetGlobalUniqueId(*connection), 1);
}

TEST_F(SqlTest, TablesAndColumnsAreFoundWithoutCase) {
  Update("CREATE TABLE Configuration (SettingId BIGINT, SettingKey VARCHAR(256))");
  TSqlConnectionPtr connection = m_Source->GetConnection();
  EXPECT_TRUE(connection->TableExists("configuration"));
  EXPECT_TRUE(connection->TableExists("CONFIGURATION"));
  EXPECT_FALSE(connection->TableExists("settings"));
  // Text full of quotes simply finds no table.
  EXPECT_FALSE(connection->TableExists("configuration' OR '1'='1"));
  EXPECT_TRUE(connection->ColumnExists("configuration", "settingkey"));
  EXPECT_FALSE(connection->ColumnExists("configuration", "TextValue"));
  EXPECT_FALSE(connection->ColumnExists("settings", "settingkey"));
}

// Rows of a table nobody made.
class TUnmadeRows : public TSettingRowsDAO {
 public:
  // CreateSchema does nothing, so the table and the sequence stay missing and each write fails in
  // the database.
  explicit TUnmadeRows(const TDataSourcesProvider& provider)
      : TSettingRowsDAO(provider, "NoTable", "NoGenerator", {"SettingKey"}) {}
  void CreateSchema() override {}
};

TEST_F(SqlTest, AFailingStatementGivesItsConnectionBack) {
  Update("CREATE TABLE T (Id INTEGER PRIMARY KEY)");
  // Each call fails at a different step: a missing table, a text value for the integer key, more
  // values than listed columns, an invalid sequence name, and a DAO write into a missing table.
  const std::function<void()> failures[] = {
      [&] { Column("SELECT Id FROM Missing"); },
      [&] { Update("INSERT INTO T VALUES ('not a number')"); },
      [&] { Update("INSERT INTO T (Id) VALUES (:id, :other)"); },
      [&] { TCommmonDAO::CreateSequence(*m_Source->GetConnection(), "bad name"); },
      [&] {
        TUnmadeRows rows(m_Provider);
        rows.SetInt64({std::string("k")}, 1);
      },
  };
  for (const std::function<void()>& failure : failures) {
    EXPECT_THROW(failure(), std::exception);
    // Checked after each failure, so a connection kept by any one of them is caught at that step.
    EXPECT_EQ(m_Source->ConnectionsInUse(), 0);
  }
  // The connections given back still work.
  Update("INSERT INTO T VALUES (1)");
  EXPECT_THAT(Column("SELECT Id FROM T"), ElementsAre("1"));
}

TEST_F(SqlTest, AFailedChangeOfSeveralStatementsIsRolledBack) {
  Update("CREATE TABLE T (Id INTEGER PRIMARY KEY, Name TEXT)");
  Update("INSERT INTO T VALUES (1, 'one')");
  TSqlConnectionPtr connection = m_Source->GetConnection();
  // The first two statements succeed. When the third fails, RunInTransaction rolls back all
  // earlier changes too and raises the driver's error again.
  EXPECT_THROW(
      TCommmonDAO::RunInTransaction(
          *connection,
          [&] {
            connection->PrepareStatement("UPDATE T SET Name = 'changed' WHERE Id = 1")
                ->ExecuteUpdate();
            connection->PrepareStatement("INSERT INTO T VALUES (2, 'two')")->ExecuteUpdate();
            // The primary key is taken.
            connection->PrepareStatement("INSERT INTO T VALUES (1, 'again')")->ExecuteUpdate();
          }),
      ESqliteError);
  // Column reads through another connection, so it sees only committed rows: the original name and
  // no row 2.
  EXPECT_FALSE(connection->InTransaction());
  EXPECT_THAT(Column("SELECT Name FROM T ORDER BY Id"), ElementsAre("one"));

  // The same insert now commits and is visible to another connection.
  TCommmonDAO::RunInTransaction(*connection, [&] {
    connection->PrepareStatement("INSERT INTO T VALUES (2, 'two')")->ExecuteUpdate();
  });
  EXPECT_THAT(Column("SELECT Name FROM T ORDER BY Id"), ElementsAre("one", "two"));
}

TEST_F(SqlTest, AConnectionGivenBackInATransactionIsRolledBack) {
  Update("CREATE TABLE T (Id INTEGER PRIMARY KEY)");
  {
    // The connection is given back with its transaction still open. The insert is gone afterwards,
    // so giving it back rolled the change back.
    TSqlConnectionPtr connection = m_Source->GetConnection();
    connection->StartTransaction();
    connection->PrepareStatement("INSERT INTO T VALUES (1)")->ExecuteUpdate();
    EXPECT_TRUE(connection->InTransaction());
  }
  EXPECT_EQ(m_Source->ConnectionsInUse(), 0);
  EXPECT_TRUE(Column("SELECT Id FROM T").empty());
}

TEST_F(SqlTest, TextParametersNeverBecomeSql) {
  Update("CREATE TABLE Users (Id INTEGER PRIMARY KEY, Name TEXT)");
  Update("CREATE TABLE Other (Id INTEGER PRIMARY KEY)");
  // Quotes, statement separators, comment markers, a ":name" and a "?" inside the value. Each is
  // stored and matched as plain text.
  const std::string attempts[] = {
      "O'Brien",
      "x'); DROP TABLE Users; --",
      "\"; DROP TABLE Other; --",
      "' OR '1'='1",
      "Robert'); DELETE FROM Users WHERE ('1'='1",
      ":name",
      "?",
      "\\'; DROP TABLE Users; \\",
  };
  TSqlConnectionPtr connection = m_Source->GetConnection();
  for (const std::string& text : attempts) {
    TSqlStatementPtr insert =
        connection->PrepareStatement("INSERT INTO Users (Name) VALUES (:name)");
    insert->GetParams().Set("name", text);
    EXPECT_EQ(insert->ExecuteUpdate(), 1) << text;
    TSqlStatementPtr find = connection->PrepareStatement("SELECT Name FROM Users WHERE Name = :n");
    find->GetParams().Set("n", text);
    TSqlDataSet& found = find->ExecuteQuery();
    ASSERT_EQ(found.RecordCount(), 1) << text;
    EXPECT_EQ(found.Field(0).AsString(), text);
  }
  // Eight rows, one per attempt, and Other was not dropped.
  EXPECT_EQ(Column("SELECT Count(*) FROM Users"), std::vector<std::string>{"8"});
  EXPECT_TRUE(connection->TableExists("Other"));
}

TEST_F(SqlTest, OnlyOneStatementPerTextAndEveryPlaceholderNamed) {
  Update("CREATE TABLE T (Id INTEGER PRIMARY KEY)");
  struct TCase {
    const char* m_Sql;
    const char* m_Message;
  };
  // Two statements in one text, and placeholders other than ":name", are refused with
  // SqlException. The table still exists and is empty afterwards, so no part of a refused text
  // ran.
  const TCase cases[] = {
      {"INSERT INTO T VALUES (1); DROP TABLE T",
       "Only one statement may be run at a time: INSERT INTO T VALUES (1); DROP TABLE T"},
      {"INSERT INTO T VALUES (?)",
       "Parameters do not match the statement: INSERT INTO T VALUES (?)"},
      {"INSERT INTO T VALUES (@id)",
       "Parameters do not match the statement: INSERT INTO T VALUES (@id)"},
  };
  for (const TCase& test : cases) {
    try {
      Update(test.m_Sql);
      ADD_FAILURE() << test.m_Sql;
    } catch (const SqlException& e) {
      EXPECT_STREQ(e.what(), test.m_Message);
    }
  }
  EXPECT_TRUE(m_Source->GetConnection()->TableExists("T"));
  EXPECT_TRUE(Column("SELECT Id FROM T").empty());
}

TEST_F(SqlTest, AReadOnlySourceNeitherCreatesNorWrites) {
  Update("CREATE TABLE T (Id INTEGER PRIMARY KEY)");
  // A second source on the same file, opened read-only: reading the schema works, while writes
  // fail with SQLite's readonly error.
  TSqliteDataSource readOnly(m_Dir.File("test.db"), TSqliteDataSource::TMode::mReadOnly);
  TSqlConnectionPtr connection = readOnly.GetConnection();
  EXPECT_TRUE(connection->TableExists("t"));
  EXPECT_THAT([&] { connection->PrepareStatement("INSERT INTO T VALUES (1)")->ExecuteUpdate(); },
              ::testing::ThrowsMessage<ESqliteError>(HasSubstr("readonly")));

  // Opening a missing file read-only fails and does not create the file.
  TSqliteDataSource missing(m_Dir.File("missing.db"), TSqliteDataSource::TMode::mReadOnly);
  EXPECT_THROW(missing.GetConnection(), ESqliteError);
  EXPECT_FALSE(std::filesystem::exists(m_Dir.File("missing.db")));
}

TEST_F(SqlTest, AFileThatIsNotADatabaseFailsItsFirstStatement) {
  // 2048 bytes of text under a database file name. The failure comes out of first use, and the
  // connection is still given back.
  WriteFileText(m_Dir.File("text.db"), std::string(2048, 'x'));
  TSqliteDataSource text(m_Dir.File("text.db"), TSqliteDataSource::TMode::mReadOnly);
  EXPECT_THAT([&] { text.GetConnection()->TableExists("Users"); },
              ::testing::ThrowsMessage<ESqliteError>(HasSubstr("not a database")));
  EXPECT_EQ(text.ConnectionsInUse(), 0);
}

class TProbeDAO : public TCommmonDAO {
 public:
  // Counts, into the caller's counter, both the schema hook and its own destruction.
  TProbeDAO(const TDataSourcesProvider& provider, bool fail, int& runs)
      : TCommmonDAO(provider), m_Fail(fail), m_Runs(runs) {}
  ~TProbeDAO() override { ++m_Runs; }
  void CreateSchema() override {
    ++m_Runs;
    if (m_Fail) {
      throw SqlException("hook failed");
    }
  }

 private:
  const bool m_Fail;
  int& m_Runs;
};

TEST_F(SqlTest, RegisteringADaoRunsItsSchemaHookAndFreesIt) {
  for (bool fail : {false, true}) {
    // Whether the hook fails or not, the count ends at 2, since RegisterDAO frees the DAO even
    // when the hook throws.
    int calls = 0;  // the hook and the destructor
    auto dao = std::make_unique<TProbeDAO>(m_Provider, fail, calls);
    if (fail) {
      EXPECT_THROW(TDataSourcesProvider::RegisterDAO(std::move(dao)), SqlException);
    } else {
      TDataSourcesProvider::RegisterDAO(std::move(dao));
    }
    EXPECT_EQ(calls, 2) << fail;
  }
  const TDataSourcesProvider empty;
  int calls = 0;
  // A DAO needs the default data source when it is constructed, so an empty provider makes the
  // TBaseDAO constructor raise.
  EXPECT_THROW(TProbeDAO(empty, false, calls), SqlException);
}

}  // namespace
