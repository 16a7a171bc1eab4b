/*
 * Tests the diagnostic texts in two ways. Against this machine, only shapes and relations are
 * checked. The format and parsing functions get fixed inputs whose exact output is known.
 * OSReleaseValue and CPUInfoValue pull key values out of os-release and cpuinfo style text.
 */
#include "foundation/misc/Diagnostics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::MatchesRegex;

namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

TEST(DiagnosticsTest, BuildVersionIsTheProjectVersion) {
  // Both macros come from the build; the regex checks the four-number form.
  EXPECT_EQ(TDiagnostics::GetBuildVersion(), NODRIX_EXPECTED_VERSION);
  EXPECT_THAT(TDiagnostics::GetBuildVersion(), MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+"));
}

TEST(DiagnosticsTest, ExeNameIsThisProgramInLowerCase) {
  // Depends on the file name of the test program itself.
  EXPECT_EQ(GetExeName(), "foundation_misc_test");
}

TEST(DiagnosticsTest, CPUDetailsHaveNoOuterBlanks) {
  const std::string cpu = TDiagnostics::GetCPUDetails();
#if defined(__x86_64__)
  EXPECT_FALSE(cpu.empty());
#endif
  if (!cpu.empty()) {
    EXPECT_NE(cpu.front(), ' ');
    EXPECT_NE(cpu.back(), ' ');
    // The trimmed text must carry no NUL characters.
    EXPECT_EQ(cpu.find('\0'), std::string::npos);
  }
}

TEST(DiagnosticsTest, OSTextsOfThisMachine) {
  const std::string abridged = TDiagnostics::GetOSVersion(true);
  const std::string full = TDiagnostics::GetOSVersion(false);
  EXPECT_FALSE(abridged.empty());
  // The full form adds the kernel release, so it is longer on a machine that reports one.
  EXPECT_GT(full.size(), abridged.size());
  EXPECT_EQ(GetOSName(false), full);
  EXPECT_EQ(GetOSName(true), abridged);
#if defined(__x86_64__)
  EXPECT_THAT(abridged, MatchesRegex(".+ x64"));
  EXPECT_THAT(full, MatchesRegex(".+ x64"));
#endif
}

TEST(DiagnosticsTest, FormatOSVersion) {
  // Each case checks both forms. A machine other than x86_64 or aarch64 gets no suffix, an empty
  // name becomes "Linux", and blanks around the name are trimmed.
  struct {
    TOSDescription OS;
    const char* Abridged;
    const char* Full;
  } const cases[] = {
      {{"Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64", "x86_64"},
       "Debian GNU/Linux 12 (bookworm) x64",
       "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64 x64"},
      {{"Ubuntu 24.04 LTS", "6.8.0-31-generic", "aarch64"},
       "Ubuntu 24.04 LTS arm64",
       "Ubuntu 24.04 LTS 6.8.0-31-generic arm64"},
      {{"Alpine Linux v3.19", "6.6.7", "riscv64"},
       "Alpine Linux v3.19",
       "Alpine Linux v3.19 6.6.7"},
      {{"", "6.1.0", "x86_64"}, "Linux x64", "Linux 6.1.0 x64"},
      {{"  Padded  ", "", ""}, "Padded", "Padded"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatOSVersion(c.OS, true), c.Abridged);
    EXPECT_EQ(FormatOSVersion(c.OS, false), c.Full);
  }
}

TEST(DiagnosticsTest, OSReleaseValue) {
  // Covers several cases: comment lines, a longer key sharing the prefix, leading blanks, and
  // double quotes with backslash escapes. It also covers single quotes, a CR LF ending and an
  // empty value.
  const std::string osRelease =
      "# comment PRETTY_NAME=\"no\"\n"
      "NAME=\"Debian GNU/Linux\"\n"
      "PRETTY_NAME_EXTRA=no\n"
      "  PRETTY_NAME=\"Debian \\\"GNU\\\"/Linux 12 (bookworm)\"\n"
      "VERSION_ID='12'\n"
      "ID=debian\r\n"
      "EMPTY=\n";
  struct {
    const char* Key;
    const char* Value;
  } const cases[] = {
      {"PRETTY_NAME", "Debian \"GNU\"/Linux 12 (bookworm)"},
      {"NAME", "Debian GNU/Linux"},
      {"VERSION_ID", "12"},
      {"ID", "debian"},
      {"EMPTY", ""},
      {"MISSING", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OSReleaseValue(osRelease, c.Key), c.Value) << c.Key;
  }
  // Empty text yields "" rather than failing.
  EXPECT_EQ(OSReleaseValue("", "PRETTY_NAME"), "");
}

TEST(DiagnosticsTest, CPUInfoValue) {
  // cpuinfo keys are followed by tabs before the colon, and the key repeats for each processor.
  const std::string cpuInfo =
      "processor\t: 0\n"
      "vendor_id\t: GenuineIntel\n"
      "model\t\t: 142\n"
      "model name\t:   Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz  \n"
      "processor\t: 1\n"
      "model name\t: second\n";
  // The first of two matching lines wins, and blanks around the value are trimmed.
  EXPECT_EQ(CPUInfoValue(cpuInfo, "model name"), "Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz");
  // Keys match whole, so "model" does not take the "model name" line.
  EXPECT_EQ(CPUInfoValue(cpuInfo, "model"), "142");
  EXPECT_EQ(CPUInfoValue(cpuInfo, "Hardware"), "");
}

TEST(UptimeTest, FormatUptime) {
  // Each duration gives both the padded and the short text; partial seconds and minutes are
  // truncated, as 59.999 s shows.
  struct {
    milliseconds Uptime;
    const char* Text;
    const char* Short;
  } const cases[] = {
      {milliseconds(0), "00:00:00:00", "0m"},
      {seconds(59) + milliseconds(999), "00:00:00:59", "0m"},
      {minutes(7), "00:00:07:00", "7m"},
      {hours(2), "00:02:00:00", "2h, 0m"},
      {days(1) + hours(3) + minutes(5) + seconds(9), "01:03:05:09", "1d, 3h, 5m"},
      {days(12) + minutes(30), "12:00:30:00", "12d, 30m"},
      // No wrap after 49.7 days: the clock is 64-bit.
      {days(50) + hours(1), "50:01:00:00", "50d, 1h, 0m"},
      {days(123) + hours(23) + minutes(59) + seconds(59), "123:23:59:59", "123d, 23h, 59m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatUptime(c.Uptime), c.Text);
    EXPECT_EQ(FormatUptimeText(c.Uptime), c.Short);
  }
}

TEST(UptimeTest, UptimeOfThisMachine) {
  // Days need at least two digits, and hours, minutes and seconds stay in their ranges.
  EXPECT_THAT(GetUptime(), MatchesRegex("[0-9][0-9]+:[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"));
  EXPECT_THAT(GetUptimeText(), MatchesRegex("([1-9][0-9]*d, )?([1-9][0-9]?h, )?[0-9][0-9]?m"));
  // Assumes the machine has been up for at least one second.
  EXPECT_NE(GetUptime(), "00:00:00:00");
}

}  // namespace
