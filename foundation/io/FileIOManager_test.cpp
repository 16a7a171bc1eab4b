/*
 * Tests TFileIOManager against real files in a temporary directory, plus the wildcard matcher. The
 * fixture turns format detection on and registers one config path as encrypted, so most tests save
 * through encryption and load back through the header check. A few tests build their own managers
 * to check registration, keys and logging apart from the fixture. Raw bytes are read and written
 * with the file helpers, to inspect what lies on disk or to forge damaged files.
 */
#include "foundation/io/FileIOManager.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "foundation/io/AtomicFile.h"
#include "foundation/io/FileErrors.h"
#include "foundation/io/PassPhrase.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/KillDuringSaves.h"
#include "tests/support/TempDir.h"

namespace {

class FileIOManagerTest : public ::testing::Test {
 protected:
  FileIOManagerTest() {
    // With detection on, any file that starts with the header is decrypted on load, whether or not
    // its path is registered.
    m_Manager.SetAutoDetectFormat(true);
    // Only this path is registered, so SaveContent encrypts it and writes any other path as given.
    m_Manager.GetFile(m_Dir.File("nodrix.cfg")).SetEncrypted(true);
  }
  std::string Cfg() const { return m_Dir.File("nodrix.cfg"); }

  TTempDir m_Dir;
  TFileIOManager m_Manager;
};

TEST_F(FileIOManagerTest, ThreeBytesGiveTenWithTheHeaderAndReadBack) {
  m_Manager.SaveContent(Cfg(), "abc");
  const std::string raw = ReadFileText(Cfg());
  // Seven header bytes plus three cipher bytes: the cipher adds no padding, so the body is exactly
  // as long as the content.
  ASSERT_EQ(raw.size(), 10u);
  EXPECT_EQ(raw.substr(0, 7), std::string("\x07\x01\xAF\x1B\x1A\x00\x01", 7));
  // The body must differ from the plain text, which shows it was encrypted.
  EXPECT_NE(raw.substr(7), "abc");
  EXPECT_EQ(m_Manager.LoadContent(Cfg()), "abc");
}

TEST_F(FileIOManagerTest, RoundTripsEveryLengthAndLargeContent) {
  // A fixed seed gives every run the same bytes, so a failing length can be reproduced.
  std::mt19937 random(7);
  std::vector<size_t> lengths;
  // Every length from 0 to 70 crosses several 16-byte AES block boundaries; the extra lengths
  // straddle 8192 and reach past 64 KiB and 1 MiB.
  for (size_t n = 0; n <= 70; ++n) {
    lengths.push_back(n);
  }
  for (size_t n : {8191u, 8192u, 8193u, 65536u + 15u, 1048576u + 7u}) {
    lengths.push_back(n);
  }
  for (size_t n : lengths) {
    std::string content(n, '\0');
    for (char& c : content) {
      c = static_cast<char>(random());
    }
    m_Manager.SaveContent(Cfg(), content);
    // The file size is n + 7 for every n, zero included, where the file holds the header alone.
    ASSERT_EQ(std::filesystem::file_size(Cfg()), n + 7) << n;
    ASSERT_EQ(m_Manager.LoadContent(Cfg()), content) << n;
  }
}

TEST_F(FileIOManagerTest, PlainFilesComeBackUnchanged) {
  const std::string plain = "{\"a\" : 1}";
  WriteFileText(Cfg(), plain);
  // The path is registered as encrypted, yet a file without the header comes back as stored.
  EXPECT_EQ(m_Manager.LoadContent(Cfg()), plain);
  // Shorter than a header, or a first byte of 7 without the signature.
  for (const std::string& text : {std::string("\x07\x01\xAF\x1B\x1A\x00", 6),
                                  std::string("\x07\x02\xAF\x1B\x1A\x00\x01zz", 9)}) {
    // Six bytes are too short for the seven-byte header, and the nine-byte text differs in its
    // second byte, so it fails the signature; both are read raw.
    WriteFileText(Cfg(), text);
    EXPECT_EQ(m_Manager.LoadContent(Cfg()), text);
  }
}

TEST_F(FileIOManagerTest, WithoutDetectionAnUnregisteredFileIsReadRaw) {
  const std::string other = m_Dir.File("other.dat");
  m_Manager.SaveContent(Cfg(), "secret");
  std::filesystem::copy_file(Cfg(), other);
  m_Manager.SetAutoDetectFormat(false);
  // 13 bytes are the seven-byte header plus the six encrypted bytes of "secret": with detection
  // off an unregistered path is not decrypted, while the registered one still is.
  EXPECT_EQ(m_Manager.LoadContent(other).size(), 13u);
  EXPECT_EQ(m_Manager.LoadContent(Cfg()), "secret");
}

TEST_F(FileIOManagerTest, DamagedHeaderLengthIsAnError) {
  for (char length : {'\x03', '\x7F'}) {
    // Only the first byte is changed, to 3 or 127, and the other six match the header, so the file
    // counts as a damaged encrypted file and not as a plain one.
    WriteFileText(Cfg(), std::string(1, length) + std::string("\x01\xAF\x1B\x1A\x00\x01xyz", 9));
    EXPECT_THROW(m_Manager.LoadContent(Cfg()), EFileError) << int(length);
  }
}

TEST_F(FileIOManagerTest, PatternsMatchLowerCasedPaths) {
  // A manager of its own keeps the fixture's registration out of the pattern checks.
  TFileIOManager manager;
  manager.GetFile("/Data/Queue/*.eml").SetEncrypted(true);
  // The mixed-case pattern and the paths are both lower-cased before matching, so case never
  // decides the result.
  EXPECT_TRUE(manager.IsEncryptionOn("/data/queue/1234.EML"));
  EXPECT_TRUE(manager.IsEncryptionOn("/DATA/QUEUE/x.eml"));
  // The pattern must cover the whole path, so a trailing ".bak" or a different folder fails.
  EXPECT_FALSE(manager.IsEncryptionOn("/data/queue/1234.eml.bak"));
  EXPECT_FALSE(manager.IsEncryptionOn("/data/other/1234.eml"));
  // A path registered on its own wins over the pattern.
  manager.GetFile("/data/queue/plain.eml").SetEncrypted(false);
  EXPECT_FALSE(manager.IsEncryptionOn("/data/queue/plain.eml"));
}

// Matching is anchored at both ends; "*" also matches nothing, and "?" needs exactly one
// character.
TEST(WildcardTest, Matches) {
  const struct {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"abc", "abc", true},        {"abc", "a?c", true},         {"abc", "a*", true},
      {"abc", "*c", true},         {"abc", "*", true},           {"", "*", true},
      {"abc", "*b*", true},        {"abc", "ab", false},         {"abc", "a?", false},
      {"a.eml.x", "*.eml", false}, {"x.eml.eml", "*.eml", true}, {"", "?", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
  }
}

TEST_F(FileIOManagerTest, TheKeyDecidesWhoCanRead) {
  m_Manager.SaveContent(Cfg(), "settings");
  TFileIOManager other;
  other.SetAutoDetectFormat(true);
  // A fresh manager starts with the same built-in key, so it decrypts the fixture's file.
  EXPECT_EQ(other.LoadContent(Cfg()), "settings");  // same built-in key
  other.SetDefaultEncryptionKey("another pass phrase");
  // Under another key the load still succeeds but yields different bytes, because nothing in the
  // format rejects a wrong key.
  EXPECT_NE(other.LoadContent(Cfg()), "settings");
}

TEST_F(FileIOManagerTest, OnlyTheBuiltInKeyShowsItsStartInTheLog) {
  // The logger's output is captured so the test can see what SetDefaultEncryptionKey writes.
  TScopedCapture capture(*TLogger::GetLogger("io", true));
  TFileIOManager manager;
  manager.SetDefaultEncryptionKey(BuiltInPassPhrase());
  const std::string builtInStart =
      TCipherKeySha256(BuiltInPassPhrase()).SaveToBase64().substr(0, 5);
  // For the built-in phrase, the log shows the first five Base64 characters of its SHA-256 key.
  EXPECT_TRUE(capture.Contains("Default encryption key(256): " + builtInStart));

  const std::string own = "an installation's own pass phrase";
  manager.SetDefaultEncryptionKey(own);
  EXPECT_TRUE(capture.Contains("Default encryption key(256): (own pass phrase)"));
  // For an own phrase only a placeholder is logged, and never the start of its key.
  EXPECT_FALSE(capture.Contains(TCipherKeySha256(own).SaveToBase64().substr(0, 5)));
}

TEST_F(FileIOManagerTest, SavedFilesArePrivateAndFailuresKeepTheOldFile) {
  m_Manager.SaveContent(Cfg(), "old");
  struct stat st {};
  ASSERT_EQ(stat(Cfg().c_str(), &st), 0);
  // Saved files get read and write permission for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string missing = m_Dir.File("no-such-folder/nodrix.cfg");
  // A missing folder makes the save fail with EFCreateError and the load fail with EFOpenError.
  EXPECT_THROW(m_Manager.SaveContent(missing, "x"), EFCreateError);
  EXPECT_THROW(m_Manager.LoadContent(missing), EFOpenError);
  // No temporary file is left behind.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_Dir.Path())) {
    ++files;
    EXPECT_EQ(entry.path().filename(), "nodrix.cfg");
  }
  // A single entry shows that the failed save left no temporary file beside the old one.
  EXPECT_EQ(files, 1);
}

TEST_F(FileIOManagerTest, ContentFormatWithoutFiles) {
  const std::string bytes = m_Manager.EncryptContent("hello");
  // EncryptContent output carries the header, while plain text does not.
  EXPECT_TRUE(TFileIOManager::IsEncryptedFormat(bytes));
  EXPECT_EQ(m_Manager.DecryptContent(bytes), "hello");
  EXPECT_FALSE(TFileIOManager::IsEncryptedFormat("hello"));
  // Twelve bytes without the signature are refused by DecryptContent instead of being passed
  // through.
  EXPECT_THROW(m_Manager.DecryptContent("hello, world"), EFileError);
}

// A child process saves two contents in turn while the parent kills it at
// random moments; the file must always load as one of them, whole.
TEST_F(FileIOManagerTest, KillingASaveMidwayNeverLeavesADamagedFile) {
  // The two contents differ in both size and letter, so any mix or truncation of them equals
  // neither.
  const std::string first(300'000, 'A');
  const std::string second = std::string(200'000, 'B') + "end";
  m_Manager.SaveContent(Cfg(), first);
  const std::string failure = KillDuringSaves(
      12, 42, [&](int i) { m_Manager.SaveContent(Cfg(), i % 2 == 0 ? second : first); },
      [&](int round) {
        // After each kill the file must load whole as one of the two contents.
        const std::string loaded = m_Manager.LoadContent(Cfg());
        ASSERT_TRUE(loaded == first || loaded == second)
            << "round " << round << ": " << loaded.size() << " bytes";
      });
  EXPECT_EQ(failure, "");
}

}  // namespace
