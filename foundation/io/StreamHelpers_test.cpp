/*
 * Tests the stream reader and writer. Each value type makes a full round trip, with byte-level
 * checks of the little-endian layout. The tests also cover UTF-16 unit counting, rejection of
 * short or damaged counts, look-ahead that keeps the position, and CopyUntil across many window
 * sizes.
 */
#include "foundation/io/StreamHelpers.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(StreamHelpersTest, ValuesRoundTripLittleEndian) {
  std::stringstream stream;
  TStreamWriter writer(stream);
  writer.WriteBoolean(true);
  writer.WriteByte(0xAB);
  writer.WriteWord(0x1234);
  writer.WriteInteger(-2);
  writer.WriteLongword(0xDEADBEEF);
  writer.WriteInt64(-5'000'000'000);
  writer.WriteDouble(2.5);
  writer.WriteDateTime(36526.5);
  writer.WriteTimeStamp(EncodeDateTime(2026, 12, 12, 6, 0, 0));
  writer.WriteString("h\xC3\xA9llo");
  writer.WriteWideString("\xC3\xA9\xF0\x9F\x98\x80");
  writer.WriteFixedWidthString("abc", 5);
  writer.WriteFixedWidthString("abc", 2);
  writer.WriteLine("line");

  const std::string bytes = stream.str();
  // True is 01 and the byte is AB; 0x1234 follows with its low byte 34 first.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x01\xAB\x34\x12", 4));
  // -2 in two's complement, with the low byte first.
  EXPECT_EQ(bytes.substr(4, 4), std::string("\xFE\xFF\xFF\xFF", 4));

  TStreamReader reader(stream);
  bool b = false;
  uint8_t byte = 0;
  uint16_t word = 0;
  int32_t integer = 0;
  uint32_t longword = 0;
  int64_t int64 = 0;
  double d = 0;
  TDateTime dt = 0, stamp = 0;
  std::string text, wide, fixed5, fixed2, line;
  ASSERT_TRUE(reader.ReadBoolean(b) && reader.ReadByte(byte) && reader.ReadWord(word) &&
              reader.ReadInteger(integer) && reader.ReadLongword(longword) &&
              reader.ReadInt64(int64) && reader.ReadDouble(d) && reader.ReadDateTime(dt) &&
              reader.ReadTimeStamp(stamp) && reader.ReadString(text) &&
              reader.ReadWideString(wide) && reader.ReadFixedWidthString(5, fixed5) &&
              reader.ReadFixedWidthString(2, fixed2) && reader.ReadLine(line));
  EXPECT_TRUE(b);
  EXPECT_EQ(byte, 0xAB);
  EXPECT_EQ(word, 0x1234);
  EXPECT_EQ(integer, -2);
  EXPECT_EQ(longword, 0xDEADBEEF);
  EXPECT_EQ(int64, -5'000'000'000);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(dt, 36526.5);
  EXPECT_EQ(stamp, EncodeDateTime(2026, 12, 12, 6, 0, 0));
  EXPECT_EQ(text, "h\xC3\xA9llo");
  EXPECT_EQ(wide, "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(fixed5, "abc  ");
  EXPECT_EQ(fixed2, "ab");
  EXPECT_EQ(line, "line");
  // Every byte has been consumed, but EndOfStream is set only by a read that comes up short.
  EXPECT_FALSE(reader.EndOfStream());
  EXPECT_FALSE(reader.ReadByte(byte));
  EXPECT_TRUE(reader.EndOfStream());
}

TEST(StreamHelpersTest, WideStringCountsUtf16Units) {
  std::stringstream stream;
  TStreamWriter(stream).WriteWideString("a\xF0\x9F\x98\x80");
  // "a" is one unit and the four-byte UTF-8 character is two, a surrogate pair: a count of 3 and
  // then six bytes, ten bytes in all.
  EXPECT_EQ(stream.str(), std::string("\x03\x00\x00\x00"
                                      "a\x00"
                                      "\x3D\xD8\x00\xDE",
                                      10));
  // Three bytes of text plus the four-byte count.
  EXPECT_EQ(TStreamHelper::GetSizeOf("abc"), 7);
}

TEST(StreamHelpersTest, ShortAndDamagedInputFailsWithoutHugeAllocations) {
  // Each case must fail without allocating, including a count near 2^31 with only three bytes
  // behind it.
  const std::string cases[] = {
      std::string("\x05\x00\x00\x00"
                  "abc",
                  7),  // count beyond the end
      std::string("\xFF\xFF\xFF\x7F"
                  "abc",
                  7),                      // enormous count
      std::string("\xFE\xFF\xFF\xFF", 4),  // negative count
      std::string("\x02\x00", 2),          // the count itself cut short
  };
  for (const auto& bytes : cases) {
    std::stringstream stream(bytes);
    TStreamReader reader(stream);
    std::string text;
    EXPECT_FALSE(reader.ReadString(text)) << testing::PrintToString(bytes);
    EXPECT_TRUE(reader.EndOfStream());
  }
}

TEST(StreamHelpersTest, ReadAheadKeepsThePosition) {
  std::stringstream stream("abcdef");
  TStreamReader reader(stream);
  std::string bytes;
  // ReadAhead returns the bytes but leaves the position at the start, so skipping two lands on
  // "c".
  ASSERT_TRUE(reader.ReadAhead(3, bytes));
  EXPECT_EQ(bytes, "abc");
  reader.SkipForward(2);
  ASSERT_TRUE(reader.ReadFixedWidthString(4, bytes));
  EXPECT_EQ(bytes, "cdef");
  // At the end the look-ahead fails and sets EndOfStream.
  EXPECT_FALSE(reader.ReadAhead(1, bytes));
  EXPECT_TRUE(reader.EndOfStream());
}

TEST(StreamHelpersTest, CopyUntilStopsAtTheBoundary) {
  // The cases cover a boundary at the very start, a boundary reached after several windows of
  // bufferSize 3, input shorter than the boundary, empty input, and bufferSize 0, which is raised
  // to 1.
  const struct {
    std::string input;
    size_t bufferSize;
    bool found;
    std::string copied;
    std::string rest;
  } cases[] = {
      {"hello--XYworld", 4, true, "hello", "--XYworld"},
      {"--XYstart", 4, true, "", "--XYstart"},
      {"0123456789--XY", 3, true, "0123456789", "--XY"},  // spans several windows
      {"no boundary here", 4, false, "no boundary here", ""},
      {"ab", 4, false, "ab", ""},
      {"", 4, false, "", ""},
      {"no boundary, no buffer", 0, false, "no boundary, no buffer", ""},
      {"zero--XY", 0, true, "zero", "--XY"},
  };
  for (const auto& c : cases) {
    std::stringstream source(c.input);
    std::ostringstream destination;
    TStreamReader reader(source);
    bool found = false;
    reader.CopyUntil("--XY", destination, c.bufferSize, found);
    EXPECT_EQ(found, c.found) << c.input;
    EXPECT_EQ(destination.str(), c.copied) << c.input;
    // What remains in the source shows where CopyUntil left the position: at the boundary when it
    // was found, at the end otherwise.
    std::string rest((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rest, c.rest) << c.input;
  }
}

}  // namespace
