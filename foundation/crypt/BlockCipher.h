#pragma once

#include <openssl/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// The engine under TCipher: a block cipher with 128-bit blocks, its initial
// vector and its chaining value. The chaining modes are our own code on top
// of the block primitive, because the bytes of every encrypted file and text
// depend on their details (IV rule, final partial block) and OpenSSL's modes
// do not treat a final partial block this way.
//
// One operation at a time: the chaining value belongs to the operation under
// way. Callers that share an engine between threads serialise their calls.
class TBlockCipher {
 public:
  static constexpr size_t BlockSize = 16;
  using TBlock = std::array<uint8_t, BlockSize>;

  TBlockCipher() = default;
  TBlockCipher(const TBlockCipher&) = delete;
  TBlockCipher& operator=(const TBlockCipher&) = delete;
  virtual ~TBlockCipher();

  // Sets the key; the initial vector becomes the encryption of a zero block
  // under that key, and the chaining value starts at it.
  void Init(std::span<const uint8_t> key);
  // Sets the key and an explicit initial vector.
  void Init(std::span<const uint8_t> key, const TBlock& iv);
  bool IsInitialized() const { return m_Initialized; }
  const TBlock& GetIV() const { return m_IV; }
  // Starts the next operation from the initial vector.
  void Reset();
  // Wipes the key schedule, the initial vector and the chaining value; the
  // engine must be initialised again before use.
  void Burn();

  // Each block on its own; the size must be a multiple of the block size.
  void EncryptECB(std::span<const uint8_t> in, std::span<uint8_t> out);
  void DecryptECB(std::span<const uint8_t> in, std::span<uint8_t> out);

  // CBC in place, the chaining value carried over from the previous call. A
  // final partial block of n bytes: CV = E(CV), data ^= first n bytes of CV.
  // The output is exactly as long as the input (no padding).
  void EncryptCBC(std::span<uint8_t> data);
  void DecryptCBC(std::span<uint8_t> data);

  // CFB with 8-bit segments in place.
  void EncryptCFB8(std::span<uint8_t> data);
  void DecryptCFB8(std::span<uint8_t> data);

 protected:
  // The block primitive. in and out are either the same or do not overlap.
  virtual void SetKey(std::span<const uint8_t> key) = 0;
  virtual void ClearKey() = 0;
  virtual void EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blockCount) = 0;
  virtual void DecryptBlocks(const uint8_t* in, uint8_t* out, size_t blockCount) = 0;

 private:
  void CheckInitialized() const;
  void CryptFinalPartialBlock(std::span<uint8_t> tail);
  void CryptCFB8(std::span<uint8_t> data, bool encrypting);
  void WipeState();

  bool m_Initialized = false;
  TBlock m_IV{};
  TBlock m_CV{};  // the chaining value of the operation under way
};

// AES (FIPS 197) with a 256-bit key, on OpenSSL's EVP AES-256-ECB without
// padding, one context per direction.
class TBlockCipherAES final : public TBlockCipher {
 public:
  static constexpr size_t KeySize = 32;

  TBlockCipherAES() = default;
  // Freeing the contexts wipes their key schedules.
  ~TBlockCipherAES() override = default;

 protected:
  // Raises Exception "Invalid AES key length" for a key that is not 32 bytes.
  void SetKey(std::span<const uint8_t> key) override;
  void ClearKey() override;
  void EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blockCount) override;
  void DecryptBlocks(const uint8_t* in, uint8_t* out, size_t blockCount) override;

 private:
  struct TContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const;
  };
  using TContextPtr = std::unique_ptr<EVP_CIPHER_CTX, TContextDeleter>;

  TContextPtr m_Encryptor;
  TContextPtr m_Decryptor;
};
