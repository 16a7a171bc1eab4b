/*
 * Hashes bytes with MD5 through EVP_Digest and spells the digest in lower-case hexadecimal,
 * raising Exception if OpenSSL fails.
 */
#include "foundation/crypt/Md5.h"

#include <openssl/evp.h>

#include "foundation/runtime/Exceptions.h"

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) {
    throw Exception("MD5 digest failed");
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: byte 0x3a becomes "3a".
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 0x0F];
  }
  return text;
}
