#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/runtime/Exceptions.h"

// The language table as resources.tsv holds it: a header naming the
// languages, then one row per text id with one text per language in header
// order. The position of a language in the header is its id minus 1.
struct TResourceRow {
  std::string Id;
  std::vector<std::string> Texts;  // one per language
  int Line = 0;                    // line of the source, for messages
};

struct TResourceTable {
  std::vector<std::string> LanguageNames;
  std::vector<TResourceRow> Rows;
};

// The row whose texts are the language codes ("en", "es").
inline constexpr std::string_view kLanguageCodeId = "code";

// A table text whose layout cannot be read: "<source>:<line>: <problem>".
class EResourceTableError : public Exception {
 public:
  using Exception::Exception;
};

// Reads the tab-separated form: lines starting with "#" and empty lines are
// skipped, the first other line is the header "id", language names...; every
// row has exactly as many fields as the header. Fields are taken as written.
TResourceTable ParseResourceTable(std::string_view text, std::string_view sourceName);

// What is wrong with the content, one "<source>:<line>: <problem>" message
// each; empty for a sound table. Checked: ids present, without blanks and
// unique (without case); every language has a non-empty, well-formed UTF-8
// text with the same placeholders as the first language; a "code" row with
// distinct codes.
std::vector<std::string> CheckResourceTable(const TResourceTable& table,
                                            std::string_view sourceName);

// The placeholder numbers a text uses: "{2} of {1}" gives {1, 2}.
std::set<int> PlaceholdersOf(std::string_view text);

// The table compiled into the program from resources.tsv, read once.
const TResourceTable& BuiltInResourceTable();
