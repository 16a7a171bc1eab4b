/*
 * Checks ParseCommandLine against tables of accepted and rejected command lines, the runtime
 * folder and key file from option or environment, and the search order of DefaultHelperPath. Each
 * row is parsed into a fresh options object and compared field by field, with the row's
 * description in any failure message. TServiceEnvironment rows are aggregates in member order
 * (power, key file, runtime directory, default data folder), so {"dry-run", ""} sets only the
 * power and {} keeps kDefaultDataDir.
 */
#include "service/CommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempDir.h"

namespace {

// One accepted command line and the command, data folder and power mode it must yield.
struct TCase {
  const char* description;
  std::vector<std::string> arguments;
  TServiceEnvironment environment;
  TServiceCommand command;
  std::string dataDir;
  TPowerMode power;
};

TEST(CommandLineTest, AcceptedCommandLines) {
  // The /PATH rows show a trailing slash is added only once, the --data-dir rows that both the
  // separate and the = form work, and the environment rows that a --power option replaces
  // NODRIX_POWER.
  const TCase cases[] = {
      {"nothing", {}, {}, TServiceCommand::scRun, kDefaultDataDir, TPowerMode::pmSystem},
      {"/PATH in any case",
       {"/path", "/srv/data"},
       {},
       TServiceCommand::scRun,
       "/srv/data/",
       TPowerMode::pmSystem},
      {"/PATH keeps a trailing slash",
       {"/PATH", "/srv/data/"},
       {},
       TServiceCommand::scRun,
       "/srv/data/",
       TPowerMode::pmSystem},
      {"/PATH and power",
       {"/PATH", "/d", "--power=dry-run"},
       {},
       TServiceCommand::scRun,
       "/d/",
       TPowerMode::pmDryRun},
      {"--data-dir value",
       {"--data-dir", "/tmp/x"},
       {},
       TServiceCommand::scRun,
       "/tmp/x/",
       TPowerMode::pmSystem},
      {"--data-dir=value",
       {"--data-dir=/tmp/x/"},
       {},
       TServiceCommand::scRun,
       "/tmp/x/",
       TPowerMode::pmSystem},
      {"the default folder as found (an earlier release's)",
       {},
       {"", "", "", kFormerDefaultDataDir},
       TServiceCommand::scRun,
       kFormerDefaultDataDir,
       TPowerMode::pmSystem},
      {"power from the environment",
       {},
       {"dry-run", ""},
       TServiceCommand::scRun,
       kDefaultDataDir,
       TPowerMode::pmDryRun},
      {"option beats environment",
       {"--power", "system"},
       {"dry-run", ""},
       TServiceCommand::scRun,
       kDefaultDataDir,
       TPowerMode::pmSystem},
      {"power mode in any case",
       {"--power=DRY-RUN"},
       {},
       TServiceCommand::scRun,
       kDefaultDataDir,
       TPowerMode::pmDryRun},
      {"install",
       {"install", "--unit-dir", "/u", "--power=dry-run"},
       {},
       TServiceCommand::scInstall,
       kDefaultDataDir,
       TPowerMode::pmDryRun},
      {"uninstall",
       {"uninstall"},
       {},
       TServiceCommand::scUninstall,
       kDefaultDataDir,
       TPowerMode::pmSystem},
      {"help", {"--help"}, {}, TServiceCommand::scHelp, kDefaultDataDir, TPowerMode::pmSystem},
      {"version",
       {"--version"},
       {},
       TServiceCommand::scVersion,
       kDefaultDataDir,
       TPowerMode::pmSystem},
  };
  // ASSERT_TRUE ends the whole test at the first row that does not parse, so later rows are then
  // not checked.
  for (const auto& c : cases) {
    TServiceOptions options;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(c.arguments, c.environment, options, error))
        << c.description << ": " << error;
    EXPECT_EQ(options.m_Command, c.command) << c.description;
    EXPECT_EQ(options.m_DataDir, c.dataDir) << c.description;
    EXPECT_EQ(options.m_PowerMode, c.power) << c.description;
  }
}

TEST(CommandLineTest, RejectedCommandLines) {
  // Rejected rows include values that look like options, which must not be taken as a folder, and
  // a command word after another argument; each must fail with exactly this message.
  const struct {
    std::vector<std::string> arguments;
    TServiceEnvironment environment;
    std::string error;
  } cases[] = {
      {{"--power=off"}, {}, "unknown power mode \"off\" (use dry-run or system)"},
      {{}, {"maybe", ""}, "unknown power mode \"maybe\" (use dry-run or system)"},
      {{"/PATH"}, {}, "/PATH needs a value"},
      {{"/PATH", ""}, {}, "/PATH needs a value"},
      // An option after /PATH or --data-dir must not become the data folder
      // (and the service must not go on without it).
      {{"/PATH", "--power=dry-run"}, {}, "/PATH needs a value before \"--power=dry-run\""},
      {{"/path", "-x", "--power=dry-run"}, {}, "/PATH needs a value before \"-x\""},
      {{"--data-dir", "--power=dry-run"},
       {},
       "--data-dir needs a value before \"--power=dry-run\""},
      {{"--power=dry-run", "--data-dir", "--key-file", "k"},
       {},
       "--data-dir needs a value before \"--key-file\""},
      {{"--data-dir"}, {}, "--data-dir needs a value"},
      {{"--data-dir="}, {}, "--data-dir needs a value"},
      {{"--key-file"}, {}, "--key-file needs a value"},
      {{"--frobnicate"}, {}, "unknown argument \"--frobnicate\""},
      {{"--power=dry-run", "install"}, {}, "unknown argument \"install\""},
  };
  // EXPECT_FALSE streams the expected message so a row that wrongly parses can be identified.
  for (const auto& c : cases) {
    TServiceOptions options;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(c.arguments, c.environment, options, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

// RUNTIME_DIRECTORY comes in as the third environment member; the option wins over it, and only
// the part before the first colon is kept.
TEST(CommandLineTest, RuntimeFolderFromOptionOrSystemd) {
  const struct {
    const char* description;
    std::vector<std::string> arguments;
    std::string runtimeDirectory;  // RUNTIME_DIRECTORY
    std::string expected;
  } cases[] = {
      {"neither: no port file", {}, "", ""},
      {"the option", {"--runtime-dir", "/tmp/run"}, "", "/tmp/run"},
      {"the option with =", {"--runtime-dir=/tmp/run"}, "", "/tmp/run"},
      {"systemd's folder", {}, "/run/nodrix", "/run/nodrix"},
      {"the first of systemd's folders", {}, "/run/nodrix:/run/other", "/run/nodrix"},
      {"the option beats systemd", {"--runtime-dir", "/tmp/run"}, "/run/nodrix", "/tmp/run"},
  };
  for (const auto& c : cases) {
    TServiceOptions options;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(c.arguments, {"", "", c.runtimeDirectory}, options, error))
        << c.description << ": " << error;
    EXPECT_EQ(options.m_RuntimeDir, c.expected) << c.description;
  }
  // A missing --runtime-dir value is reported like --data-dir's rather than taking the next option
  // as the folder.
  TServiceOptions options;
  std::string error;
  EXPECT_FALSE(ParseCommandLine({"--runtime-dir", "--power=dry-run"}, {}, options, error));
  EXPECT_EQ(error, "--runtime-dir needs a value before \"--power=dry-run\"");
}

TEST(CommandLineTest, KeyFileFromOptionOrEnvironment) {
  TServiceOptions options;
  std::string error;
  // The same options object is reused across the three calls; each result holds because
  // ParseCommandLine resets options first, so the last call's empty key file is not left over from
  // /root/k.
  ASSERT_TRUE(ParseCommandLine({}, {"", "/etc/nodrix.key"}, options, error));
  EXPECT_EQ(options.m_KeyFile, "/etc/nodrix.key");
  ASSERT_TRUE(ParseCommandLine({"--key-file", "/root/k"}, {"", "/etc/nodrix.key"}, options, error));
  EXPECT_EQ(options.m_KeyFile, "/root/k");
  ASSERT_TRUE(ParseCommandLine({}, {}, options, error));
  EXPECT_EQ(options.m_KeyFile, "");
}

TEST(CommandLineTest, HelperBesideTheProgramThenInTheBuildTree) {
  namespace fs = std::filesystem;
  // Files are created one at a time, so each expectation sees one more candidate: none, then only
  // the build-tree helper, then both, where the one beside the program wins.
  TTempDir tree;
  const std::string program = tree.File("service/nodrix");
  fs::create_directories(tree.File("service"));
  EXPECT_EQ(DefaultHelperPath(program), "") << "no helper anywhere";
  fs::create_directories(tree.File("helper"));
  WriteFileText(tree.File("helper/NodrixHelper"), "");
  // The expected path has no service/.. step because DefaultHelperPath returns it through
  // weakly_canonical.
  EXPECT_EQ(DefaultHelperPath(program), tree.File("helper/NodrixHelper")) << "build tree";
  WriteFileText(tree.File("service/NodrixHelper"), "");
  EXPECT_EQ(DefaultHelperPath(program), tree.File("service/NodrixHelper")) << "installed";
}

}  // namespace
