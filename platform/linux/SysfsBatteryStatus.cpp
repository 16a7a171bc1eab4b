/*
 * Averages the charge of the system batteries found under a power_supply folder. GetBatteryLevel
 * walks each entry of m_SupplyRoot. BatteryCapacity drops supplies that are not batteries, are
 * scoped to a device or are absent, then parses "capacity". ReadAttribute gives each attribute's
 * first line. An error while listing the folder ends the walk, and kNoBattery comes back when no
 * battery counted.
 */
#include "platform/linux/SysfsBatteryStatus.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace {

// The first line of a sysfs attribute, empty when it cannot be read.
std::string ReadAttribute(const std::filesystem::path& supply, const char* name) {
  std::ifstream in(supply / name);
  std::string line;
  // getline drops the trailing newline, so "Battery\n" compares equal to "Battery". A missing file
  // leaves the line empty.
  std::getline(in, line);
  return line;
}

// The capacity of a system battery in percent, nothing for other supplies.
std::optional<int> BatteryCapacity(const std::filesystem::path& supply) {
  // A missing "scope" or "present" reads as empty, so the supply still counts. Only an explicit
  // "Device" or "0" excludes it.
  if (ReadAttribute(supply, "type") != "Battery" || ReadAttribute(supply, "scope") == "Device" ||
      ReadAttribute(supply, "present") == "0") {
    return std::nullopt;
  }
  const std::string text = ReadAttribute(supply, "capacity");
  int capacity = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), capacity);
  // The whole text must be digits. "n/a", an empty read and "57x" all fail. from_chars accepts a
  // leading minus, hence the negative check.
  if (error != std::errc() || end != text.data() + text.size() || capacity < 0) {
    return std::nullopt;
  }
  // Values above 100 are clamped, so 104 reads as 100.
  return capacity > 100 ? 100 : capacity;
}

}  // namespace

int TSysfsBatteryStatus::GetBatteryLevel() {
  std::error_code error;
  int sum = 0;
  int count = 0;
  // increment(error) keeps the walk from throwing. An error stops the loop with whatever was
  // summed so far.
  for (std::filesystem::directory_iterator it(m_SupplyRoot, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (const std::optional<int> capacity = BatteryCapacity(it->path())) {
      sum += *capacity;
      ++count;
    }
  }
  // Rounds halves up: 40 and 61 sum to 101, and (101 + 1) / 2 = 51.
  return count == 0 ? kNoBattery : (sum + count / 2) / count;
}

std::unique_ptr<IBatteryStatus> CreateBatteryStatus() {
  return std::make_unique<TSysfsBatteryStatus>();
}
