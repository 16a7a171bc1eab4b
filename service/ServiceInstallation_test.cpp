/*
 * Checks NodrixInstallation with a fixed program and helper path. A table of option sets is
 * compared against the expected arguments and the writable and readable paths, with the fixed
 * fields checked for each case. A second test checks that the default data folder sits in
 * systemd's state folder under /var/lib.
 */
#include "service/ServiceInstallation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/DataFiles.h"

namespace {

using TArguments = std::vector<std::string>;

// Only what differs from the defaults goes on the unit's command line, as
// absolute paths; a data folder of its own is the one folder it may write.
TEST(ServiceInstallationTest, TheCommandLineHoldsWhatDiffersFromTheDefaults) {
  // Relative inputs are resolved against the working directory, so the expected values are built
  // from it. For example, "data/" is expected as cwd + "/data/".
  const std::string cwd = std::filesystem::current_path().string();
  struct TCase {
    const char* m_Name;
    std::string m_DataDir;
    TPowerMode m_Power;
    std::string m_KeyFile;
    std::string m_WebDir;
    TArguments m_Arguments;
    TArguments m_Writable;
    TArguments m_Read;
  };
  // The expected arguments show the fixed order: the data folder pair comes first, then the power
  // option, then the key file pair, then the web folder pair. A web folder that is already
  // absolute stays as given.
  const TCase cases[] = {
      {"the defaults", kDefaultDataDir, TPowerMode::pmSystem, "", "", {}, {}, {}},
      {"a data folder",
       "/srv/nodrix/",
       TPowerMode::pmSystem,
       "",
       "",
       {"--data-dir", "/srv/nodrix/"},
       {"/srv/nodrix/"},
       {}},
      {"the former default folder",
       kFormerDefaultDataDir,
       TPowerMode::pmSystem,
       "",
       "",
       {"--data-dir", kFormerDefaultDataDir},
       {kFormerDefaultDataDir},
       {}},
      {"a relative data folder",
       "data/",
       TPowerMode::pmDryRun,
       "",
       "",
       {"--data-dir", cwd + "/data/", "--power=dry-run"},
       {cwd + "/data/"},
       {}},
      {"dry run, key file and web folder",
       kDefaultDataDir,
       TPowerMode::pmDryRun,
       "my.key",
       "/opt/web",
       {"--power=dry-run", "--key-file", cwd + "/my.key", "--web-dir", "/opt/web"},
       {},
       {cwd + "/my.key", "/opt/web"}},
  };
  // Each case starts from default-constructed options and sets only the data folder, power mode,
  // key file and web folder.
  for (const TCase& c : cases) {
    TServiceOptions options;
    options.m_DataDir = c.m_DataDir;
    options.m_PowerMode = c.m_Power;
    options.m_KeyFile = c.m_KeyFile;
    options.m_WebDir = c.m_WebDir;
    const TServiceInstallation installation =
        NodrixInstallation(options, "/usr/sbin/nodrix", "/usr/bin/NodrixHelper");
    EXPECT_EQ(installation.m_Arguments, c.m_Arguments) << c.m_Name;
    EXPECT_EQ(installation.m_WritablePaths, c.m_Writable) << c.m_Name;
    EXPECT_EQ(installation.m_ReadPaths, c.m_Read) << c.m_Name;
    // Exactly one of the two must hold: either the unit uses the state folder and has no writable
    // path, or it has a data folder of its own and no state folder.
    EXPECT_EQ(installation.m_StateDirectory.empty(), !c.m_Writable.empty())
        << c.m_Name << ": the state folder or a folder of its own";
    EXPECT_EQ(installation.m_ExecutablePath, "/usr/sbin/nodrix") << c.m_Name;
    EXPECT_EQ(installation.m_HelperPath, "/usr/bin/NodrixHelper") << c.m_Name;
    EXPECT_EQ(installation.m_RuntimeDirectory, "nodrix") << c.m_Name;
  }
}

// systemd makes the state folder under /var/lib: the service finds its data
// there without an option only while that is its default data folder.
TEST(ServiceInstallationTest, TheStateFolderIsTheDefaultDataFolder) {
  TServiceOptions options;
  options.m_DataDir = kDefaultDataDir;
  const TServiceInstallation installation = NodrixInstallation(options, "/usr/sbin/nodrix", "");
  // The trailing slash is part of the comparison. The default data folder must be "/var/lib/",
  // then the state folder name, then "/".
  EXPECT_EQ("/var/lib/" + installation.m_StateDirectory + "/", kDefaultDataDir);
}

}  // namespace
