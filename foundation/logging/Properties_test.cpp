/*
 * Checks TProperties against real files. The fixture writes text into a temporary folder and loads
 * it into a fresh instance; each test then inspects order, values, merging, missing and unreadable
 * files, and the save format.
 */
#include "foundation/logging/Properties.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace {

class PropertiesTest : public ::testing::Test {
 protected:
  TProperties Load(const std::string& content) {
    WriteFileText(m_Dir.File("p.properties"), content);
    TProperties properties;
    properties.LoadFile(m_Dir.File("p.properties"));
    return properties;
  }
  TTempDir m_Dir;
};

TEST_F(PropertiesTest, LineRules) {
  const TProperties p = Load(
      "a = b\n"
      "x=1=2\r\n"
      "# comment=skipped\n"
      " #not=comment\n"
      "novalue\n"
      "\n"
      "empty=\n"
      "last=no line end");
  // Four entries remain: "a ", "x", " #not" and "last". "novalue", the blank line and "empty="
  // carry empty values and so add nothing.
  ASSERT_EQ(p.Count(), 4);
  EXPECT_EQ(p.GetKey(0), "a ");
  EXPECT_EQ(p.GetItem(0), " b");
  EXPECT_EQ(p.GetKey(1), "x");
  EXPECT_EQ(p.GetItem(1), "1=2");
  EXPECT_EQ(p.GetKey(2), " #not");
  EXPECT_EQ(p.GetItem(2), "comment");
  EXPECT_EQ(p.GetValue("last"), "no line end");
  // The "#" line is skipped whole, so its text before "=" never becomes a key.
  EXPECT_EQ(p.GetValue("# comment"), "");
}

TEST_F(PropertiesTest, LaterFileWithEmptyValueRemovesKeyAndLookupIgnoresCase) {
  TProperties p = Load("k=1\nother=2\n");
  EXPECT_EQ(p.GetValue("K"), "1");
  // The second load merges: "k=" deletes k, and "OTHER=3" matches "other" without case.
  WriteFileText(m_Dir.File("second"), "k=\nOTHER=3\n");
  p.LoadFile(m_Dir.File("second"));
  EXPECT_EQ(p.GetValue("k"), "");
  ASSERT_EQ(p.Count(), 1);
  EXPECT_EQ(p.GetKey(0), "other");  // replaced in place, first spelling kept
  EXPECT_EQ(p.GetItem(0), "3");
}

TEST_F(PropertiesTest, MissingFileIsNoErrorAndBadIndexRaises) {
  TProperties p;
  p.LoadFile(m_Dir.File("absent"));
  EXPECT_EQ(p.Count(), 0);
  EXPECT_THROW(p.GetKey(0), std::exception);
}

TEST_F(PropertiesTest, UnreadableFileRaises) {
  // A folder exists but cannot be read as a file.
  TProperties p;
  // Passing the folder itself gives a path that exists but cannot be read line by line.
  EXPECT_THROW(p.LoadFile(m_Dir.Path()), std::system_error);
}

TEST_F(PropertiesTest, SaveWritesCrLfAndSeparatorAndRoundTrips) {
  TProperties p;
  p.SetCharSeparator(':');
  p.Add("b", "2");
  p.SetValue("a", "1");
  // Removes "a" despite the different case, which leaves b and c in insertion order.
  p.Remove("A");
  p.SetValue("c", "x:y");
  p.SaveFile(m_Dir.File("out"));
  // Entries appear in insertion order, with the chosen separator and CR LF endings.
  EXPECT_EQ(ReadFileText(m_Dir.File("out")), "b:2\r\nc:x:y\r\n");
  TProperties back;
  back.SetCharSeparator(':');
  back.LoadFile(m_Dir.File("out"));
  // "x:y" keeps its colon because only the first separator splits when the file is read back.
  EXPECT_EQ(back.GetValue("c"), "x:y");
}

}  // namespace
