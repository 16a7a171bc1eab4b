/*
 * Encodes actor messages into the batch wire form and decodes them again. A private writer appends
 * little-endian integers and count-prefixed UTF-16LE texts, and a reader consumes the same fields
 * in the same order, checking each length against the bytes left. Write reserves the total length
 * and patches it in last. Read checks the overall size, then the count, then each record, and
 * refuses trailing bytes. RecordSize follows the writer's layout, so a caller can size a batch
 * without writing it.
 */
#include "desktop/RemoteActorsBatch.h"

#include <cstdint>

#include "foundation/runtime/Unicode.h"

namespace {

// A varint needs at most this many bytes for a 32-bit count.
constexpr size_t kMaxVarintBytes = 5;

// Counts 7-bit groups: any value below 128 takes one byte, and 140 takes two.
size_t VarintSize(size_t value) {
  size_t size = 1;
  for (; value >= 0x80; value >>= 7) {
    ++size;
  }
  return size;
}

// For "é", one UTF-16 unit gives 2 bytes plus a 1-byte count, so 3.
size_t TextSize(std::string_view utf8) {
  const size_t bytes = 2 * Utf16Length(utf8);
  return VarintSize(bytes) + bytes;
}

class TBatchWriter {
 public:
  void UInt(uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      m_Bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
  }
  void Text(std::string_view utf8) {
    const std::u16string units = Utf8ToUtf16(utf8);
    // Emits the low 7 bits first, with 0x80 set while more groups follow: 140 gives 0x8C, then
    // 0x01.
    for (size_t count = 2 * units.size();; count >>= 7) {
      const auto group = static_cast<uint8_t>(count & 0x7F);
      if (count < 0x80) {
        m_Bytes += static_cast<char>(group);
        break;
      }
      m_Bytes += static_cast<char>(group | 0x80);
    }
    for (char16_t unit : units) {
      UInt(unit, 2);
    }
  }
  std::string& Bytes() { return m_Bytes; }

 private:
  std::string m_Bytes;
};

class TBatchReader {
 public:
  explicit TBatchReader(std::string_view bytes) : m_Bytes(bytes) {}

  uint32_t UInt(int bytes, const char* field) {
    Need(static_cast<size_t>(bytes), field);
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      value |= static_cast<uint32_t>(static_cast<uint8_t>(m_Bytes[m_Pos++])) << (8 * i);
    }
    return value;
  }
  std::string Text(const char* field) {
    const size_t count = Varint(field);
    if (count % 2 != 0) {
      throw EBatchFormatError(std::string("Odd UTF-16 byte count in ") + field);
    }
    // Checked before the string is sized, so a count larger than the bytes received cannot drive
    // the allocation.
    Need(count, field);
    std::u16string units(count / 2, u'\0');
    for (char16_t& unit : units) {
      unit = static_cast<char16_t>(UInt(2, field));
    }
    return Utf16ToUtf8(units);
  }
  bool AtEnd() const { return m_Pos == m_Bytes.size(); }

 private:
  size_t Varint(const char* field) {
    size_t value = 0;
    // Five bytes carry 35 bits. If the fifth byte still has 0x80 set, the read ends with an error
    // instead of shifting further.
    for (size_t i = 0; i < kMaxVarintBytes; ++i) {
      const uint32_t byte = UInt(1, field);
      value |= static_cast<size_t>(byte & 0x7F) << (7 * i);
      if ((byte & 0x80) == 0) {
        return value;
      }
    }
    throw EBatchFormatError(std::string("Length too long in ") + field);
  }
  void Need(size_t count, const char* field) const {
    // m_Pos never passes the size, since every read goes through Need first, so this subtraction
    // cannot wrap.
    if (count > m_Bytes.size() - m_Pos) {
      throw EBatchFormatError(std::string("Batch ends inside ") + field);
    }
  }

  std::string_view m_Bytes;
  size_t m_Pos = 0;
};

}  // namespace

size_t TRemoteActorsBatch::RecordSize(const TActorMessage& message) {
  // Per message: hops (1) and time-to-live (2), then both texts. For "a" and "é" this gives 3 + 3
  // + 3 = 9, and 15 with the 6-byte header.
  return 1 + 2 + TextSize(message.GetRecipient()) + TextSize(message.GetMessage());
}

std::string TRemoteActorsBatch::Write(const TActorMessageList& messages) {
  if (messages.size() > kMaxCount) {
    throw EInvalidOperation("Too many messages for one batch: " + std::to_string(messages.size()));
  }
  TBatchWriter writer;
  // The four bytes are overwritten below, once the whole batch is built.
  writer.UInt(0, 4);  // the total length, known at the end
  writer.UInt(static_cast<uint32_t>(messages.size()), 2);
  for (const TActorMessagePtr& message : messages) {
    writer.UInt(message->GetHops(), 1);
    writer.UInt(message->GetTimeToLive(), 2);
    writer.Text(message->GetRecipient());
    writer.Text(message->GetMessage());
  }
  std::string& bytes = writer.Bytes();
  const auto total = static_cast<uint32_t>(bytes.size());
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<char>((total >> (8 * i)) & 0xFF);
  }
  return std::move(bytes);
}

TActorMessageList TRemoteActorsBatch::Read(std::string_view bytes) {
  if (bytes.size() > kMaxSize) {
    throw EBatchFormatError("Batch of " + std::to_string(bytes.size()) + " bytes is too large");
  }
  TBatchReader reader(bytes);
  reader.UInt(4, "the batch length");
  const uint32_t count = reader.UInt(2, "the message count");
  TActorMessageList messages;
  for (uint32_t i = 0; i < count; ++i) {
    const auto hops = static_cast<uint8_t>(reader.UInt(1, "the hop count"));
    const auto timeToLive = static_cast<uint16_t>(reader.UInt(2, "the time-to-live"));
    std::string recipient = reader.Text("the recipient");
    std::string payload = reader.Text("the message");
    messages.push_back(
        TActorMessage::Create(std::move(recipient), std::move(payload), timeToLive, hops));
  }
  // Without this check, a body with extra bytes would read as valid and its tail would go
  // unnoticed.
  if (!reader.AtEnd()) {
    throw EBatchFormatError("Bytes after the last message of the batch");
  }
  return messages;
}
