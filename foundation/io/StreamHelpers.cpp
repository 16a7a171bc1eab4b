/*
 * Implements TStreamWriter and TStreamReader. Every number passes through a byte buffer kept in
 * little-endian order, and strings carry a four-byte count first. Reads report a short stream by
 * returning false and setting EndOfStream. Counts are checked against the bytes left in the stream
 * before anything is allocated. After each short read the reader clears the stream's error flags,
 * so later tellg and seekg calls still work.
 */
#include "foundation/io/StreamHelpers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>
#include <vector>

#include "foundation/runtime/Unicode.h"

namespace {

// 0001-01-01 to 1899-12-30 in days, plus one: the date part of a time stamp.
constexpr int64_t kDateDelta = 693594;

// The value's bytes are copied out and reversed only on big-endian hosts, so the buffer always
// holds the low byte first.
template <class T>
void PutLittleEndian(T value, char* bytes) {
  std::memcpy(bytes, &value, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) {
    std::reverse(bytes, bytes + sizeof(T));
  }
}

// On big-endian hosts this reverses the caller's buffer in place before copying it into the value.
template <class T>
T GetLittleEndian(char* bytes) {
  if constexpr (std::endian::native == std::endian::big) {
    std::reverse(bytes, bytes + sizeof(T));
  }
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

template <class T>
void WriteValue(std::ostream& stream, T value) {
  char bytes[sizeof(T)];
  PutLittleEndian(value, bytes);
  stream.write(bytes, sizeof(T));
}

}  // namespace

void TStreamWriter::WriteBytes(const void* data, size_t size) {
  m_Stream.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void TStreamWriter::WriteBoolean(bool value) {
  // True is written as 1, and a reader takes any nonzero byte as true.
  WriteByte(value ? 1 : 0);
}
void TStreamWriter::WriteByte(uint8_t value) {
  WriteValue(m_Stream, value);
}
void TStreamWriter::WriteWord(uint16_t value) {
  WriteValue(m_Stream, value);
}
void TStreamWriter::WriteInteger(int32_t value) {
  WriteValue(m_Stream, value);
}
void TStreamWriter::WriteLongword(uint32_t value) {
  WriteValue(m_Stream, value);
}
void TStreamWriter::WriteInt64(int64_t value) {
  WriteValue(m_Stream, value);
}
void TStreamWriter::WriteDouble(double value) {
  WriteValue(m_Stream, value);
}
void TStreamWriter::WriteDateTime(TDateTime value) {
  WriteValue(m_Stream, value);
}

void TStreamWriter::WriteTimeStamp(TDateTime value) {
  // For example, 6:00 has a time fraction of 0.25 and is written as 0.25 of MSecsPerDay, 21600000
  // ms; the whole-day number is offset by kDateDelta, so day 0 is written as 693594.
  const TDateTime date = DateOf(value);
  WriteInteger(static_cast<int32_t>(std::llround(TimeOf(value) * MSecsPerDay)));
  WriteInteger(static_cast<int32_t>(static_cast<int64_t>(date) + kDateDelta));
}

void TStreamWriter::WriteString(std::string_view value) {
  // The count is in bytes, so in UTF-8 text each byte of a multi-byte character counts.
  WriteInteger(static_cast<int32_t>(value.size()));
  WriteBytes(value.data(), value.size());
}

void TStreamWriter::WriteWideString(std::string_view utf8) {
  // A character outside the basic plane becomes two UTF-16 units, and the count covers units, not
  // characters.
  const std::u16string units = Utf8ToUtf16(utf8);
  WriteInteger(static_cast<int32_t>(units.size()));
  for (char16_t unit : units) {
    WriteWord(static_cast<uint16_t>(unit));
  }
}

void TStreamWriter::WriteFixedWidthString(std::string_view value, size_t width) {
  // Longer text is cut to the width and shorter text is padded with blanks, so "abc" at width 5
  // becomes "abc  ".
  std::string field(value.substr(0, width));
  field.resize(width, ' ');
  WriteBytes(field.data(), field.size());
}

void TStreamWriter::WriteLine(std::string_view value) {
  WriteBytes(value.data(), value.size());
  WriteBytes("\r\n", 2);
}

bool TStreamReader::ReadBytes(void* data, size_t size) {
  m_Stream.read(static_cast<char*>(data), static_cast<std::streamsize>(size));
  // A short read still consumes the bytes it got; the flags are cleared so the stream can be
  // seeked or read again.
  if (static_cast<size_t>(m_Stream.gcount()) != size) {
    m_EndOfStream = true;
    m_Stream.clear();
    return false;
  }
  return true;
}

template <class T>
bool TStreamReader::ReadValue(T& value) {
  char bytes[sizeof(T)];
  if (!ReadBytes(bytes, sizeof(T))) {
    return false;
  }
  value = GetLittleEndian<T>(bytes);
  return true;
}

bool TStreamReader::ReadBoolean(bool& value) {
  uint8_t byte = 0;
  if (!ReadByte(byte)) {
    return false;
  }
  value = byte != 0;
  return true;
}

bool TStreamReader::ReadByte(uint8_t& value) {
  return ReadValue(value);
}
bool TStreamReader::ReadWord(uint16_t& value) {
  return ReadValue(value);
}
bool TStreamReader::ReadInteger(int32_t& value) {
  return ReadValue(value);
}
bool TStreamReader::ReadLongword(uint32_t& value) {
  return ReadValue(value);
}
bool TStreamReader::ReadInt64(int64_t& value) {
  return ReadValue(value);
}
bool TStreamReader::ReadDouble(double& value) {
  return ReadValue(value);
}
bool TStreamReader::ReadDateTime(TDateTime& value) {
  return ReadValue(value);
}

bool TStreamReader::ReadTimeStamp(TDateTime& value) {
  int32_t time = 0;
  int32_t date = 0;
  // The time is read before the date, the order in which WriteTimeStamp writes them.
  if (!ReadInteger(time) || !ReadInteger(date)) {
    return false;
  }
  // kDateDelta is taken back off the day number before it is combined with the milliseconds.
  value = EncodeMilliseconds(date - kDateDelta, time);
  return true;
}

// The count must fit in what is left of the stream, so a damaged count never
// makes us allocate gigabytes.
bool TStreamReader::ReadCount(int32_t& count, size_t unitSize) {
  if (!ReadInteger(count)) {
    return false;
  }
  // The bytes left are measured by seeking to the end and back, which needs a seekable stream.
  const auto here = m_Stream.tellg();
  m_Stream.seekg(0, std::ios::end);
  const auto end = m_Stream.tellg();
  m_Stream.seekg(here);
  // For example, a count of 5 with three bytes left gives 5 > 3 and fails. The product is taken in
  // 64 bits, so 2147483647 times 2 cannot overflow. A failed tellg shows up as here < 0.
  if (count < 0 || here < 0 ||
      static_cast<int64_t>(count) * static_cast<int64_t>(unitSize) >
          static_cast<int64_t>(end - here)) {
    m_EndOfStream = true;
    return false;
  }
  return true;
}

bool TStreamReader::ReadString(std::string& value) {
  int32_t count = 0;
  if (!ReadCount(count, 1)) {
    return false;
  }
  // The count was checked already, so this resize is never larger than the bytes left.
  value.resize(static_cast<size_t>(count));
  return ReadBytes(value.data(), value.size());
}

bool TStreamReader::ReadWideString(std::string& utf8) {
  int32_t count = 0;
  if (!ReadCount(count, 2)) {
    return false;
  }
  // Each unit is two bytes, so the count was checked against twice its value.
  std::u16string units(static_cast<size_t>(count), u'\0');
  for (char16_t& unit : units) {
    uint16_t word = 0;
    if (!ReadWord(word)) {
      return false;
    }
    unit = static_cast<char16_t>(word);
  }
  utf8 = Utf16ToUtf8(units);
  return true;
}

bool TStreamReader::ReadFixedWidthString(size_t width, std::string& value) {
  // No count is read, so writer and reader must agree on the width.
  value.resize(width);
  return ReadBytes(value.data(), width);
}

bool TStreamReader::ReadLine(std::string& value) {
  value.clear();
  bool any = false;
  // The text is read one character at a time. "a\r\nb" gives "a" and then "b", an empty line gives
  // true with an empty value, and a last line without a line end still returns its text.
  for (int c = m_Stream.get(); c != std::char_traits<char>::eof(); c = m_Stream.get()) {
    any = true;
    if (c == '\r') {
      if (m_Stream.peek() == '\n') {
        m_Stream.get();
      }
      break;
    }
    if (c == '\n') {
      break;
    }
    value.push_back(static_cast<char>(c));
  }
  // The result is false only when no character at all was read.
  if (!any) {
    m_EndOfStream = true;
  }
  // Calling get at the end sets the eof and fail bits; they are cleared here for later calls.
  m_Stream.clear();
  return any;
}

bool TStreamReader::ReadAhead(size_t n, std::string& bytes) {
  // The position is restored even after a short read, but EndOfStream then stays set.
  const auto here = m_Stream.tellg();
  bytes.resize(n);
  const bool complete = ReadBytes(bytes.data(), n);
  m_Stream.seekg(here);
  return complete;
}

void TStreamReader::SkipForward(int64_t n) {
  // The seek is not checked against the end of the stream, and EndOfStream is not changed.
  m_Stream.seekg(n, std::ios::cur);
}

void TStreamReader::CopyUntil(std::string_view boundary, std::ostream& destination,
                              size_t bufferSize, bool& found) {
  found = false;
  bufferSize = std::max<size_t>(bufferSize, 1);  // every round moves on
  // The window holds bufferSize bytes plus room for a boundary that starts at the last copied
  // byte.
  std::string window(bufferSize + boundary.size(), '\0');
  for (;;) {
    const auto start = m_Stream.tellg();
    m_Stream.read(window.data(), static_cast<std::streamsize>(window.size()));
    const auto got = static_cast<size_t>(m_Stream.gcount());
    m_Stream.clear();
    const std::string_view read(window.data(), got);
    // An empty boundary is never found, so the whole rest of the stream is copied.
    if (const auto at = read.find(boundary); !boundary.empty() && at != std::string_view::npos) {
      destination.write(read.data(), static_cast<std::streamsize>(at));
      // The stream goes back to just before the boundary, so the caller reads the boundary next.
      m_Stream.seekg(start + static_cast<std::streamoff>(at));
      found = true;
      return;
    }
    if (got < boundary.size() || got == 0) {
      // Too little left to hold the boundary: the rest is copied.
      destination.write(read.data(), static_cast<std::streamsize>(got));
      return;
    }
    // Only bufferSize bytes are copied and the next window starts there, so the last
    // boundary-length bytes are read again and a boundary split across two windows is still found.
    // For example, with bufferSize 3 and "--XY" the window "0123456" copies "012", and the next
    // window starts at "3".
    const size_t copied = std::min(bufferSize, got);
    destination.write(read.data(), static_cast<std::streamsize>(copied));
    m_Stream.seekg(start + static_cast<std::streamoff>(copied));
  }
}
