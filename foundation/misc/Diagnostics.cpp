/*
 * Builds the start-up and dashboard texts. The wrapper functions fetch raw values through the
 * Query functions and pass them to FormatOSVersion, FormatUptime and FormatUptimeText. These
 * depend only on their arguments, so tests can feed them fixed values. Both uptime formats share
 * SplitUptime.
 */
#include "foundation/misc/Diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "foundation/misc/BuildVersion.h"
#include "foundation/runtime/TextCase.h"

namespace {

// How the operating-system text names a 64-bit machine.
std::string ArchitectureSuffix(const std::string& machine) {
  if (machine == "x86_64") {
    return " x64";
  }
  if (machine == "aarch64") {
    return " arm64";
  }
  return "";
}

struct TUptimeParts {
  long long Days;
  int Hours;
  int Minutes;
  int Seconds;
};

TUptimeParts SplitUptime(std::chrono::milliseconds uptime) {
  // Truncates to whole seconds and clamps negative input to 0. For 1 day, 3 h, 5 min and 9 s, that
  // is 97509 s: days 1; 97509/3600 = 27, so hours 3; 97509/60 = 1625, so minutes 5; seconds 9.
  const long long seconds = std::max<long long>(0, uptime.count() / 1000);
  return {seconds / 86400, static_cast<int>(seconds / 3600 % 24),
          static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60)};
}

}  // namespace

std::string TDiagnostics::GetBuildVersion() {
  return NODRIX_BUILD_VERSION;
}

std::string TDiagnostics::GetCPUDetails() {
  return std::string(Trim(QueryCPUBrand()));
}

std::string TDiagnostics::GetOSVersion(bool abridged) {
  return FormatOSVersion(QueryOSDescription(), abridged);
}

std::string GetOSName(bool abridged) {
  return TDiagnostics::GetOSVersion(abridged);
}

std::string FormatOSVersion(const TOSDescription& os, bool abridged) {
  std::string text(Trim(os.PrettyName));
  // A name that is empty or only blanks falls back to "Linux".
  if (text.empty()) {
    text = "Linux";
  }
  if (!abridged && !os.KernelRelease.empty()) {
    text += " " + os.KernelRelease;
  }
  // The architecture suffix is added in both forms; other machine names add nothing.
  return text + ArchitectureSuffix(os.Machine);
}

std::string GetExeName() {
  return LowerCase(std::filesystem::path(QueryExePath()).filename().string());
}

std::string GetUptime() {
  return FormatUptime(QueryUptime());
}

std::string GetUptimeText() {
  return FormatUptimeText(QueryUptime());
}

std::string FormatUptime(std::chrono::milliseconds uptime) {
  const TUptimeParts p = SplitUptime(uptime);
  char text[64];
  // Precision .2 on an integer pads days to at least two digits without cutting more, so 123 days
  // prints "123".
  std::snprintf(text, sizeof(text), "%.2lld:%02d:%02d:%02d", p.Days, p.Hours, p.Minutes, p.Seconds);
  return text;
}

std::string FormatUptimeText(std::chrono::milliseconds uptime) {
  const TUptimeParts p = SplitUptime(uptime);
  std::string text;
  // Zero days and zero hours are left out separately, so 12 days and 30 minutes gives "12d, 30m".
  if (p.Days != 0) {
    text += std::to_string(p.Days) + "d, ";
  }
  if (p.Hours != 0) {
    text += std::to_string(p.Hours) + "h, ";
  }
  return text + std::to_string(p.Minutes) + "m";
}
