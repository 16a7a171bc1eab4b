/*
 * Derives and finds the dated files that an event log rolls into beside its live file, and reads
 * file modification times as TDateTime. Naming and listing share one rule: the live stem, "-", a
 * suffix, then the live extension. Every name RolledEventLogFileName produces is therefore found
 * by ListRolledEventLogFiles. File-system errors come back as empty results rather than
 * exceptions.
 */
#include "foundation/eventlog/EventLogFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string RolledEventLogFileName(const std::string& livePath, TDateTime day) {
  const fs::path path(livePath);
  const TDateTimeParts parts = DecodeDateTime(day);
  char date[16];
  // Year % 10000 keeps the year to four digits inside the buffer. 5 March 2024 gives "20240305".
  std::snprintf(date, sizeof date, "%04d%02d%02d", parts.Year % 10000, parts.Month, parts.Day);
  return (path.parent_path() / (path.stem().string() + "-" + date + path.extension().string()))
      .string();
}

std::vector<std::string> ListRolledEventLogFiles(const std::string& livePath) {
  const fs::path path(livePath);
  const std::string prefix = path.stem().string() + "-";
  const std::string suffix = path.extension().string();
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::vector<std::string> files;
  std::error_code ec;
  // Any iteration error, including a missing folder, ends the loop and returns what was collected.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The length test keeps the prefix and suffix from overlapping. is_regular_file leaves out
    // folders such as "event-folder.log".
    if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
        name.ends_with(suffix) && it->is_regular_file(ec)) {
      // Built from the live path's own folder, so a relative "event.log" lists "event-x.log"
      // rather than "./event-x.log".
      files.push_back((path.parent_path() / name).string());
    }
  }
  // yyyymmdd names sort by date; a non-date suffix such as "event-x.log" sorts after the digits.
  std::sort(files.begin(), files.end());
  return files;
}

std::optional<TDateTime> FileLastWriteTime(const std::string& path) {
  std::error_code ec;
  const fs::file_time_type time = fs::last_write_time(path, ec);
  if (ec) {
    return std::nullopt;
  }
  return DateTimeFromTimePoint(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      fs::file_time_type::clock::to_sys(time)));
}
