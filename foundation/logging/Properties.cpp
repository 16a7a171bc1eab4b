/*
 * Keeps key/value pairs of a separator-delimited text file in a vector, in first-added order, and
 * finds them without case through FindKey and SameText. Every write goes through SetValue,
 * including each line LoadFile reads, so an empty value deletes its key instead of being stored. A
 * later LoadFile merges into what an earlier one left and replaces values in place. GetKey and
 * GetItem walk the entries by index in that order.
 */
#include "foundation/logging/Properties.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/TextCase.h"

namespace {

// Templated on the list so one search serves const and non-const members, returning the matching
// iterator type.
template <class TList>
auto FindKey(TList& list, const std::string& key) {
  return std::find_if(list.begin(), list.end(),
                      [&key](const auto& entry) { return SameText(entry.first, key); });
}

}  // namespace

void TProperties::LoadFile(const std::string& fileName) {
  std::error_code ec;
  // The error_code overload does not throw; a path whose existence cannot be checked is treated
  // like a missing file.
  if (!std::filesystem::exists(fileName, ec)) {
    return;
  }
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    throw std::system_error(errno, std::generic_category(), "Cannot open " + fileName);
  }
  std::string line;
  while (std::getline(in, line)) {
    // Drops the CR of CR LF endings, such as those SaveFile writes, so values read back without a
    // trailing CR.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (!line.empty() && line.front() == '#') {
      continue;
    }
    // Only the first separator splits: "x=1=2" gives key "x" and value "1=2".
    const auto sep = line.find(m_Sep);
    if (sep == std::string::npos) {
      // A line without a separator, and an empty line, add an empty value, which removes that key
      // if present.
      Add(line, "");
    } else {
      Add(line.substr(0, sep), line.substr(sep + 1));
    }
  }
  // getline ends the loop with eof or fail at the normal end; only bad() marks a read error.
  if (in.bad()) {
    throw std::system_error(errno, std::generic_category(), "Cannot read " + fileName);
  }
}

void TProperties::SaveFile(const std::string& fileName) const {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  for (const auto& [key, value] : m_List) {
    out << key << m_Sep << value << "\r\n";
  }
  out.flush();
  // Failure to open or to write leaves the stream failed, so one check after flush covers both.
  if (!out) {
    throw std::system_error(errno, std::generic_category(), "Cannot write " + fileName);
  }
}

void TProperties::SetValue(const std::string& key, const std::string& value) {
  // An existing key keeps its position and its first spelling, and only the value is replaced; new
  // keys go to the end.
  auto it = FindKey(m_List, key);
  if (value.empty()) {
    if (it != m_List.end()) {
      m_List.erase(it);
    }
  } else if (it != m_List.end()) {
    it->second = value;
  } else {
    m_List.emplace_back(key, value);
  }
}

std::string TProperties::GetValue(const std::string& key) const {
  auto it = FindKey(m_List, key);
  // An absent key and an empty value both give "", which agrees with SetValue storing no empty
  // values.
  return it == m_List.end() ? std::string() : it->second;
}

void TProperties::Remove(const std::string& key) {
  SetValue(key, "");
}

const std::string& TProperties::GetKey(int index) const {
  if (index < 0 || index >= Count()) {
    ThrowListIndexError(index);
  }
  // The reference points into the vector and is invalidated by a later SetValue that adds or
  // erases an entry.
  return m_List[index].first;
}

const std::string& TProperties::GetItem(int index) const {
  if (index < 0 || index >= Count()) {
    ThrowListIndexError(index);
  }
  return m_List[index].second;
}
