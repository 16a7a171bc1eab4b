/*
 * Table-driven test of TranslateToSqlite. Each entry gives a description, an input and the
 * expected texts; whole vectors are compared, so both order and count matter. EXPECT_EQ lets every
 * entry run after a failure, and the description names the failing one.
 */
#include "sql/SqliteDialect.h"

#include <gtest/gtest.h>

namespace {

struct TTranslation {
  const char* m_Description;
  std::string m_Sql;
  std::vector<std::string> m_Sqlite;
};

// Must equal, character for character, the first text TranslateToSqlite makes for any CREATE
// SEQUENCE.
const std::string kSequenceTable =
    "CREATE TABLE IF NOT EXISTS NodrixSequences (SequenceName TEXT NOT NULL PRIMARY KEY COLLATE "
    "NOCASE, LastValue INTEGER NOT NULL)";

// A sequence name that is not an identifier passes through unchanged, so its quote never reaches
// the generated INSERT. "ALTER TABLE Users ADD Phone" shows that only ADD FOREIGN KEY is dropped.
// The quoted "BLOB SUB_TYPE 0" in a SELECT stays, because only CREATE TABLE text is rewritten.
const TTranslation kTranslations[] = {
    {"a sequence is a row of the sequence table",
     "CREATE SEQUENCE ConfigIdGenerator",
     {kSequenceTable,
      "INSERT INTO NodrixSequences (SequenceName, LastValue) VALUES ('ConfigIdGenerator', 0)"}},
    {"keywords without case, blanks and a semicolon around",
     "  create   sequence RoleIdGenerator ; ",
     {kSequenceTable,
      "INSERT INTO NodrixSequences (SequenceName, LastValue) VALUES ('RoleIdGenerator', 0)"}},
    {"the next value counts the row up and returns it",
     "SELECT NEXT VALUE FOR UserIdGenerator FROM RDB$DATABASE;",
     {"UPDATE NodrixSequences SET LastValue = LastValue + 1 WHERE SequenceName = "
      "'UserIdGenerator' RETURNING LastValue"}},
    {"the next value in lower case",
     "select next value for settidgenerator from rdb$database",
     {"UPDATE NodrixSequences SET LastValue = LastValue + 1 WHERE SequenceName = "
      "'settidgenerator' RETURNING LastValue"}},
    {"a sequence name that is not an identifier is passed on",
     "CREATE SEQUENCE x'); DROP TABLE Users; --",
     {"CREATE SEQUENCE x'); DROP TABLE Users; --"}},
    {"a next value of a quoted name is passed on",
     "SELECT NEXT VALUE FOR \"a b\" FROM RDB$DATABASE;",
     {"SELECT NEXT VALUE FOR \"a b\" FROM RDB$DATABASE;"}},
    {"an added foreign key is nothing",
     "ALTER TABLE User_Roles ADD FOREIGN KEY (UserId) REFERENCES Users (UserId)",
     {}},
    {"an added foreign key with its actions is nothing",
     "ALTER TABLE Settings ADD FOREIGN KEY (UserId) REFERENCES Users (UserId) ON DELETE CASCADE "
     "ON UPDATE CASCADE",
     {}},
    {"other changes of a table are passed on",
     "ALTER TABLE Users ADD Phone VARCHAR(40)",
     {"ALTER TABLE Users ADD Phone VARCHAR(40)"}},
    {"a binary blob column is a blob",
     "CREATE TABLE T (Id BIGINT Not Null PRIMARY KEY, JsonValue BLOB SUB_TYPE 0, Other BLOB "
     "sub_type "
     "0)",
     {"CREATE TABLE T (Id BIGINT Not Null PRIMARY KEY, JsonValue BLOB, Other BLOB)"}},
    {"the index named for a constraint goes",
     "CREATE TABLE Roles (RoleId Integer Not Null PRIMARY KEY, RoleLevel Integer Not Null, "
     "CONSTRAINT uk_RoleLevel UNIQUE (RoleLevel) USING INDEX ix_RoleLevel ); ",
     {"CREATE TABLE Roles (RoleId Integer Not Null PRIMARY KEY, RoleLevel Integer Not Null, "
      "CONSTRAINT uk_RoleLevel UNIQUE (RoleLevel) ); "}},
    {"text columns compare without case",
     "CREATE TABLE Users (UserId Integer, Username VARCHAR(256) Not Null, Email varchar ( 40 ))",
     {"CREATE TABLE Users (UserId Integer, Username VARCHAR(256) COLLATE NOCASE Not Null, Email "
      "varchar ( 40 ) COLLATE NOCASE)"}},
    {"statements other than CREATE TABLE keep their words",
     "SELECT 'BLOB SUB_TYPE 0 USING INDEX x' FROM T",
     {"SELECT 'BLOB SUB_TYPE 0 USING INDEX x' FROM T"}},
    {"a plain statement is passed on",
     "SELECT SettingId, SettingType FROM Configuration WHERE SettingKey = ?;",
     {"SELECT SettingId, SettingType FROM Configuration WHERE SettingKey = ?;"}},
};

TEST(SqliteDialectTest, TranslatesEachStatementOfTheStoresDialect) {
  for (const TTranslation& translation : kTranslations) {
    EXPECT_EQ(TranslateToSqlite(translation.m_Sql), translation.m_Sqlite)
        << translation.m_Description;
  }
}

}  // namespace
