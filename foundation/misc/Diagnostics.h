#pragma once

#include <chrono>
#include <string>

#include "foundation/misc/SystemInfo.h"

// Describes the running program and the machine for the start-up log and the
// dashboard.
class TDiagnostics {
 public:
  TDiagnostics() = delete;

  // The product version the program was built as: four decimal numbers,
  // major.minor.release.build, for example "1.0.0.0".
  static std::string GetBuildVersion();
  // The processor's brand string ("Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz")
  // without leading and trailing blanks; "" when the processor names none.
  static std::string GetCPUDetails();
  // The distribution's name (PRETTY_NAME of os-release, "Linux" when there is
  // none); without abridged followed by the kernel release; then " x64" on
  // x86_64 or " arm64" on aarch64. For example
  // "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64 x64".
  static std::string GetOSVersion(bool abridged);
};

// The operating-system text of GetOSVersion; the service computes
// GetOSName(false) once at start.
std::string GetOSName(bool abridged);
// The running program's file name without folder, in lower case.
std::string GetExeName();
// Time since the machine started, "dd:hh:nn:ss" (days with at least two
// digits), for example "01:03:05:09".
std::string GetUptime();
// The same as "1d, 3h, 5m": days and hours only when not 0, minutes always.
std::string GetUptimeText();

// The text forms above, from given values.
std::string FormatOSVersion(const TOSDescription& os, bool abridged);
std::string FormatUptime(std::chrono::milliseconds uptime);
std::string FormatUptimeText(std::chrono::milliseconds uptime);
