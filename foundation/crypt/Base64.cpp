#include "foundation/crypt/Base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace {

// The 6-bit value of a character of the alphabet, or -1.
int ValueOf(char c) {
  if (c >= 'A' && c <= 'Z') {
    return c - 'A';
  }
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 26;
  }
  if (c >= '0' && c <= '9') {
    return c - '0' + 52;
  }
  return c == '+' ? 62 : c == '/' ? 63 : -1;
}

// The number of "=" at the end, or -1 when the text is not what
// Base64Encode writes. OpenSSL's decoder skips blanks and lets some
// malformed input through, so the text is checked before it gets there.
int PaddingOf(std::string_view text) {
  if (text.size() % 4 != 0) {
    return -1;
  }
  int padding = 0;
  while (padding < 2 && padding < static_cast<int>(text.size()) &&
         text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  const size_t dataChars = text.size() - padding;
  for (size_t i = 0; i < dataChars; ++i) {
    if (ValueOf(text[i]) < 0) {
      return -1;
    }
  }
  // The bits beyond the last byte must be zero, so that every byte string has
  // exactly one text.
  const int unusedBits = padding * 2;
  if (padding > 0 && (ValueOf(text[dataChars - 1]) & ((1 << unusedBits) - 1)) != 0) {
    return -1;
  }
  return padding;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock takes an int count; encode in pieces of whole 3-byte groups.
  constexpr size_t kPiece = 3 * 1024 * 1024;
  size_t written = 0;
  for (size_t offset = 0; offset < bytes.size(); offset += kPiece) {
    const size_t count = std::min(kPiece, bytes.size() - offset);
    written += EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + written),
                               reinterpret_cast<const unsigned char*>(bytes.data() + offset),
                               static_cast<int>(count));
  }
  return text;
}

std::string Base64Decode(std::string_view text) {
  const int padding = PaddingOf(text);
  if (padding < 0) {
    throw EBase64Error("Invalid Base64 text");
  }
  std::string bytes(text.size() / 4 * 3, '\0');
  constexpr size_t kPiece = 4 * 1024 * 1024;
  size_t written = 0;
  for (size_t offset = 0; offset < text.size(); offset += kPiece) {
    const size_t count = std::min(kPiece, text.size() - offset);
    const int decoded = EVP_DecodeBlock(
        reinterpret_cast<unsigned char*>(bytes.data() + written),
        reinterpret_cast<const unsigned char*>(text.data() + offset), static_cast<int>(count));
    if (decoded < 0) {
      throw EBase64Error("Invalid Base64 text");
    }
    written += static_cast<size_t>(decoded);
  }
  // The decoder counts the zero bytes that stand for the padding.
  bytes.resize(written - padding);
  return bytes;
}
