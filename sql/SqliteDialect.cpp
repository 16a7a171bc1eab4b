/*
 * Rewrites one statement of the stores' dialect into the SQLite texts run in its place. Regular
 * expressions are tried in a fixed order: sequence creation, next value, added foreign key, table
 * creation; otherwise the text is kept as it is. Each pattern is compiled once, on first use, as a
 * function-local static. Whole-statement forms use regex_match, and prefix forms use regex_search
 * anchored with match_continuous.
 */
#include "sql/SqliteDialect.h"

#include <regex>

namespace {

// icase makes keywords match in any case; sequence names are captured as written.
constexpr auto kSyntax = std::regex::ECMAScript | std::regex::icase;
// An identifier, as IsSqlIdentifier of sql/Sql.h accepts it.
const std::string kIdentifier = "([A-Za-z_][A-Za-z0-9_$]*)";

const std::regex& CreateSequence() {
  static const std::regex pattern(
      std::string(R"(^\s*CREATE\s+SEQUENCE\s+)") + kIdentifier + R"(\s*;?\s*$)", kSyntax);
  return pattern;
}

// "RDB\$" escapes the dollar sign, which would otherwise mean end of input.
const std::regex& NextValue() {
  static const std::regex pattern(std::string(R"(^\s*SELECT\s+NEXT\s+VALUE\s+FOR\s+)") +
                                      kIdentifier + R"(\s+FROM\s+RDB\$DATABASE\s*;?\s*$)",
                                  kSyntax);
  return pattern;
}

const std::regex& AddForeignKey() {
  static const std::regex pattern(R"(^\s*ALTER\s+TABLE\s+\S+\s+ADD\s+FOREIGN\s+KEY\b)", kSyntax);
  return pattern;
}

const std::regex& CreateTable() {
  static const std::regex pattern(R"(^\s*CREATE\s+TABLE\b)", kSyntax);
  return pattern;
}

const std::regex& BlobSubType() {
  static const std::regex pattern(R"(\bBLOB\s+SUB_TYPE\s+0\b)", kSyntax);
  return pattern;
}

// Matches the length too, so the collation goes after the closing bracket; "varchar ( 40 )"
// matches as well.
const std::regex& VarChar() {
  static const std::regex pattern(R"(\bVARCHAR\s*\(\s*\d+\s*\))", kSyntax);
  return pattern;
}

// Takes the blank before USING along, so "UNIQUE (x) USING INDEX ix )" becomes "UNIQUE (x) )".
const std::regex& UsingIndex() {
  static const std::regex pattern(std::string(R"(\s+USING\s+INDEX\s+)") + kIdentifier, kSyntax);
  return pattern;
}

}  // namespace

// The first matching form wins, so the CREATE TABLE rewrites never touch other statements.
std::vector<std::string> TranslateToSqlite(const std::string& sql) {
  const std::string table = kSqliteSequenceTable;
  std::smatch match;
  // The names are identifiers (the patterns say so), so they can stand in
  // quotes without escaping.
  if (std::regex_match(sql, match, CreateSequence())) {
    // IF NOT EXISTS lets a second sequence reuse the table. The name is the primary key without
    // case, so creating the same sequence twice, even in another case, fails at the INSERT.
    return {
        "CREATE TABLE IF NOT EXISTS " + table +
            " (SequenceName TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,"
            " LastValue INTEGER NOT NULL)",
        "INSERT INTO " + table + " (SequenceName, LastValue) VALUES ('" + match[1].str() + "', 0)"};
  }
  if (std::regex_match(sql, match, NextValue())) {
    // RETURNING yields one row with the new value; an unknown name updates nothing and yields no
    // row.
    return {"UPDATE " + table + " SET LastValue = LastValue + 1 WHERE SequenceName = '" +
            match[1].str() + "' RETURNING LastValue"};
  }
  if (std::regex_search(sql, AddForeignKey(), std::regex_constants::match_continuous)) {
    // No texts: Run executes nothing and reports 0 changes.
    return {};
  }
  if (std::regex_search(sql, CreateTable(), std::regex_constants::match_continuous)) {
    std::string text = std::regex_replace(sql, BlobSubType(), "BLOB");
    // "$&" stands for the whole match.
    text = std::regex_replace(text, VarChar(), "$& COLLATE NOCASE");
    return {std::regex_replace(text, UsingIndex(), "")};
  }
  return {sql};
}
