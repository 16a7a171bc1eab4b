/*
 * Parses a tab-separated resource table into language names and rows, then checks its ids, texts
 * and language codes. ParseResourceTable throws EResourceTableError on the first structural fault,
 * such as a bad header or a wrong field count. CheckResourceTable instead collects every content
 * problem as a "file:line: message" string. The checks rely on the parser giving each row exactly
 * one text per language.
 */
#include "foundation/i18n/ResourceTable.h"

#include <map>

#include "foundation/runtime/TextCase.h"
#include "foundation/runtime/Unicode.h"

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    // When no tab is left, tab - start wraps around and substr clamps it to the rest of the line,
    // so the last field runs to its end; "a\t\tb" gives "a", "", "b".
    fields.emplace_back(line.substr(start, tab - start));
    if (tab == std::string_view::npos) {
      return fields;
    }
    start = tab + 1;
  }
}

std::string Located(std::string_view sourceName, int line, const std::string& problem) {
  return std::string(sourceName) + ":" + std::to_string(line) + ": " + problem;
}

std::string PlaceholderList(const std::set<int>& numbers) {
  if (numbers.empty()) {
    return "no placeholders";
  }
  std::string list;
  for (int number : numbers) {
    list += (list.empty() ? "{" : ", {") + std::to_string(number) + "}";
  }
  return list;
}

void CheckIds(const TResourceTable& table, std::string_view sourceName,
              std::vector<std::string>& problems) {
  // Case-insensitive keys make "Date.Today" a duplicate of "date.today", matching the manager's
  // lookups.
  std::map<std::string, int, TCaseInsensitiveLess> firstLine;
  for (const TResourceRow& row : table.Rows) {
    if (row.Id.empty()) {
      problems.push_back(Located(sourceName, row.Line, "empty text id"));
      continue;
    }
    if (row.Id.find_first_of(" \t\r\n") != std::string::npos) {
      problems.push_back(Located(sourceName, row.Line, "text id \"" + row.Id + "\" has blanks"));
    }
    const auto [found, added] = firstLine.emplace(row.Id, row.Line);
    if (!added) {
      problems.push_back(Located(sourceName, row.Line,
                                 "text id \"" + row.Id + "\" appears twice (first on line " +
                                     std::to_string(found->second) + ")"));
    }
  }
}

void CheckTexts(const TResourceTable& table, std::string_view sourceName,
                std::vector<std::string>& problems) {
  for (const TResourceRow& row : table.Rows) {
    // The first language's placeholders are what every language must match; e.g. English "{1} of
    // {2}" and Spanish "{1}" reports that the Spanish text has {1}, the English text {1}, {2}.
    const std::set<int> expected = PlaceholdersOf(row.Texts.front());
    for (size_t language = 0; language < row.Texts.size(); ++language) {
      const std::string& text = row.Texts[language];
      const std::string what = "\"" + row.Id + "\": the " + table.LanguageNames[language] + " text";
      // The conditions are tried in order, so each text gets at most one problem, and malformed
      // UTF-8 is never searched for placeholders.
      if (text.empty()) {
        problems.push_back(Located(sourceName, row.Line, what + " is missing"));
      } else if (!IsWellFormedUtf8(text)) {
        problems.push_back(Located(sourceName, row.Line, what + " is not well-formed UTF-8"));
      } else if (const std::set<int> used = PlaceholdersOf(text); used != expected) {
        problems.push_back(Located(sourceName, row.Line,
                                   what + " has " + PlaceholderList(used) + ", the " +
                                       table.LanguageNames.front() + " text " +
                                       PlaceholderList(expected)));
      }
    }
  }
}

void CheckLanguageCodes(const TResourceTable& table, std::string_view sourceName,
                        std::vector<std::string>& problems) {
  for (const TResourceRow& row : table.Rows) {
    if (!SameText(row.Id, kLanguageCodeId)) {
      continue;
    }
    // Codes collide without regard to case, so "EN" and "en" count as the same code.
    std::map<std::string, std::string, TCaseInsensitiveLess> languageOfCode;
    for (size_t language = 0; language < row.Texts.size(); ++language) {
      const std::string& name = table.LanguageNames[language];
      const auto [found, added] = languageOfCode.emplace(row.Texts[language], name);
      // Empty codes are skipped here because CheckTexts already reports them as missing.
      if (!added && !row.Texts[language].empty()) {
        problems.push_back(Located(sourceName, row.Line,
                                   "languages " + found->second + " and " + name +
                                       " have the same code \"" + row.Texts[language] + "\""));
      }
    }
    // Only the first code row is checked; a second one is already reported as a duplicate id.
    return;
  }
  // Reached only when no row has the code id.
  problems.push_back(std::string(sourceName) + ": no \"" + std::string(kLanguageCodeId) +
                     "\" row: every language needs its code");
}

}  // namespace

TResourceTable ParseResourceTable(std::string_view text, std::string_view sourceName) {
  // A leading byte order mark is dropped so it does not become part of the header's first field.
  if (text.starts_with(kUtf8ByteOrderMark)) {
    text.remove_prefix(kUtf8ByteOrderMark.size());
  }
  TResourceTable table;
  bool haveHeader = false;
  int lineNumber = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Blank and comment lines are counted too, so reported line numbers match the file.
    ++lineNumber;
    // Lines ending in CR LF lose the CR, so the last field of each row carries no stray byte.
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (line.empty() || line.starts_with('#')) {
      continue;
    }
    std::vector<std::string> fields = SplitFields(line);
    if (!haveHeader) {
      // The first line that is neither blank nor a comment must be the header, naming at least one
      // language.
      if (fields.size() < 2 || fields.front() != "id") {
        throw EResourceTableError(Located(sourceName, lineNumber,
                                          "the header must be \"id\" followed by the language "
                                          "names, separated by tabs"));
      }
      table.LanguageNames.assign(fields.begin() + 1, fields.end());
      haveHeader = true;
      continue;
    }
    // Each row must have the id plus exactly one field per language, which the checks and the
    // manager rely on.
    if (fields.size() != table.LanguageNames.size() + 1) {
      throw EResourceTableError(
          Located(sourceName, lineNumber,
                  "expected " + std::to_string(table.LanguageNames.size() + 1) +
                      " fields separated by tabs, found " + std::to_string(fields.size())));
    }
    TResourceRow& row = table.Rows.emplace_back();
    row.Id = std::move(fields.front());
    row.Texts.assign(std::make_move_iterator(fields.begin() + 1),
                     std::make_move_iterator(fields.end()));
    row.Line = lineNumber;
  }
  // An input holding only blank or comment lines has no header and is refused.
  if (!haveHeader) {
    throw EResourceTableError(std::string(sourceName) + ": no header line");
  }
  return table;
}

std::vector<std::string> CheckResourceTable(const TResourceTable& table,
                                            std::string_view sourceName) {
  std::vector<std::string> problems;
  // All three checks run, so one call reports every problem at once.
  CheckIds(table, sourceName, problems);
  CheckTexts(table, sourceName, problems);
  CheckLanguageCodes(table, sourceName, problems);
  return problems;
}

std::set<int> PlaceholdersOf(std::string_view text) {
  std::set<int> numbers;
  for (size_t open = text.find('{'); open != std::string_view::npos;
       open = text.find('{', open + 1)) {
    // A placeholder is a run of digits directly after "{" and followed by "}"; "{{1}}" fails at
    // the first brace and yields 1 at the second, while "{}" and "{x}" yield nothing.
    const size_t close = text.find_first_not_of("0123456789", open + 1);
    // Up to nine digits always fit an int; longer runs are not placeholders.
    if (close == std::string_view::npos || text[close] != '}' || close == open + 1 ||
        close - open - 1 > 9) {
      continue;
    }
    // The set drops repeats, so "{1} and {1}" gives just {1}.
    numbers.insert(std::stoi(std::string(text.substr(open + 1, close - open - 1))));
  }
  return numbers;
}
