#pragma once

#include <string>
#include <vector>

// A small reader of key=value files (the logging configuration). Keys keep
// the order in which they were first added and are looked up without case.
// An entry never holds an empty value: storing one removes the key.
// Not locked: one thread fills and reads an instance.
class TProperties {
 public:
  // Reads the file line by line (UTF-8). A missing file changes nothing; a
  // file that exists but cannot be read raises std::system_error.
  // Lines starting with "#" are skipped; nothing is trimmed; the key is the
  // text before the first separator and the value the text after it.
  void LoadFile(const std::string& fileName);
  // Writes key + separator + value + CR LF for every entry.
  void SaveFile(const std::string& fileName) const;

  void Add(const std::string& key, const std::string& value) { SetValue(key, value); }
  void SetValue(const std::string& key, const std::string& value);
  std::string GetValue(const std::string& key) const;
  void Remove(const std::string& key);

  int Count() const { return static_cast<int>(m_List.size()); }
  const std::string& GetKey(int index) const;
  const std::string& GetItem(int index) const;

  char GetCharSeparator() const { return m_Sep; }
  void SetCharSeparator(char separator) { m_Sep = separator; }

 private:
  std::vector<std::pair<std::string, std::string>> m_List;
  char m_Sep = '=';
};
