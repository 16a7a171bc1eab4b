/*
 * Linux side of the system queries. The OS name comes from the os-release files, the processor
 * brand from the platform layer with /proc/cpuinfo as a fallback, and the program path from the
 * /proc/self/exe link. Both text parsers walk the lines through ForEachLine, which stops at the
 * first line its callback accepts, so only the first matching key counts.
 */
#include "foundation/misc/SystemInfo.h"
#include "foundation/runtime/TextCase.h"
#include "platform/os/PlatformSystem.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string ReadTextFile(const char* path) {
  std::ifstream stream(path);
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

// Calls onLine for every line of text until it returns true.
template <class TOnLine>
void ForEachLine(std::string_view text, TOnLine onLine) {
  for (size_t start = 0; start < text.size();) {
    // A last line without a newline is still visited. A trailing newline adds no empty line,
    // because the loop ends once start reaches the size.
    const size_t end = std::min(text.find('\n', start), text.size());
    if (onLine(text.substr(start, end - start))) {
      return;
    }
    start = end + 1;
  }
}

// os-release values may be quoted with '"' or "'"; inside double quotes a
// backslash escapes the next character.
std::string Unquote(std::string_view value) {
  if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') ||
      value.back() != value.front()) {
    return std::string(value);
  }
  const bool escapes = value.front() == '"';
  std::string text;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    // A backslash right before the closing quote is kept as text, because i + 2 must stay inside
    // the quotes. Inside single quotes a backslash is never an escape.
    if (escapes && value[i] == '\\' && i + 2 < value.size()) {
      ++i;
    }
    text += value[i];
  }
  return text;
}

}  // namespace

std::string OSReleaseValue(std::string_view osRelease, std::string_view key) {
  std::string value;
  ForEachLine(osRelease, [&](std::string_view line) {
    line = Trim(line);
    // The character after the key must be '=', so a longer key that shares the prefix, such as
    // PRETTY_NAME_X=, does not match.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      value = Unquote(line.substr(key.size() + 1));
      return true;
    }
    return false;
  });
  return value;
}

std::string CPUInfoValue(std::string_view cpuInfo, std::string_view key) {
  std::string value;
  ForEachLine(cpuInfo, [&](std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || Trim(line.substr(0, colon)) != key) {
      return false;
    }
    value = Trim(line.substr(colon + 1));
    return true;
  });
  return value;
}

TOSDescription QueryOSDescription() {
  TOSDescription os;
  // /usr/lib is read only when /etc gives no PRETTY_NAME; if both fail, the name stays empty.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    os.PrettyName = OSReleaseValue(ReadTextFile(path), "PRETTY_NAME");
    if (!os.PrettyName.empty()) {
      break;
    }
  }
  TKernelNames kernel = QueryKernelNames();
  os.KernelRelease = std::move(kernel.m_Release);
  os.Machine = std::move(kernel.m_Machine);
  return os;
}

std::string QueryCPUBrand() {
  std::string brand = QueryProcessorBrand();
  // An empty or all-blank brand counts as unknown.
  if (brand.find_first_not_of(' ') == std::string::npos) {
    brand = CPUInfoValue(ReadTextFile("/proc/cpuinfo"), "model name");
  }
  return brand;
}

std::chrono::milliseconds QueryUptime() {
  return QueryTimeSinceBoot();
}

std::string QueryExePath() {
  std::error_code error;
  // The error_code overload reports failure through error instead of throwing and returns an empty
  // path, so the result is then empty.
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}
