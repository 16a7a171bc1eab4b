/*
 * Computes HMAC-SHA256 with OpenSSL's one-shot HMAC call and returns the raw digest bytes, raising
 * Exception when the call fails.
 */
#include "foundation/crypt/Hmac.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "foundation/runtime/Exceptions.h"

std::string HmacSha256(std::string_view key, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest,
           &length) == nullptr) {
    throw Exception("HMAC-SHA256 failed");
  }
  // HMAC sets length, 32 for SHA-256; the returned bytes are binary, not text.
  return std::string(reinterpret_cast<const char*>(digest), length);
}
