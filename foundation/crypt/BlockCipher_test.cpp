/*
 * Tests TBlockCipherAES through the base class modes, against published AES vectors and against
 * the reference helpers from CryptTestSupport. Modes are chosen by member pointer, so the same
 * loops drive CBC and CFB8. The tests cover the ECB block primitive, chaining across calls, Reset,
 * the zero-block IV, the partial final block rule, a wide range of lengths, refusal before Init
 * and after Burn, key length checks and ECB size checks.
 */
#include "foundation/crypt/BlockCipher.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/crypt/CryptTestSupport.h"
#include "foundation/runtime/Exceptions.h"

namespace {

// Views the string's bytes as a span without copying.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::span<uint8_t> MutableBytes(std::string& text) {
  return {reinterpret_cast<uint8_t*>(text.data()), text.size()};
}

// Copies bytes into a zero-initialised block.
TBlockCipher::TBlock BlockOf(const std::string& bytes) {
  TBlockCipher::TBlock block{};
  std::copy(bytes.begin(), bytes.end(), block.begin());
  return block;
}

// NIST SP 800-38A, appendix F: the AES-256 key, IV and plain text.
const std::string kNistKey =
    FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const std::string kNistIV = FromHex("000102030405060708090a0b0c0d0e0f");
const std::string kNistPlain = FromHex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");

using TMode = void (TBlockCipher::*)(std::span<uint8_t>);

// One mode under the shared key and IV, with its expected ciphertext.
struct TModeVector {
  const char* Name;
  TMode Encrypt;
  TMode Decrypt;
  std::string Plain;
  std::string Cipher;
};

// CFB8 is checked on the first 18 plain bytes, which is one whole block and two more.
const TModeVector kModeVectors[] = {
    // F.2.5 / F.2.6 CBC-AES256
    {"CBC", &TBlockCipher::EncryptCBC, &TBlockCipher::DecryptCBC, kNistPlain,
     FromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
             "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b")},
    // F.3.13 / F.3.14 CFB8-AES256
    {"CFB8", &TBlockCipher::EncryptCFB8, &TBlockCipher::DecryptCFB8, kNistPlain.substr(0, 18),
     FromHex("dc1f1a8520a64db55fcc8ac554844e889700")},
};

class TAESEngineTest : public ::testing::Test {
 protected:
  // data is taken by value, the mode runs in place on that copy, and the copy is returned.
  std::string Run(TMode mode, std::string data) {
    (m_Engine.*mode)(MutableBytes(data));
    return data;
  }

  TBlockCipherAES m_Engine;
};

TEST_F(TAESEngineTest, EncryptsAndDecryptsFips197BlockC3) {
  m_Engine.Init(
      Bytes(FromHex("000102030405060708090a0b0c0d0e0f"
                    "101112131415161718191a1b1c1d1e1f")));
  const std::string plain = FromHex("00112233445566778899aabbccddeeff");
  std::string cipher(16, '\0');
  m_Engine.EncryptECB(Bytes(plain), MutableBytes(cipher));
  EXPECT_EQ(ToHex(cipher), "8ea2b7ca516745bfeafc49904b496089");
  std::string back(16, '\0');
  m_Engine.DecryptECB(Bytes(cipher), MutableBytes(back));
  EXPECT_EQ(back, plain);
}

TEST_F(TAESEngineTest, ModesMatchNistVectors) {
  for (const auto& v : kModeVectors) {
    SCOPED_TRACE(v.Name);
    // Init before each vector, and Reset before decrypting so that decryption starts from the IV
    // again.
    m_Engine.Init(Bytes(kNistKey), BlockOf(kNistIV));
    EXPECT_EQ(ToHex(Run(v.Encrypt, v.Plain)), ToHex(v.Cipher));
    m_Engine.Reset();
    EXPECT_EQ(ToHex(Run(v.Decrypt, v.Cipher)), ToHex(v.Plain));
  }
}

TEST_F(TAESEngineTest, ChainingValueCarriesAcrossCalls) {
  for (const auto& v : kModeVectors) {
    SCOPED_TRACE(v.Name);
    m_Engine.Init(Bytes(kNistKey), BlockOf(kNistIV));
    // Split after 16 bytes. CBC carries the last ciphertext block in CV and CFB8 carries its
    // shifted register, so two calls must match one.
    const std::string head = Run(v.Encrypt, v.Plain.substr(0, 16));
    const std::string tail = Run(v.Encrypt, v.Plain.substr(16));
    EXPECT_EQ(ToHex(head + tail), ToHex(v.Cipher));
  }
}

TEST_F(TAESEngineTest, InitWithoutIVUsesEncryptedZeroBlock) {
  m_Engine.Init(Bytes(kNistKey));
  // ZeroBlockIV gives the expected IV independently of the engine.
  const TBlockCipher::TBlock expected = BlockOf(ZeroBlockIV(kNistKey));
  EXPECT_EQ(m_Engine.GetIV(), expected);
  // The modes start from it.
  EXPECT_EQ(Run(&TBlockCipher::EncryptCBC, kNistPlain),
            ReferenceCBC(kNistKey, ZeroBlockIV(kNistKey), kNistPlain, true));
}

TEST_F(TAESEngineTest, ResetReturnsToTheInitialVector) {
  m_Engine.Init(Bytes(kNistKey));
  const std::string first = Run(&TBlockCipher::EncryptCFB8, "same text");
  // Without Reset, the second call continues from the CV the first left behind, so the same text
  // encrypts differently.
  EXPECT_NE(Run(&TBlockCipher::EncryptCFB8, "same text"), first);
  m_Engine.Reset();
  EXPECT_EQ(Run(&TBlockCipher::EncryptCFB8, "same text"), first);
}

// A final block of 1..15 bytes is XORed with AES(CV); whole blocks are CBC.
TEST_F(TAESEngineTest, PartialFinalBlockRule) {
  const std::string plain = PatternBytes(16 + 5);
  m_Engine.Init(Bytes(kNistKey), BlockOf(kNistIV));
  const std::string cipher = Run(&TBlockCipher::EncryptCBC, plain);
  ASSERT_EQ(cipher.size(), plain.size());

  // The first block must match OpenSSL's CBC. The ECB encryption of that ciphertext block is then
  // the keystream for the 5 tail bytes.
  std::string cv = OpenSSLCrypt(EVP_aes_256_cbc(), kNistKey, kNistIV, plain.substr(0, 16), true);
  EXPECT_EQ(cipher.substr(0, 16), cv);
  cv = OpenSSLCrypt(EVP_aes_256_ecb(), kNistKey, "", cv, true);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(cipher[16 + i], static_cast<char>(plain[16 + i] ^ cv[i])) << "byte " << 16 + i;
  }
  m_Engine.Reset();
  EXPECT_EQ(Run(&TBlockCipher::DecryptCBC, cipher), plain);
}

TEST_F(TAESEngineTest, ShortInputIsHandledByThePartialBlockRuleAlone) {
  const std::string plain = PatternBytes(15);
  m_Engine.Init(Bytes(kNistKey), BlockOf(kNistIV));
  // With 15 bytes there is no whole block, so the keystream is simply E(IV).
  const std::string keystream = OpenSSLCrypt(EVP_aes_256_ecb(), kNistKey, "", kNistIV, true);
  const std::string cipher = Run(&TBlockCipher::EncryptCBC, plain);
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(cipher[i], static_cast<char>(plain[i] ^ keystream[i])) << "byte " << i;
  }
}

TEST_F(TAESEngineTest, ModesMatchOpenSSLForEveryLength) {
  const std::string iv = FromHex("f0e0d0c0b0a090807060504030201000");
  std::vector<size_t> lengths;
  // 0 to 70 covers every tail length from 0 to 15 over several block counts. The larger lengths
  // cross DecryptCBC's 1024-byte batch, including a final batch that is not full.
  for (size_t n = 0; n <= 70; ++n) {
    lengths.push_back(n);
  }
  lengths.insert(lengths.end(), {1023, 1024, 1025, 4096 + 15, 65536 + 3});
  for (size_t length : lengths) {
    SCOPED_TRACE("length " + std::to_string(length));
    const std::string plain = PatternBytes(length);
    struct {
      TMode Encrypt;
      TMode Decrypt;
      // Same signature as ReferenceCBC and ReferenceCFB8: key, IV, data, and whether to encrypt.
      std::string (*Reference)(std::string_view, std::string_view, std::string_view, bool);
    } const modes[] = {
        {&TBlockCipher::EncryptCBC, &TBlockCipher::DecryptCBC, ReferenceCBC},
        {&TBlockCipher::EncryptCFB8, &TBlockCipher::DecryptCFB8, ReferenceCFB8},
    };
    for (const auto& mode : modes) {
      m_Engine.Init(Bytes(kNistKey), BlockOf(iv));
      const std::string cipher = Run(mode.Encrypt, plain);
      ASSERT_EQ(cipher, mode.Reference(kNistKey, iv, plain, true));
      m_Engine.Reset();
      ASSERT_EQ(Run(mode.Decrypt, cipher), plain);
    }
  }
}

// A fresh fixture engine, never keyed, so every mode and Reset must refuse with the same message.
TEST_F(TAESEngineTest, UnkeyedEngineRefusesEveryOperation) {
  const TMode modes[] = {&TBlockCipher::EncryptCBC, &TBlockCipher::DecryptCBC,
                         &TBlockCipher::EncryptCFB8, &TBlockCipher::DecryptCFB8};
  for (TMode mode : modes) {
    try {
      Run(mode, "abc");
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Cipher not initialized");
    }
  }
  EXPECT_THROW(m_Engine.Reset(), Exception);
}

TEST_F(TAESEngineTest, BurnForgetsTheKey) {
  m_Engine.Init(Bytes(kNistKey));
  m_Engine.Burn();
  EXPECT_FALSE(m_Engine.IsInitialized());
  // Burn zeroes the IV along with the key and the chaining value.
  EXPECT_EQ(m_Engine.GetIV(), TBlockCipher::TBlock{});
  EXPECT_THROW(Run(&TBlockCipher::EncryptCBC, "abc"), Exception);
}

TEST_F(TAESEngineTest, RejectsKeysThatAreNot256Bits) {
  // 16 and 24 bytes are valid AES key sizes elsewhere, but this engine takes only 32.
  for (size_t size : {0, 16, 24, 31, 33}) {
    EXPECT_THROW(m_Engine.Init(Bytes(std::string(size, 'k'))), Exception) << size << " bytes";
    // A failed Init leaves the engine uninitialised, because Init burns before it sets the key.
    EXPECT_FALSE(m_Engine.IsInitialized());
  }
}

TEST_F(TAESEngineTest, ECBNeedsWholeBlocks) {
  m_Engine.Init(Bytes(kNistKey));
  std::string out(32, '\0');
  // 17 bytes are not whole blocks, even though the output is large enough.
  EXPECT_THROW(m_Engine.EncryptECB(Bytes(std::string(17, 'a')), MutableBytes(out)),
               EInvalidOperation);
  std::string shortOut(16, '\0');
  // Whole blocks, but the output is shorter than the input.
  EXPECT_THROW(m_Engine.DecryptECB(Bytes(std::string(32, 'a')), MutableBytes(shortOut)),
               EInvalidOperation);
}

}  // namespace
