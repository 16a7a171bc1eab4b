/*
 * mkdtemp turns the XXXXXX pattern into a new, uniquely named folder, and the destructor removes
 * that folder with all its content. The free functions read or write whole files in binary mode
 * and split text into lines.
 */
#include "tests/support/TempDir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TTempDir::TTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nodrix-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed for " + pattern);
  }
  m_Path = pattern + "/";
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(m_Path, ec);
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops each LF; a last line without one still counts, and "a\nb\n" gives two lines.
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}
