/*
 * Tests TDocumentCache, whose Read returns a shared string that later reads of an unchanged file
 * share, so pointer equality shows a cache hit and distinct pointers show a fresh read. The cases
 * cover a file rewritten at the same size, one replaced by rename with matching size and time, and
 * one that grew, each with the stat either taken by the cache or passed in. Further cases cover
 * files over kMaxFileSize, the kMaxTotalSize bound on TotalSize, the settle time, and a symlink or
 * missing file raising EFOpenError. The fixture writes site.css in a temporary directory and gives
 * each test a cache with no settle time.
 */
#include "webserver/DocumentCache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "foundation/io/FileErrors.h"
#include "tests/support/TempDir.h"

namespace {

// Files written by a test are kept at once; the rule for files changed a
// moment ago has its own test.
constexpr std::chrono::nanoseconds kNoSettling{0};

class DocumentCacheTest : public ::testing::Test {
 protected:
  // Runs before every test body, so each test starts with the 15-byte text "body{color:red}" on
  // disk.
  DocumentCacheTest() { WriteFileText(m_File, "body{color:red}"); }

  TTempDir m_Dir;
  const std::string m_File = m_Dir.File("site.css");
  // With a zero settle time a file written a moment ago is cacheable at once; the identity checks
  // below rely on it.
  TDocumentCache m_Cache{kNoSettling};
};

TEST_F(DocumentCacheTest, AnUnchangedFileIsServedFromTheCache) {
  auto first = m_Cache.Read(m_File);
  auto second = m_Cache.Read(m_File);
  EXPECT_EQ(*first, "body{color:red}");
  EXPECT_EQ(first.get(), second.get());
  // TotalSize counts cached bytes, here the 15 of the one entry.
  EXPECT_EQ(m_Cache.TotalSize(), first->size());
}

// Every way a file may change under the server: the next read sees it.
TEST_F(DocumentCacheTest, AChangedFileIsReadAgain) {
  struct TCase {
    const char* m_Name;
    std::function<void(const std::string& file, const std::string& spare)> m_Change;
  };
  const TCase cases[] = {
      {"rewritten with the same size and a later time",
       [](const std::string& file, const std::string&) {
         WriteFileText(file, "body{color:tan}");
         // The new text is also 15 bytes, so only the modification time can reveal the change;
         // UTIME_OMIT leaves the access time alone.
         timespec times[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
       }},
      {"replaced by another file of the same size and time",
       [](const std::string& file, const std::string& spare) {
         struct stat old {};
         ASSERT_EQ(::stat(file.c_str(), &old), 0);
         WriteFileText(spare, "body{color:tan}");
         // The spare file gets the same size as the old one and the old modification time, so size
         // and time alone cannot show that the path now names a different file.
         timespec times[2] = {{0, UTIME_OMIT}, old.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, spare.c_str(), times, 0), 0);
         ASSERT_EQ(std::rename(spare.c_str(), file.c_str()), 0);
       }},
      {"grown", [](const std::string& file,
                   const std::string&) { WriteFileText(file, "body{color:tan;margin:0}"); }},
  };
  // The cache takes the file's stat itself, or is given the one the caller took.
  auto read = [](TDocumentCache& cache, const std::string& file, bool statGiven) {
    // In the stat-given mode the caller's status is passed in, and the cache must judge freshness
    // from it rather than from its own stat.
    const std::optional<TFileStatus> status = FileStatus(file);
    EXPECT_TRUE(status);
    return cache.Read(file, statGiven && status ? &*status : nullptr);
  };
  for (const TCase& change : cases) {
    for (bool statGiven : {false, true}) {
      SCOPED_TRACE(std::string(change.m_Name) + (statGiven ? ", stat given" : ""));
      // A fresh cache for each case and mode, so no entry left by an earlier case can give a stale
      // match.
      TDocumentCache cache{kNoSettling};
      // Undoes the previous case's change before the first read.
      WriteFileText(m_File, "body{color:red}");
      EXPECT_EQ(*read(cache, m_File, statGiven), "body{color:red}");
      // Proves the entry is cached before the change, so the inequality below shows that the
      // change was noticed, not that nothing was cached.
      EXPECT_EQ(read(cache, m_File, statGiven).get(), read(cache, m_File, statGiven).get());
      change.m_Change(m_File, m_Dir.File("spare.css"));
      EXPECT_NE(*read(cache, m_File, statGiven), "body{color:red}");
      EXPECT_EQ(*read(cache, m_File, statGiven), ReadFileText(m_File));
    }
  }
}

TEST_F(DocumentCacheTest, AFileAboveTheSizeLimitIsReadEveryTime) {
  // One byte over the per-file limit.
  const std::string big(TDocumentCache::kMaxFileSize + 1, 'x');
  WriteFileText(m_File, big);
  auto first = m_Cache.Read(m_File);
  auto second = m_Cache.Read(m_File);
  EXPECT_EQ(*first, big);
  // Distinct strings: each read loads the file again, and nothing is added to TotalSize.
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(m_Cache.TotalSize(), 0u);
}

TEST_F(DocumentCacheTest, TheCacheStaysWithinItsTotalLimit) {
  const std::string bytes(TDocumentCache::kMaxFileSize, 'x');
  // Two more maximum-size files than the total limit holds; for instance, a total of ten file
  // limits gives 12 files.
  const size_t files = TDocumentCache::kMaxTotalSize / bytes.size() + 2;
  std::string last;
  for (size_t i = 0; i < files; ++i) {
    last = m_Dir.File(std::to_string(i) + ".css");
    WriteFileText(last, bytes);
    m_Cache.Read(last);
    // Checked after every read, so the limit must hold at each addition, not only at the end.
    ASSERT_LE(m_Cache.TotalSize(), TDocumentCache::kMaxTotalSize);
  }
  // After the limit has been reached, the newest file can still be cached: two reads share one
  // string.
  EXPECT_EQ(m_Cache.Read(last).get(), m_Cache.Read(last).get());
}

TEST_F(DocumentCacheTest, AFileChangedWithinTheSettleTimeIsReadEveryTime) {
  // An hour covers the file written by the constructor, so it counts as just changed and is never
  // cached.
  TDocumentCache cache{std::chrono::hours(1)};
  auto first = cache.Read(m_File);
  auto second = cache.Read(m_File);
  EXPECT_EQ(*first, "body{color:red}");
  EXPECT_EQ(*second, "body{color:red}");
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(cache.TotalSize(), 0u);
}

TEST_F(DocumentCacheTest, ALinkPutInPlaceOfTheFileIsNotFollowed) {
  m_Cache.Read(m_File);
  const std::string other = m_Dir.File("other.css");
  WriteFileText(other, "body{color:tan}");
  ASSERT_EQ(std::remove(m_File.c_str()), 0);
  // The path now resolves through a symlink to a readable file; the read must raise rather than
  // return that file's text.
  ASSERT_EQ(::symlink(other.c_str(), m_File.c_str()), 0);
  EXPECT_THROW(m_Cache.Read(m_File), EFOpenError);
}

TEST_F(DocumentCacheTest, AMissingFileIsAnOpenError) {
  EXPECT_THROW(m_Cache.Read(m_Dir.File("gone.css")), EFOpenError);
  m_Cache.Read(m_File);
  // A cached entry does not outlive its file: once the file is removed, the next read raises too.
  std::remove(m_File.c_str());
  EXPECT_THROW(m_Cache.Read(m_File), EFOpenError);
}

}  // namespace
