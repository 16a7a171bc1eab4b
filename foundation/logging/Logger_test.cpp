/*
 * Tests TLevel names, values and parsing, along with TLogger's level filtering, exception message
 * formatting, thread-name resolution and handler lists. It also tests the line layout of
 * TLogSimpleFormatter. Loggers are built directly, not through a manager. Records are caught by
 * TCapturingLogHandler or by a small handler that keeps only thread names.
 */
#include "foundation/logging/Logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "foundation/logging/LogFormatter.h"
#include "foundation/runtime/Exceptions.h"
#include "tests/support/CapturingLogHandler.h"

using ::testing::ElementsAre;

namespace {

TEST(LevelTest, NamesValuesAndLevelColumn) {
  // Each level with its name, its five-character column and its value; parsing the name must
  // return the same singleton.
  struct Case {
    const TLevel& level;
    const char* name;
    const char* column;
    int32_t value;
  } cases[] = {
      {TLevel::OFF(), "OFF", "OFF  ", 2147483646}, {TLevel::FATAL(), "FATAL", "FATAL", 60000},
      {TLevel::ERROR(), "ERROR", "ERROR", 50000},  {TLevel::WARNING(), "WARN", "WARN ", 40000},
      {TLevel::INFO(), "INFO", "INFO ", 30000},    {TLevel::DEBUG(), "DEBUG", "DEBUG", 20000},
      {TLevel::TRACE(), "TRACE", "TRACE", 10000},  {TLevel::ALL(), "ALL", "ALL  ", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.level.Name(), c.name);
    EXPECT_EQ(c.level.NameToLog(), c.column) << c.name;
    EXPECT_EQ(c.level.Value(), c.value) << c.name;
    EXPECT_EQ(TLevel::Parse(c.name), &c.level) << c.name;
  }
}

TEST(LevelTest, ParseIgnoresCaseButNotSpellingOrBlanks) {
  EXPECT_EQ(TLevel::Parse("warn"), &TLevel::WARNING());
  EXPECT_EQ(TLevel::Parse("Debug"), &TLevel::DEBUG());
  // Only the short spelling "WARN" parses; "WARNING" does not, and leading blanks are not trimmed.
  EXPECT_EQ(TLevel::Parse("WARNING"), nullptr);
  EXPECT_EQ(TLevel::Parse(" INFO"), nullptr);
  EXPECT_EQ(TLevel::Parse(""), nullptr);
}

TEST(LoggerTest, RecordsBelowTheLoggerLevelAreDropped) {
  TLogger logger("levels");
  TCapturingLogHandler handler;
  logger.addHandler(&handler);
  logger.SetLevel(TLevel::WARNING());
  logger.info("dropped");
  logger.warn("kept warn");
  logger.SetLevel(TLevel::INFO());
  logger.info("kept info");
  logger.debug("dropped debug");
  EXPECT_THAT(handler.Messages(), ElementsAre("kept warn", "kept info"));
  EXPECT_FALSE(logger.IsDebugEnabled());
  EXPECT_TRUE(logger.IsInfoEnabled());
}

// A record at level ALL fails the handler's own check, while a record at TRACE passes it.
TEST(LoggerTest, RecordsAtLevelAllNeverReachHandlers) {
  TCapturingLogHandler handler;
  TLogRecord record;
  record.m_Level = &TLevel::ALL();
  EXPECT_FALSE(handler.isLoggable(record));
  record.m_Level = &TLevel::TRACE();
  EXPECT_TRUE(handler.isLoggable(record));
}

TEST(LoggerTest, ExceptionMessages) {
  TLogger logger("exceptions");
  TCapturingLogHandler handler;
  logger.addHandler(&handler);
  const EInvalidOperation e("Undefined logger");
  logger.error("Could not load", e);
  logger.error("Could not load: ", e);
  // Without a message, the text is the class name, a colon and the exception's message; a standard
  // runtime_error shows as "runtime_error".
  logger.warn(e);
  logger.error(std::runtime_error("plain"));
  EXPECT_THAT(handler.Messages(),
              ElementsAre("Could not load: EInvalidOperation - Undefined logger",
                          "Could not load: EInvalidOperation - Undefined logger",
                          "EInvalidOperation: Undefined logger", "runtime_error: plain"));
}

TEST(LoggerTest, ThreadNamesResolvePerThreadThenDefaultThenId) {
  TLogger logger("threads");
  std::vector<std::string> names;
  struct TNameHandler : TLogHandler {
    std::vector<std::string>* names;
    void close() override {}
    void flush() override {}
    void publish(const TLogRecord& r) override { names->push_back(r.m_ThreadName); }
  } nameHandler;
  nameHandler.names = &names;
  logger.addHandler(&nameHandler);

  logger.info("no name");
  logger.SetDefaultThreadName("Nodrix-Server");
  logger.info("default");
  // Names are kept per thread id, so the new thread gets its own name, and removing it falls back
  // to the default.
  std::thread([&] {
    logger.SetThreadName("Thread-Task");
    logger.info("mapped");
    logger.RemoveThreadName();
    logger.info("unmapped again");
  }).join();
  ASSERT_EQ(names.size(), 4u);
  // The first record came from this thread before any name was set, so its id appears as text.
  EXPECT_EQ(names[0], std::to_string(CurrentLogThreadId()));
  EXPECT_EQ(names[1], "Nodrix-Server");
  EXPECT_EQ(names[2], "Thread-Task");
  EXPECT_EQ(names[3], "Nodrix-Server");
}

TEST(LoggerTest, HandlersAddedTwiceWriteTwiceAndRemoveDropsOne) {
  TLogger logger("handlers");
  TCapturingLogHandler handler;
  logger.addHandler(&handler);
  logger.addHandler(&handler);
  logger.info("twice");
  // Removes just one of the two entries.
  logger.removeHandler(&handler);
  logger.info("once");
  EXPECT_THAT(handler.Messages(), ElementsAre("twice", "twice", "once"));
  EXPECT_EQ(logger.getHandlers().size(), 1u);
}

TEST(LoggerTest, InfoLinesLogsEachLine) {
  TLogger logger("lines");
  TCapturingLogHandler handler;
  logger.addHandler(&handler);
  logger.info(std::vector<std::string>{"====", "banner", "===="});
  EXPECT_THAT(handler.Lines(), ElementsAre("INFO  ====", "INFO  banner", "INFO  ===="));
}

TEST(LogFormatterTest, LineLayout) {
  TLogRecord record;
  record.m_Level = &TLevel::WARNING();
  record.m_Msg = "Skipping";
  // Milliseconds of 89 print as three digits, ",089".
  record.m_TimeStamp = EncodeDateTime(2026, 3, 4, 5, 6, 7, 89);
  record.m_ThreadName = "SWITCH";
  EXPECT_EQ(TLogSimpleFormatter().format(record),
            "WARN  2026-03-04 05:06:07,089 [SWITCH] Skipping\r\n");
  // With an empty thread name the formatter shows the thread id, 17.
  record.m_ThreadName.clear();
  record.m_ThreadID = 17;
  record.m_Level = &TLevel::INFO();
  const std::string line = TLogSimpleFormatter().format(record);
  EXPECT_EQ(line, "INFO  2026-03-04 05:06:07,089 [17] Skipping\r\n");
  EXPECT_EQ(line.find("2026"), 6u);  // the time stamp always starts in column seven
}

}  // namespace
