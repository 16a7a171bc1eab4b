/*
 * Checks the per-user path helpers against temporary folders that serve as home, runtime and
 * install trees.
 */
#include "helper/HelperPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(HelperPathsTest, ConfigFolderPrefersXdgConfigHome) {
  EXPECT_EQ(UserConfigFolder("/x/config", "/home/u"), fs::path("/x/config/nodrix"));
  EXPECT_EQ(UserConfigFolder("", "/home/u"), fs::path("/home/u/.config/nodrix"));
  // A null and an empty XDG_CONFIG_HOME both fall back to HOME.
  EXPECT_EQ(UserConfigFolder(nullptr, "/home/u"), fs::path("/home/u/.config/nodrix"));
}

TEST(HelperPathsTest, WelcomeIsShownOncePerUser) {
  TTempDir home;
  const fs::path folder = UserConfigFolder(nullptr, home.Path().c_str());
  EXPECT_TRUE(TakeWelcomeFlag(folder)) << "first start";
  EXPECT_TRUE(fs::exists(folder / "welcome"));
  // The flag written by the first call makes this second call return false.
  EXPECT_FALSE(TakeWelcomeFlag(folder)) << "second start";
  // A different home has its own flag, so another user still gets the welcome.
  TTempDir otherHome;
  EXPECT_TRUE(TakeWelcomeFlag(UserConfigFolder(nullptr, otherHome.Path().c_str())))
      << "another user";
}

TEST(HelperPathsTest, RunningMarkIsCreatedAndLeftAsItIs) {
  TTempDir runtime;
  const fs::path mark = MarkHelperRunning(runtime.Path().c_str());
  EXPECT_EQ(mark.parent_path(), fs::path(runtime.Path()).parent_path()) << "in $XDG_RUNTIME_DIR";
  EXPECT_TRUE(fs::exists(mark));
  // The content is replaced here so that the next call can be seen to keep it, since append mode
  // writes nothing.
  WriteFileText(mark.string(), "other helper");
  EXPECT_EQ(MarkHelperRunning(runtime.Path().c_str()), mark) << "a second helper does not mind";
  EXPECT_EQ(ReadFileText(mark.string()), "other helper");
}

TEST(HelperPathsTest, HelpPageBesideTheProgramThenInstalled) {
  TTempDir tree;
  const fs::path program = fs::path(tree.Path()) / "bin";
  fs::create_directories(program);
  EXPECT_TRUE(LocalHelpPage(program).empty()) << "no web folder";
  const fs::path installed = fs::path(tree.Path()) / "share/nodrix/web/help/Introduction";
  fs::create_directories(installed);
  WriteFileText((installed / "Welcome.htm").string(), "<html>");
  // Only the installed copy exists so far; weakly_canonical resolves bin/.., so the result equals
  // this path.
  EXPECT_EQ(LocalHelpPage(program), installed / "Welcome.htm");
  const fs::path beside = fs::path(tree.Path()) / "web/help/Introduction";
  fs::create_directories(beside);
  WriteFileText((beside / "Welcome.htm").string(), "<html>");
  // Once both copies exist, the folder beside the program wins because it is tried first.
  EXPECT_EQ(LocalHelpPage(program), beside / "Welcome.htm");
}

}  // namespace
