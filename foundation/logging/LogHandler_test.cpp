#include "foundation/logging/LogHandler.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/logging/Logger.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Each line is "INFO  <23-char stamp> [t] line-NNN\r\n" = 44 bytes.
constexpr int kLineSize = 44;

class FileHandlerTest : public ::testing::Test {
 protected:
  void LogLines(TLogHandler& handler, int from, int count) {
    TLogger logger("rotation");
    logger.SetDefaultThreadName("t");
    logger.addHandler(&handler);
    for (int i = from; i < from + count; ++i) {
      char text[32];
      std::snprintf(text, sizeof text, "line-%03d", i);
      logger.info(text);
    }
  }
  std::string Name() const { return m_Dir.File("app.log"); }
  bool Exists(const std::string& suffix) const { return fs::exists(Name() + suffix); }
  std::string Content(const std::string& suffix = "") const {
    return ReadFileText(Name() + suffix);
  }

  TTempDir m_Dir;
};

TEST_F(FileHandlerTest, WritesLinesAndAppendsOrTruncates) {
  {
    TLogFileHandler handler(Name());
    LogLines(handler, 1, 2);
  }
  EXPECT_EQ(Content().size(), 2u * kLineSize);
  EXPECT_NE(Content().find("] line-002\r\n"), std::string::npos);
  {
    TLogFileHandler handler(Name(), true);
    LogLines(handler, 3, 1);
  }
  EXPECT_EQ(Content().size(), 3u * kLineSize);
  {
    TLogFileHandler handler(Name(), false);
    LogLines(handler, 4, 1);
  }
  EXPECT_EQ(Content().size(), 1u * kLineSize);
  EXPECT_NE(Content().find("line-004"), std::string::npos);
}

TEST_F(FileHandlerTest, RotatesAtTheLimitKeepingCountMinusOneCopiesOldestLowest) {
  // Limit of 2.5 lines: the file reaches 3 lines (past the limit by at most
  // one line), then the next record rotates it.
  TLogFileHandler handler(Name(), false, kLineSize * 5 / 2, 5);
  LogLines(handler, 1, 3);
  EXPECT_FALSE(Exists(".1"));
  LogLines(handler, 4, 1);
  ASSERT_TRUE(Exists(".1"));
  EXPECT_EQ(Content(".1").size(), 3u * kLineSize);
  EXPECT_EQ(Content().size(), 1u * kLineSize);

  LogLines(handler, 5, 11);  // three more rotations: .2, .3, .4
  for (const char* copy : {".1", ".2", ".3", ".4"}) {
    EXPECT_TRUE(Exists(copy)) << copy;
  }
  EXPECT_FALSE(Exists(".5"));
  EXPECT_NE(Content(".1").find("line-001"), std::string::npos);
  EXPECT_NE(Content(".4").find("line-010"), std::string::npos);

  // All copy names taken: the oldest goes, the others move down, and the
  // live file keeps growing until it moves into the freed .4 next time.
  LogLines(handler, 16, 1);
  EXPECT_NE(Content(".1").find("line-004"), std::string::npos);
  EXPECT_FALSE(Exists(".4"));
  EXPECT_NE(Content().find("line-016"), std::string::npos);
  LogLines(handler, 17, 1);
  ASSERT_TRUE(Exists(".4"));
  EXPECT_NE(Content(".4").find("line-013"), std::string::npos);
  EXPECT_NE(Content(".4").find("line-016"), std::string::npos);
  EXPECT_EQ(Content().size(), 1u * kLineSize);
  EXPECT_NE(Content().find("line-017"), std::string::npos);
}

TEST_F(FileHandlerTest, CountOneDeletesTheFullFile) {
  TLogFileHandler handler(Name(), false, kLineSize * 2, 1);
  LogLines(handler, 1, 3);
  EXPECT_FALSE(Exists(".1"));
  EXPECT_EQ(Content().size(), 1u * kLineSize);
  EXPECT_NE(Content().find("line-003"), std::string::npos);
}

TEST_F(FileHandlerTest, LimitZeroNeverRotates) {
  TLogFileHandler handler(Name(), false, 0, 5);
  LogLines(handler, 1, 20);
  EXPECT_FALSE(Exists(".1"));
  EXPECT_EQ(Content().size(), 20u * kLineSize);
}

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) {
    ++count;
  }
  return count;
}

TEST_F(FileHandlerTest, UnopenableFileDropsRecordsWithoutFailing) {
  const std::string name = m_Dir.File("missing-folder/app.log");
  TLogFileHandler handler(name, true);
  EXPECT_FALSE(handler.HasStream());
  EXPECT_NE(handler.LastOpenError(), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(LogLines(handler, 1, 3));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(m_Dir.File("missing-folder")));
  EXPECT_EQ(CountOf(err, "cannot open log file \"" + name + "\": No such file or directory"), 1)
      << err;
}

// The folder of the log file goes away: the reopen after rotation fails and
// later records try again, at most once a second by their time stamps, until
// the folder is back. The loss is reported once on standard error.
TEST_F(FileHandlerTest, LostFileIsOpenedAgainWhenItCanBe) {
  const std::string folder = m_Dir.File("logs");
  const std::string name = folder + "/app.log";
  fs::create_directory(folder);
  TLogFileHandler handler(name, false, 1, 2);
  const TDateTime start = EncodeDateTime(2024, 5, 1, 12, 0, 0);
  auto publish = [&](const char* msg, int64_t atMs) {
    const TLogRecord record{.m_Level = &TLevel::INFO(),
                            .m_Msg = msg,
                            .m_ThreadName = "t",
                            .m_TimeStamp = IncMilliseconds(start, atMs)};
    handler.publish(record);
  };

  publish("before", 0);  // reaches the limit: the next record rotates
  fs::remove_all(folder);
  ::testing::internal::CaptureStderr();
  publish("lost at rotation", 0);
  publish("lost on retry", 1000);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(handler.HasStream());
  EXPECT_EQ(CountOf(err, "cannot open log file \"" + name + "\""), 1) << err;

  fs::create_directory(folder);
  publish("too soon", 1999);
  EXPECT_FALSE(fs::exists(name));
  publish("back", 2000);
  const auto lines = LinesOf(ReadFileText(name));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("] back\r"), std::string::npos) << lines[0];
}

}  // namespace
