/*
 * Tests the ETag cache against files in a temporary folder, with a fake clock that the tests move
 * forward to age the entries. Expected ETags are built with ComputeETag from the file's real size
 * and write time, so they do not depend on when the test runs. Both the cached path and the forced
 * refresh are checked, as well as the limit of exactly 120 seconds.
 */
#include "webserver/WebResource.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/logging/Logger.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/Clock.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Rounds the write time to seconds the same way ReadResource does, so the expected ETags agree
// with the computed ones.
int64_t UnixTimeOf(const std::string& path) {
  auto system = std::chrono::file_clock::to_sys(fs::last_write_time(path));
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
  return (ms + 500) / 1000;
}

class WebResourceTest : public ::testing::Test {
 protected:
  WebResourceTest() : m_Clock(EncodeDateTime(2026, 3, 1, 10, 0, 0)) {
    WriteFileText(m_Dir.File("site.css"), "body{}");
  }

  // Drops the folder path's last character, so that Root() + "/site.css" names the file just as
  // the manager joins the folder and a URL.
  std::string Root() const { return m_Dir.Path().substr(0, m_Dir.Path().size() - 1); }

  TTempDir m_Dir;
  TFakeClock m_Clock;
  // Declared after m_Dir and m_Clock, so both exist when the manager is built from them.
  TWebResourceManager m_Manager{Root(), m_Clock, *TLogger::GetLogger("http", true)};
};

TEST(WebResourceETagTest, JoinsHashSizeAndTimeInUpperCaseHexOfAtLeastTwoDigits) {
  const std::string path = "/var/www/a.css";
  char hash[16];
  // The hash field is formatted as the manager formats it, in upper-case hex of at least two
  // digits.
  std::snprintf(hash, sizeof hash, "%02X", HashText(path));
  EXPECT_EQ(TWebResourceManager::ComputeETag(path, 10, 0x5F5E1000),
            std::string(hash) + "-0A-5F5E1000");
  // 0x1F3 keeps its three digits with no extra padding, while time 1 is padded to "01".
  EXPECT_EQ(TWebResourceManager::ComputeETag(path, 0x1F3, 1), std::string(hash) + "-1F3-01");
}

TEST_F(WebResourceTest, ETagOfAFileFollowsItsSizeAndTime) {
  const std::string full = Root() + "/site.css";
  EXPECT_EQ(m_Manager.GetETag("/site.css", false),
            TWebResourceManager::ComputeETag(full, 6, UnixTimeOf(full)));
}

TEST_F(WebResourceTest, PathsThatDifferOnlyInCaseAreDifferentFiles) {
  WriteFileText(m_Dir.File("a.txt"), "a");
  WriteFileText(m_Dir.File("A.txt"), "AAA");
  const std::string lower = Root() + "/a.txt";
  const std::string upper = Root() + "/A.txt";
  // Each file has its own entry under its own full path, so the sizes 1 and 3 show up in separate
  // ETags.
  EXPECT_EQ(m_Manager.GetETag("/a.txt", false),
            TWebResourceManager::ComputeETag(lower, 1, UnixTimeOf(lower)));
  EXPECT_EQ(m_Manager.GetETag("/A.txt", false),
            TWebResourceManager::ComputeETag(upper, 3, UnixTimeOf(upper)));
}

TEST_F(WebResourceTest, MissingFilesAndFoldersHaveNoETag) {
  fs::create_directory(m_Dir.File("folder"));
  EXPECT_EQ(m_Manager.GetETag("/missing.css", false), "");
  // A folder has no ETag even when the refresh is forced.
  EXPECT_EQ(m_Manager.GetETag("/folder", true), "");
}

TEST_F(WebResourceTest, ACachedETagIsKeptFor120SecondsUnlessRefreshIsForced) {
  const std::string before = m_Manager.GetETag("/site.css", false);
  WriteFileText(m_Dir.File("site.css"), "body{color:red}");
  // The file has grown, but its entry was just made, so the old ETag is returned without a read.
  EXPECT_EQ(m_Manager.GetETag("/site.css", false), before) << "a fresh entry is not read again";
  m_Clock.AdvanceSeconds(120);
  EXPECT_EQ(m_Manager.GetETag("/site.css", false), before) << "120 seconds are still fresh";
  EXPECT_NE(m_Manager.GetETag("/site.css", true), before) << "a forced refresh reads the file";
}

TEST_F(WebResourceTest, AnEntryOlderThan120SecondsIsRecomputed) {
  const std::string before = m_Manager.GetETag("/site.css", false);
  WriteFileText(m_Dir.File("site.css"), "body{color:blue}");
  // One second past the limit, the entry is read again, and the new size changes the ETag.
  m_Clock.AdvanceSeconds(121);
  EXPECT_NE(m_Manager.GetETag("/site.css", false), before);
}

}  // namespace
