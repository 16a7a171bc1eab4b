/*
 * Chaining modes for TBlockCipher built on its virtual block primitives, and TBlockCipherAES,
 * which supplies those primitives through two OpenSSL AES-256-ECB contexts. Init sets the key and
 * then the IV and the chaining value. Every mode first checks that the engine is initialised and
 * leaves m_CV where it stopped, so successive calls continue one stream until Reset or Init. CBC
 * handles a trailing partial block by encrypting CV and XORing it in, while CFB8 shifts the
 * register one byte per byte. Burn and the destructor wipe IV and CV, and Burn also drops the key.
 */
#include "foundation/crypt/BlockCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "foundation/runtime/Exceptions.h"

namespace {

void XorInto(uint8_t* target, const uint8_t* source, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    target[i] ^= source[i];
  }
}

void CheckWholeBlocks(size_t inSize, size_t outSize) {
  // The output may be longer than the input but not shorter; a partial block is refused.
  if (inSize % TBlockCipher::BlockSize != 0 || outSize < inSize) {
    throw EInvalidOperation("Block data must be whole blocks");
  }
}

// CBC decryption runs the block primitive over this many blocks at once, so
// that OpenSSL can pipeline them.
constexpr size_t kDecryptBatchBlocks = 64;

}  // namespace

TBlockCipher::~TBlockCipher() {
  WipeState();
}

// The key must be set before EncryptBlocks can run. m_IV then starts as the zero block set by the
// other Init, is encrypted in place, and the chaining value starts at the result.
void TBlockCipher::Init(std::span<const uint8_t> key) {
  Init(key, TBlock{});
  EncryptBlocks(m_IV.data(), m_IV.data(), 1);
  m_CV = m_IV;
}

void TBlockCipher::Init(std::span<const uint8_t> key, const TBlock& iv) {
  // Burn runs first, so if SetKey throws the engine is left uninitialised with no key, IV or CV.
  Burn();
  SetKey(key);
  m_IV = iv;
  m_CV = iv;
  // Set only after SetKey has succeeded.
  m_Initialized = true;
}

void TBlockCipher::Reset() {
  CheckInitialized();
  m_CV = m_IV;
}

void TBlockCipher::Burn() {
  ClearKey();
  WipeState();
}

void TBlockCipher::WipeState() {
  m_Initialized = false;
  OPENSSL_cleanse(m_IV.data(), m_IV.size());
  OPENSSL_cleanse(m_CV.data(), m_CV.size());
}

void TBlockCipher::CheckInitialized() const {
  if (!m_Initialized) {
    throw Exception("Cipher not initialized");
  }
}

void TBlockCipher::EncryptECB(std::span<const uint8_t> in, std::span<uint8_t> out) {
  CheckInitialized();
  CheckWholeBlocks(in.size(), out.size());
  EncryptBlocks(in.data(), out.data(), in.size() / BlockSize);
}

void TBlockCipher::DecryptECB(std::span<const uint8_t> in, std::span<uint8_t> out) {
  CheckInitialized();
  CheckWholeBlocks(in.size(), out.size());
  DecryptBlocks(in.data(), out.data(), in.size() / BlockSize);
}

void TBlockCipher::EncryptCBC(std::span<uint8_t> data) {
  CheckInitialized();
  // Rounds down to whole blocks: 21 bytes give 16 bytes of CBC and a 5-byte tail.
  const size_t whole = data.size() / BlockSize * BlockSize;
  for (size_t offset = 0; offset < whole; offset += BlockSize) {
    uint8_t* block = data.data() + offset;
    XorInto(block, m_CV.data(), BlockSize);
    EncryptBlocks(block, block, 1);
    // The ciphertext block becomes the chaining value for the next block and the next call.
    std::memcpy(m_CV.data(), block, BlockSize);
  }
  CryptFinalPartialBlock(data.subspan(whole));
}

void TBlockCipher::DecryptCBC(std::span<uint8_t> data) {
  CheckInitialized();
  const size_t whole = data.size() / BlockSize * BlockSize;
  // 64 blocks, 1024 bytes, of decrypted output on the stack.
  uint8_t plain[kDecryptBatchBlocks * BlockSize];
  for (size_t offset = 0; offset < whole;) {
    // At most 1024 bytes per pass; whole is a multiple of 16, so every batch is too.
    const size_t batch = std::min(whole - offset, sizeof(plain));
    uint8_t* cipher = data.data() + offset;
    // Decrypts into plain rather than in place, because the ciphertext blocks are still needed for
    // the XOR.
    DecryptBlocks(cipher, plain, batch / BlockSize);
    // P[i] = D(C[i]) ^ C[i-1], with the chaining value before the first block.
    XorInto(plain, m_CV.data(), BlockSize);
    // Block i of plain is XORed with ciphertext block i-1 of this batch, for every block after the
    // first.
    XorInto(plain + BlockSize, cipher, batch - BlockSize);
    // The last ciphertext block of the batch is saved as CV before the copy below overwrites it.
    std::memcpy(m_CV.data(), cipher + batch - BlockSize, BlockSize);
    std::memcpy(cipher, plain, batch);
    offset += batch;
  }
  // Clears decrypted bytes from the stack.
  OPENSSL_cleanse(plain, sizeof(plain));
  CryptFinalPartialBlock(data.subspan(whole));
}

void TBlockCipher::CryptFinalPartialBlock(std::span<uint8_t> tail) {
  if (tail.empty()) {
    return;
  }
  // CV is updated in place, so a later call continues from E(CV). Encryption and decryption use
  // the same step, because XOR undoes itself.
  EncryptBlocks(m_CV.data(), m_CV.data(), 1);
  XorInto(tail.data(), m_CV.data(), tail.size());
}

void TBlockCipher::EncryptCFB8(std::span<uint8_t> data) {
  CryptCFB8(data, true);
}

void TBlockCipher::DecryptCFB8(std::span<uint8_t> data) {
  CryptCFB8(data, false);
}

// Each byte costs one full block encryption of the register, and only its first byte is used.
void TBlockCipher::CryptCFB8(std::span<uint8_t> data, bool encrypting) {
  CheckInitialized();
  TBlock keystream;
  for (uint8_t& byte : data) {
    EncryptBlocks(m_CV.data(), keystream.data(), 1);
    const uint8_t input = byte;
    byte ^= keystream[0];
    // The register shifts left one byte and takes the cipher-text byte.
    std::memmove(m_CV.data(), m_CV.data() + 1, BlockSize - 1);
    // The feedback is always the ciphertext byte: the output when encrypting, the input when
    // decrypting.
    m_CV[BlockSize - 1] = encrypting ? byte : input;
  }
  // Clears the last keystream block.
  OPENSSL_cleanse(keystream.data(), keystream.size());
}

void TBlockCipherAES::TContextDeleter::operator()(EVP_CIPHER_CTX* context) const {
  EVP_CIPHER_CTX_free(context);
}

void TBlockCipherAES::SetKey(std::span<const uint8_t> key) {
  if (key.size() != KeySize) {
    throw Exception("Invalid AES key length");
  }
  // Both contexts are built in locals and stored only once every step has succeeded, so a failure
  // throws without leaving a half-set pair.
  TContextPtr encryptor(EVP_CIPHER_CTX_new());
  TContextPtr decryptor(EVP_CIPHER_CTX_new());
  // Padding off, so each update emits exactly the whole blocks it is given.
  if (!encryptor || !decryptor ||
      EVP_EncryptInit_ex(encryptor.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr) != 1 ||
      EVP_DecryptInit_ex(decryptor.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(encryptor.get(), 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(decryptor.get(), 0) != 1) {
    throw Exception("AES key setup failed");
  }
  m_Encryptor = std::move(encryptor);
  m_Decryptor = std::move(decryptor);
}

void TBlockCipherAES::ClearKey() {
  m_Encryptor.reset();
  m_Decryptor.reset();
}

namespace {

void RunBlocks(EVP_CIPHER_CTX* context, const uint8_t* in, uint8_t* out, size_t blockCount) {
  // EVP counts in int; hand it large inputs in pieces.
  constexpr size_t kPieceBlocks = 65536;
  for (size_t done = 0; done < blockCount;) {
    // Up to 65536 blocks (1 MiB) per call keeps the byte count within int.
    const size_t bytes = std::min(blockCount - done, kPieceBlocks) * TBlockCipher::BlockSize;
    const size_t offset = done * TBlockCipher::BlockSize;
    int written = 0;
    // Any output length other than the bytes given counts as failure.
    if (EVP_CipherUpdate(context, out + offset, &written, in + offset, static_cast<int>(bytes)) !=
            1 ||
        static_cast<size_t>(written) != bytes) {
      throw Exception("AES block operation failed");
    }
    done += bytes / TBlockCipher::BlockSize;
  }
}

}  // namespace

void TBlockCipherAES::EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blockCount) {
  RunBlocks(m_Encryptor.get(), in, out, blockCount);
}

void TBlockCipherAES::DecryptBlocks(const uint8_t* in, uint8_t* out, size_t blockCount) {
  RunBlocks(m_Decryptor.get(), in, out, blockCount);
}
