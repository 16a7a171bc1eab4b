#include "foundation/misc/SystemInfo.h"
#include "foundation/runtime/TextCase.h"

#include <sys/utsname.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

std::string ReadTextFile(const char* path) {
  std::ifstream stream(path);
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

// The 48-byte brand string of CPUID leaves 80000002h..80000004h.
std::string CpuidBrand() {
#if defined(__x86_64__) || defined(__i386__)
  // The return type differs between compilers (int or unsigned).
  if (static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr)) < 0x80000004u) {
    return "";
  }
  char brand[49] = {};
  for (unsigned leaf = 0; leaf < 3; ++leaf) {
    unsigned regs[4] = {};
    __get_cpuid(0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
    std::memcpy(brand + 16 * leaf, regs, sizeof(regs));
  }
  return brand;  // stops at the first NUL
#else
  return "";
#endif
}

// Calls onLine for every line of text until it returns true.
template <class TOnLine>
void ForEachLine(std::string_view text, TOnLine onLine) {
  for (size_t start = 0; start < text.size();) {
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
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    os.PrettyName = OSReleaseValue(ReadTextFile(path), "PRETTY_NAME");
    if (!os.PrettyName.empty()) {
      break;
    }
  }
  utsname names{};
  if (uname(&names) == 0) {
    os.KernelRelease = names.release;
    os.Machine = names.machine;
  }
  return os;
}

std::string QueryCPUBrand() {
  std::string brand = CpuidBrand();
  if (brand.find_first_not_of(' ') == std::string::npos) {
    brand = CPUInfoValue(ReadTextFile("/proc/cpuinfo"), "model name");
  }
  return brand;
}

std::chrono::milliseconds QueryUptime() {
  timespec now{};
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
    return std::chrono::milliseconds(0);
  }
  return std::chrono::seconds(now.tv_sec) + std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::nanoseconds(now.tv_nsec));
}

std::string QueryExePath() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}
