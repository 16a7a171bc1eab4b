/*
 * Tests the battery reader against fake power_supply trees built in temporary folders. Each case
 * maps supply folders to their attribute files. Further tests cover a root that does not exist and
 * the reading of the real machine. Attribute values end in a newline, which the reader's line
 * reading has to strip before comparing or parsing.
 */
#include "platform/linux/SysfsBatteryStatus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/support/TempDir.h"

namespace {

using TAttributes = std::map<std::string, std::string>;

struct TCase {
  const char* description;
  // Supply folder name to its attributes, where each attribute is a file name mapped to its
  // content.
  std::map<std::string, TAttributes> supplies;
  int level;
};

TEST(SysfsBatteryStatusTest, LevelFromTheSystemBatteries) {
  const TAttributes mains = {{"type", "Mains\n"}, {"online", "1\n"}};
  // A mains supply has no "type" of Battery, so it never adds to the mean. Cases also check that
  // the reader ignores a supply without "capacity" and one whose capacity does not parse.
  const TCase cases[] = {
      {"one battery", {{"AC", mains}, {"BAT0", {{"type", "Battery\n"}, {"capacity", "57\n"}}}}, 57},
      {"at the threshold", {{"BAT0", {{"type", "Battery\n"}, {"capacity", "20\n"}}}}, 20},
      {"no battery", {{"AC", mains}}, IBatteryStatus::kNoBattery},
      {"no supply at all", {}, IBatteryStatus::kNoBattery},
      {"two batteries count with their mean",
       {{"BAT0", {{"type", "Battery\n"}, {"capacity", "40\n"}}},
        {"BAT1", {{"type", "Battery\n"}, {"capacity", "61\n"}}}},
       51},
      {"a mouse battery does not power the system",
       {{"hid-mouse-battery", {{"type", "Battery\n"}, {"scope", "Device\n"}, {"capacity", "5\n"}}},
        {"BAT0", {{"type", "Battery\n"}, {"scope", "System\n"}, {"capacity", "90\n"}}}},
       90},
      {"an empty battery slot",
       {{"BAT1", {{"type", "Battery\n"}, {"present", "0\n"}, {"capacity", "0\n"}}}},
       IBatteryStatus::kNoBattery},
      {"unreadable capacity",
       {{"BAT0", {{"type", "Battery\n"}, {"capacity", "n/a\n"}}},
        {"BAT1", {{"type", "Battery\n"}}}},
       IBatteryStatus::kNoBattery},
      {"over 100 reads as full", {{"BAT0", {{"type", "Battery\n"}, {"capacity", "104\n"}}}}, 100},
  };
  for (const TCase& c : cases) {
    // A fresh folder for each case, so one case's supply folders never appear in the next case's
    // tree.
    TTempDir root;
    for (const auto& [supply, attributes] : c.supplies) {
      std::filesystem::create_directory(root.File(supply));
      for (const auto& [name, value] : attributes) {
        WriteFileText(root.File(supply + "/" + name), value);
      }
    }
    // The description is streamed into the failure message, so a mismatch names the case that
    // failed.
    EXPECT_EQ(TSysfsBatteryStatus(root.Path()).GetBatteryLevel(), c.level) << c.description;
  }
}

TEST(SysfsBatteryStatusTest, AMissingFolderMeansNoBattery) {
  TTempDir root;
  EXPECT_EQ(TSysfsBatteryStatus(root.File("none")).GetBatteryLevel(), IBatteryStatus::kNoBattery);
}

// The real machine's result varies, so only its range is checked: 0 to 100, or kNoBattery.
TEST(SysfsBatteryStatusTest, TheMachinesLevelIsAPercentageOrNone) {
  const int level = CreateBatteryStatus()->GetBatteryLevel();
  EXPECT_TRUE((level >= 0 && level <= 100) || level == IBatteryStatus::kNoBattery) << level;
}

}  // namespace
