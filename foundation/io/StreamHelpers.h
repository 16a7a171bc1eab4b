#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "foundation/runtime/DateTime.h"

// Typed little-endian values, length-prefixed strings and lines on any C++
// stream. Not thread-safe; the stream is not owned.
//
//   Byte, Boolean 1 | Word 2 | Integer, Longword 4 | Int64, Double, DateTime 8
//   TimeStamp: milliseconds of the day (4), then days since 0001-01-01 + 1 (4)
//   String: Integer byte count, then the bytes
//   WideString: Integer count of UTF-16 units, then 2 bytes per unit
//   FixedWidthString(w): exactly w bytes, cut or padded with blanks
//   Line: the text, then CR LF
class TStreamHelper {
 public:
  // The size of a written String: its length + 4.
  static int64_t GetSizeOf(std::string_view text) { return static_cast<int64_t>(text.size()) + 4; }
};

class TStreamWriter : public TStreamHelper {
 public:
  explicit TStreamWriter(std::ostream& stream) : m_Stream(stream) {}

  void WriteBoolean(bool value);
  void WriteByte(uint8_t value);
  void WriteWord(uint16_t value);
  void WriteInteger(int32_t value);
  void WriteLongword(uint32_t value);
  void WriteInt64(int64_t value);
  void WriteDouble(double value);
  void WriteDateTime(TDateTime value);
  void WriteTimeStamp(TDateTime value);
  void WriteString(std::string_view value);
  // The UTF-8 text as UTF-16 units.
  void WriteWideString(std::string_view utf8);
  void WriteFixedWidthString(std::string_view value, size_t width);
  void WriteLine(std::string_view value);

 private:
  void WriteBytes(const void* data, size_t size);

  std::ostream& m_Stream;
};

class TStreamReader : public TStreamHelper {
 public:
  explicit TStreamReader(std::istream& stream) : m_Stream(stream) {}

  // Each read returns false, and sets EndOfStream, when the stream ends
  // before the value is complete.
  bool ReadBoolean(bool& value);
  bool ReadByte(uint8_t& value);
  bool ReadWord(uint16_t& value);
  bool ReadInteger(int32_t& value);
  bool ReadLongword(uint32_t& value);
  bool ReadInt64(int64_t& value);
  bool ReadDouble(double& value);
  bool ReadDateTime(TDateTime& value);
  bool ReadTimeStamp(TDateTime& value);
  // A negative count or one beyond the stream's end fails.
  bool ReadString(std::string& value);
  bool ReadWideString(std::string& utf8);
  bool ReadFixedWidthString(size_t width, std::string& value);
  // The text up to CR LF, CR or LF; false at the end of data.
  bool ReadLine(std::string& value);
  // n bytes without moving on.
  bool ReadAhead(size_t n, std::string& bytes);
  void SkipForward(int64_t n);
  // Copies from the current position up to the boundary into destination,
  // reading windows of bufferSize + boundary length. Leaves the position at
  // the boundary when found, else after the bytes copied.
  void CopyUntil(std::string_view boundary, std::ostream& destination, size_t bufferSize,
                 bool& found);

  bool EndOfStream() const { return m_EndOfStream; }

 private:
  bool ReadBytes(void* data, size_t size);
  template <class T>
  bool ReadValue(T& value);
  bool ReadCount(int32_t& count, size_t unitSize);

  std::istream& m_Stream;
  bool m_EndOfStream = false;
};
