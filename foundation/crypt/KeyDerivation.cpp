/*
 * Derives a 32-byte key from a pass phrase and salt with OpenSSL's scrypt, passing N, r and p
 * through unchanged and raising Exception on any refusal.
 */
#include "foundation/crypt/KeyDerivation.h"

#include <openssl/evp.h>

#include "foundation/runtime/Exceptions.h"

namespace {

constexpr size_t kKeyBytes = 32;

}  // namespace

std::string DeriveScryptKey(std::string_view passPhrase, std::string_view salt,
                            const TScryptCost& cost) {
  // Exactly what scrypt needs: OpenSSL refuses more than 32 MiB otherwise.
  const uint64_t memory = 128 * cost.m_R * (cost.m_N + cost.m_P + 2);
  std::string key(kKeyBytes, '\0');
  // For N 1024, r 8, p 16 the memory limit is 128 * 8 * 1042 = 1,067,008 bytes.
  if (EVP_PBE_scrypt(passPhrase.data(), passPhrase.size(),
                     reinterpret_cast<const unsigned char*>(salt.data()), salt.size(), cost.m_N,
                     cost.m_R, cost.m_P, memory, reinterpret_cast<unsigned char*>(key.data()),
                     key.size()) != 1) {
    throw Exception("Key derivation failed");
  }
  return key;
}
