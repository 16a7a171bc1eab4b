#pragma once

#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with its
// content when the object goes away. Path() ends with "/".
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return m_Path; }
  std::string File(const std::string& name) const { return m_Path + name; }

 private:
  std::string m_Path;
};

// Whole-file helpers for tests.
std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
// The lines of a text, split at LF (a CR before it stays in the line).
std::vector<std::string> LinesOf(const std::string& text);
