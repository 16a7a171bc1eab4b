#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/runtime/DateTime.h"
#include "tests/support/TempDir.h"

// Gives a file the last-write time that the event log reads back, so the
// age rules are tested against a fake clock.
inline void SetLastWriteTime(const std::string& path, TDateTime value) {
  namespace fs = std::filesystem;
  fs::last_write_time(path, std::chrono::time_point_cast<fs::file_time_type::duration>(
                                fs::file_time_type::clock::from_sys(TimePointFromDateTime(value))));
}

// The CR LF lines of a file; a last line without line end is kept.
inline std::vector<std::string> ReadFileLines(const std::string& path) {
  const std::string text = ReadFileText(path);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}
