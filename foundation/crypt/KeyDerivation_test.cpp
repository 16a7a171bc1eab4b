/*
 * Checks DeriveScryptKey against published scrypt outputs, and checks that a cost OpenSSL refuses
 * raises Exception.
 */
#include "foundation/crypt/KeyDerivation.h"

#include <gtest/gtest.h>

#include "foundation/crypt/CryptTestSupport.h"
#include "foundation/runtime/Exceptions.h"

namespace {

TEST(KeyDerivationTest, ScryptGivesThePublishedKeys) {
  // RFC 7914, section 12: the first 32 of the 64 bytes listed there.
  const struct {
    const char* passPhrase;
    const char* salt;
    // Written as {N, r, p}; the second case needs about 1 MiB.
    TScryptCost cost;
    const char* key;
  } cases[] = {
      {"", "", {16, 1, 1}, "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"},
      {"password",
       "NaCl",
       {1024, 8, 16},
       "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToHex(DeriveScryptKey(c.passPhrase, c.salt, c.cost)), c.key) << c.passPhrase;
  }
}

TEST(KeyDerivationTest, ACostOpenSslRefusesRaises) {
  // N = 1000 breaks scrypt's power-of-two rule, so EVP_PBE_scrypt fails and DeriveScryptKey
  // throws.
  EXPECT_THROW(DeriveScryptKey("words", "salt", {1000, 8, 1}), Exception) << "not a power of two";
}

}  // namespace
