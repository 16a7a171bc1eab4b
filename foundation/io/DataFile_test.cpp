/*
 * Exercises TDataFile on real files in a temporary folder: reading under every kind of line end,
 * appending and recreating, the exclusive hold between two objects on one path, and calls on
 * missing or closed files.
 */
#include "foundation/io/DataFile.h"

#include <gtest/gtest.h>

#include "foundation/io/FileErrors.h"
#include "tests/support/TempDir.h"

namespace {

// Loops until ReadLine returns false, reusing one string that ReadLine clears each time.
std::vector<std::string> ReadAllLines(TDataFile& file) {
  std::vector<std::string> lines;
  for (std::string line; file.ReadLine(line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST(DataFileTest, ReadsLinesWhateverTheLineEnds) {
  TTempDir dir;
  const struct {
    const char* content;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"last without end", {"last without end"}},
      {"\r\n\r\nx", {"", "", "x"}},
      {"", {}},
      {"\xC3\xA9t\xC3\xA9\r\n", {"\xC3\xA9t\xC3\xA9"}},
  };
  // Each case rewrites the file and opens a fresh object, so nothing carries over; "\r\n\r\nx"
  // shows empty lines kept as empty strings, and an empty file gives none.
  for (const auto& c : cases) {
    WriteFileText(dir.File("lines.log"), c.content);
    TDataFile file(dir.File("lines.log"));
    file.OpenForRead();
    EXPECT_EQ(ReadAllLines(file), c.lines) << testing::PrintToString(std::string(c.content));
  }
}

TEST(DataFileTest, AppendsCrLfLinesAfterWhatIsThere) {
  TTempDir dir;
  WriteFileText(dir.File("event.log"), "first\r\n");
  {
    TDataFile file(dir.File("event.log"));
    file.OpenForAppend();
    file.WriteLine("second");
    file.WriteLine("third");
  }
  EXPECT_EQ(ReadFileText(dir.File("event.log")), "first\r\nsecond\r\nthird\r\n");
  TDataFile created(dir.File("new.log"));
  EXPECT_FALSE(created.Exists());
  created.OpenForAppend();
  created.WriteLine("x");
  EXPECT_TRUE(created.Exists());
  created.CreateFile();
  EXPECT_EQ(ReadFileText(dir.File("new.log")), "");
}

TEST(DataFileTest, AFileHeldOpenCannotBeOpenedAgain) {
  TTempDir dir;
  TDataFile holder(dir.File("event.log"));
  holder.OpenForAppend();
  holder.WriteLine("kept");
  TDataFile second(dir.File("event.log"));
  EXPECT_THROW(second.OpenForRead(), EFOpenError);
  // Creating over a held file must not cut it either.
  EXPECT_THROW(second.CreateFile(), EFOpenError);
  // The refused CreateFile left the content uncut; once holder closes, the same second object
  // opens it.
  EXPECT_EQ(ReadFileText(dir.File("event.log")), "kept\r\n");
  holder.Close();
  second.OpenForRead();
  EXPECT_EQ(ReadAllLines(second), std::vector<std::string>{"kept"});
}

// After OpenForRead fails on a missing file the object stays closed, so ReadLine gives false and
// WriteLine throws; OpenForAppend then creates the file and Delete closes it before removing.
TEST(DataFileTest, MissingFileAndClosedFile) {
  TTempDir dir;
  TDataFile file(dir.File("missing.log"));
  EXPECT_THROW(file.OpenForRead(), EFOpenError);
  std::string line;
  EXPECT_FALSE(file.ReadLine(line));
  EXPECT_THROW(file.WriteLine("x"), EFileError);
  file.OpenForAppend();
  file.Delete();
  EXPECT_FALSE(file.Exists());
  EXPECT_FALSE(file.IsOpen());
}

}  // namespace
