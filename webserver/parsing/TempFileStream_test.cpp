/*
 * Tests TTempFileStream with TMPDIR pointed at a per-test folder. The fixture saves the variable
 * and restores it around each test, and the folder's file count shows that streams leave no named
 * file behind. The cases cover a round trip of binary data, in-place overwriting, many streams
 * open at once and a missing folder.
 */
#include "webserver/parsing/TempFileStream.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/io/FileErrors.h"
#include "tests/support/TempDir.h"

namespace {

// Points the system's temporary folder at a folder of the test.
class TempFileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* previous = getenv("TMPDIR");
    m_HadPrevious = previous != nullptr;
    // Whether TMPDIR existed is kept apart from its value, so TearDown can unset it rather than
    // leave it set to an empty string.
    m_Previous = previous ? previous : "";
    setenv("TMPDIR", m_Dir.Path().c_str(), 1);
  }
  void TearDown() override {
    m_HadPrevious ? setenv("TMPDIR", m_Previous.c_str(), 1) : unsetenv("TMPDIR");
  }

  int FilesInFolder() const {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator(m_Dir.Path()),
                                          std::filesystem::directory_iterator()));
  }

  TTempDir m_Dir;

 private:
  bool m_HadPrevious = false;
  std::string m_Previous;
};

TEST_F(TempFileStreamTest, ReadsBackWhatWasWrittenAndLeavesNoName) {
  TTempFileStream stream;
  EXPECT_EQ(FilesInFolder(), 0);
  // The embedded NUL and CR LF check that the stream is binary and untranslated; the explicit
  // length 9 keeps the NUL inside the string.
  const std::string data = std::string("binary\0\r\n", 9) + std::string(100000, 'x');
  stream.write(data.data(), static_cast<std::streamsize>(data.size()));
  EXPECT_EQ(stream.GetSize(), static_cast<int64_t>(data.size()));
  stream.seekg(0);
  std::string back(data.size(), '\0');
  stream.read(back.data(), static_cast<std::streamsize>(back.size()));
  EXPECT_EQ(back, data);
  // Overwrites bytes 2 and 3 without truncating, so reading six bytes back gives "biNAry".
  stream.seekp(2);
  stream.write("NA", 2);
  stream.seekg(0);
  char head[6] = {};
  stream.read(head, 6);
  EXPECT_EQ(std::string(head, 6), "biNAry");
  EXPECT_TRUE(stream.good());
}

TEST_F(TempFileStreamTest, ManyStreamsAtOnceAreIndependent) {
  std::vector<std::unique_ptr<TTempFileStream>> streams;
  for (int i = 0; i < 20; ++i) {
    streams.push_back(std::make_unique<TTempFileStream>());
    *streams.back() << "stream " << i;
  }
  for (int i = 0; i < 20; ++i) {
    streams[static_cast<size_t>(i)]->seekg(0);
    std::string word;
    int number = -1;
    *streams[static_cast<size_t>(i)] >> word >> number;
    EXPECT_EQ(number, i);
  }
  EXPECT_EQ(FilesInFolder(), 0);
}

TEST_F(TempFileStreamTest, MissingFolderIsReported) {
  // A path inside the test folder that does not exist, so creating the file must fail.
  setenv("TMPDIR", m_Dir.File("missing").c_str(), 1);
  try {
    TTempFileStream stream;
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_STREQ(e.what(), "Unable to create temporary file");
  }
}

}  // namespace
