#pragma once

#include <chrono>
#include <string>
#include <string_view>

// What the diagnostics read from the operating system, kept apart so that
// the rest of the unit is plain text work. SystemInfoLinux.cpp implements it
// for Linux.

struct TOSDescription {
  std::string PrettyName;     // PRETTY_NAME of os-release, "" when unknown
  std::string KernelRelease;  // uname release
  std::string Machine;        // uname machine, for example "x86_64"
};

TOSDescription QueryOSDescription();
// The processor's brand string as reported, untrimmed; "" when unknown.
std::string QueryCPUBrand();
// Time since boot, including time spent suspended.
std::chrono::milliseconds QueryUptime();
// The full path of the running program.
std::string QueryExePath();

// Parsers of the Linux system files, kept pure for tests.
// The unquoted value of KEY=value in an os-release text; "" when absent.
std::string OSReleaseValue(std::string_view osRelease, std::string_view key);
// The value of the first "key : value" line of a /proc/cpuinfo text.
std::string CPUInfoValue(std::string_view cpuInfo, std::string_view key);
