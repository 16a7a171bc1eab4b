#pragma once

#include <string>
#include <vector>

// The one place where the stores' SQL meets SQLite. SQLite has no sequences,
// no RDB$DATABASE, no "BLOB SUB_TYPE 0", no "USING INDEX" on a constraint and
// no "ALTER TABLE ... ADD FOREIGN KEY"; this turns one statement of the
// stores' dialect into the statements SQLite runs in its place, in order (the
// last one's result is the statement's result):
// - "CREATE SEQUENCE x": the sequence table (made when missing) gets a row
//   for x at 0;
// - "SELECT NEXT VALUE FOR x FROM RDB$DATABASE": x's row counts up and
//   returns its new value (no row for an unknown sequence);
// - "ALTER TABLE ... ADD FOREIGN KEY ...": nothing. SQLite declares foreign
//   keys only inside CREATE TABLE, and the stores keep their links
//   themselves (a user's role links are rewritten in one transaction);
// - "CREATE TABLE ...": "BLOB SUB_TYPE 0" becomes "BLOB", "USING INDEX
//   name" after a constraint goes (SQLite names its own), and VARCHAR
//   columns compare without case (ASCII letters), as the stores' keys and
//   user names do;
// Every other text is passed on as it is. Keywords are recognised without
// case; a sequence name must be an identifier, else the text is passed on
// (and SQLite refuses it). Sequence names compare without case.
std::vector<std::string> TranslateToSqlite(const std::string& sql);

// The table that holds the sequences' last values.
inline constexpr const char* kSqliteSequenceTable = "NodrixSequences";
