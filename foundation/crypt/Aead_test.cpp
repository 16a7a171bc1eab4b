/*
 * Checks AeadSeal byte for byte against published GCM vectors held as hex, and that AeadOpen
 * returns each plaintext again. It then checks that opening refuses any changed byte, other
 * associated data, another nonce or key, or shortened input. Last, it checks that wrong key or
 * nonce lengths raise Exception in both calls.
 */
#include "foundation/crypt/Aead.h"

#include <gtest/gtest.h>

#include "foundation/crypt/CryptTestSupport.h"
#include "foundation/runtime/Exceptions.h"

namespace {

// One vector, every field in hex; Sealed is the expected AeadSeal output.
struct TGcmVector {
  const char* Name;
  const char* Key;
  const char* Nonce;
  const char* Associated;
  const char* Plain;
  const char* Sealed;  // ciphertext and tag
};

// Test cases 13, 14 and 16 of McGrew and Viega, "The Galois/Counter Mode of
// Operation (GCM)".
const TGcmVector kGcmVectors[] = {
    {"empty", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"one zero block", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "00000000000000000000000000000000",
     "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
    {"associated data", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888", "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662"
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(AeadTest, SealsAsPublishedAndOpensAgain) {
  // Each vector must seal to exactly the published bytes and open back to its plain. The "empty"
  // vector has no plain, so its Sealed is just the 16-byte tag.
  for (const TGcmVector& v : kGcmVectors) {
    const std::string key = FromHex(v.Key);
    const std::string nonce = FromHex(v.Nonce);
    const std::string associated = FromHex(v.Associated);
    const std::string sealed = AeadSeal(key, nonce, associated, FromHex(v.Plain));
    EXPECT_EQ(ToHex(sealed), v.Sealed) << v.Name;
    const std::optional<std::string> opened = AeadOpen(key, nonce, associated, sealed);
    ASSERT_TRUE(opened.has_value()) << v.Name;
    EXPECT_EQ(ToHex(*opened), v.Plain) << v.Name;
  }
}

TEST(AeadTest, AnyChangeOrAnotherKeyIsRefused) {
  // The vector with associated data, so changes to that data can be tried as well.
  const TGcmVector& v = kGcmVectors[2];
  const std::string key = FromHex(v.Key);
  const std::string nonce = FromHex(v.Nonce);
  const std::string associated = FromHex(v.Associated);
  const std::string sealed = FromHex(v.Sealed);
  // Takes a copy and flips the lowest bit of one byte, leaving the original untouched.
  const auto flipped = [](std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 1);
    return bytes;
  };
  const struct {
    const char* name;
    std::string key, nonce, associated, sealed;
  } cases[] = {
      {"a ciphertext bit", key, nonce, associated, flipped(sealed, 0)},
      {"a tag bit", key, nonce, associated, flipped(sealed, sealed.size() - 1)},
      {"an associated bit", key, nonce, flipped(associated, 3), sealed},
      {"no associated data", key, nonce, "", sealed},
      {"another nonce", key, flipped(nonce, 11), associated, sealed},
      {"another key", flipped(key, 0), nonce, associated, sealed},
      {"cut short", key, nonce, associated, sealed.substr(0, sealed.size() - 1)},
      {"shorter than a tag", key, nonce, associated, sealed.substr(0, 15)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(AeadOpen(c.key, c.nonce, c.associated, c.sealed).has_value()) << c.name;
  }
}

TEST(AeadTest, KeyAndNonceMustHaveTheirLengths) {
  // A key one byte short, then a 16-byte nonce; each misses its required length by itself.
  EXPECT_THROW(AeadSeal(std::string(31, 'k'), std::string(12, 'n'), "", "x"), Exception);
  EXPECT_THROW(AeadSeal(std::string(32, 'k'), std::string(16, 'n'), "", "x"), Exception);
  // Opening checks the lengths before it looks at sealed, even though 20 bytes would be long
  // enough for a tag.
  EXPECT_THROW(AeadOpen(std::string(32, 'k'), std::string(8, 'n'), "", std::string(20, 'x')),
               Exception);
}

}  // namespace
