#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class TCompressionType : uint8_t { ctNone = 0, ctYes = 1 };
enum class TEncryptionType : uint8_t { etNone = 0, etAES = 1 };

// The seven bytes in front of every encrypted data file: the header length
// (always 7), the signature 01 AF 1B 1A, the compression and the encryption
// type. A file without them is plain content.
class TFileHeader {
 public:
  static constexpr size_t kSize = 7;

  TFileHeader() = default;
  TFileHeader(TCompressionType compression, TEncryptionType encryption)
      : m_Encryption(encryption), m_Compression(compression), m_Length(kSize), m_Valid(true) {}

  // The header of a file's content; not valid when the content is shorter
  // than seven bytes or the signature differs.
  static TFileHeader Read(std::string_view content);
  std::string Write() const;

  TEncryptionType Encryption() const { return m_Encryption; }
  TCompressionType Compression() const { return m_Compression; }
  // The header length as byte 0 says; where the encrypted part starts.
  int64_t Length() const { return m_Length; }
  bool IsValid() const { return m_Valid; }

 private:
  TEncryptionType m_Encryption = TEncryptionType::etNone;
  TCompressionType m_Compression = TCompressionType::ctNone;
  int64_t m_Length = 0;
  bool m_Valid = false;
};
