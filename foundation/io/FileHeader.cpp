/*
 * Reads and writes the seven-byte header byte by byte; Read on Write's output gives a valid header
 * with the same compression and encryption.
 */
#include "foundation/io/FileHeader.h"

namespace {

constexpr unsigned char kSignature[4] = {0x01, 0xAF, 0x1B, 0x1A};

}  // namespace

TFileHeader TFileHeader::Read(std::string_view content) {
  TFileHeader header;
  if (content.size() < kSize) {
    return header;
  }
  // Byte 0 is kept before the signature test, so an invalid header may still carry a length.
  header.m_Length = static_cast<unsigned char>(content[0]);
  for (size_t i = 0; i < 4; ++i) {
    if (static_cast<unsigned char>(content[1 + i]) != kSignature[i]) {
      return header;
    }
  }
  header.m_Compression = static_cast<TCompressionType>(content[5]);
  header.m_Encryption = static_cast<TEncryptionType>(content[6]);
  header.m_Valid = true;
  return header;
}

std::string TFileHeader::Write() const {
  std::string bytes(kSize, '\0');
  bytes[0] = static_cast<char>(kSize);
  for (size_t i = 0; i < 4; ++i) {
    bytes[1 + i] = static_cast<char>(kSignature[i]);
  }
  bytes[5] = static_cast<char>(m_Compression);
  bytes[6] = static_cast<char>(m_Encryption);
  return bytes;
}
