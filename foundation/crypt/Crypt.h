#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "foundation/crypt/BlockCipher.h"

// Symmetric encryption of streams, files and short texts with AES-256 under a
// key that is the SHA-256 digest of a pass phrase or of a stream's content.
// Texts are byte strings: they are hashed and encrypted byte for byte.

// A key of some length. Keys are read-only once built and may be shared
// between threads.
class TCipherKey {
 public:
  virtual ~TCipherKey() = default;

  // The key length in bits.
  virtual int GetLength() const = 0;
  // Copies the GetLength() / 8 key bytes into the buffer; raises
  // EInvalidOperation when the buffer is shorter.
  virtual void GetKeyData(std::span<uint8_t> buffer) const = 0;
  // The raw key bytes, no header.
  virtual void SaveToStream(std::ostream& stream) const = 0;
  virtual void LoadFromStream(std::istream& stream) = 0;
  virtual void LoadFromBase64(std::string_view text) = 0;
  virtual std::string SaveToBase64() const = 0;
  virtual bool Equals(const TCipherKey& key) const = 0;
  virtual std::string ToString() const = 0;
  virtual std::unique_ptr<TCipherKey> Clone() const = 0;

  // Creates or overwrites the file (owner-only access) with SaveToStream.
  // Every error is ignored.
  void SaveToFile(const std::string& path) const noexcept;
  // Reads the file with LoadFromStream; errors reach the caller.
  void LoadFromFile(const std::string& path);
};

// A 256-bit key: the SHA-256 digest of a text or of a stream's content.
class TCipherKeySha256 : public TCipherKey {
 public:
  static constexpr size_t DigestSize = 32;

  // The all-zero key.
  TCipherKeySha256() = default;
  // SHA-256 of the text's bytes; an empty text gives the digest of empty
  // input, not the all-zero key.
  explicit TCipherKeySha256(std::string_view source);
  // SHA-256 of the bytes from the stream's current position to its end.
  explicit TCipherKeySha256(std::istream& source);
  TCipherKeySha256(const TCipherKeySha256&) = default;
  TCipherKeySha256& operator=(const TCipherKeySha256&) = default;
  // Wipes the key bytes.
  ~TCipherKeySha256() override;

  int GetLength() const override { return DigestSize * 8; }
  void GetKeyData(std::span<uint8_t> buffer) const override;
  // Exactly the 32 digest bytes. A stream that ends sooner raises Exception
  // "Stream read error" and leaves the key unchanged.
  void SaveToStream(std::ostream& stream) const override;
  void LoadFromStream(std::istream& stream) override;
  // Accepts only the 44-character text of a 32-byte key; anything else
  // raises (EBase64Error, or Exception "Invalid key length") and leaves the
  // key unchanged.
  void LoadFromBase64(std::string_view text) override;
  // 44 characters, the last one "=".
  std::string SaveToBase64() const override;
  // True only for another TCipherKeySha256 (or a subclass) with equal bytes.
  bool Equals(const TCipherKey& key) const override;
  // 64 upper-case hexadecimal digits in stored order.
  std::string ToString() const override;
  std::unique_ptr<TCipherKey> Clone() const override;

 private:
  std::array<uint8_t, DigestSize> m_Digest{};
};

// Encryption with a block-cipher engine.
//
// Every operation starts again from the engine's initial vector, so each
// stream, file and text is encrypted on its own and equal plain texts give
// equal cipher texts under the same key. One operation at a time: callers
// that share an instance between threads serialise their calls.
class TCipher {
 public:
  TCipher(const TCipher&) = delete;
  TCipher& operator=(const TCipher&) = delete;
  // The engine's key schedule and chaining state are wiped; the key object
  // belongs to the caller and is left alone.
  virtual ~TCipher();

  // Keys the engine with the key's bytes. The cipher does not own the key;
  // the caller keeps it alive while it is set. No key (nullptr) forgets the
  // key and wipes the engine.
  void SetKey(const TCipherKey* key);
  const TCipherKey* GetKey() const { return m_Key; }

  // Reads up to size bytes from source in chunks of 8192 and writes each
  // chunk, encrypted with CBC (a final partial block by the partial-block
  // rule, no padding), to dest. Returns the number of bytes read. Any error
  // (no key, a failing read or write) returns 0 and leaves what was written
  // so far in dest.
  uint64_t EncryptStream(std::istream& source, std::ostream& dest, uint64_t size);
  uint64_t DecryptStream(std::istream& source, std::ostream& dest, uint64_t size);

  // The whole source file into the created or overwritten destination.
  // Failing to open or create a file raises Exception; errors inside the
  // stream operation are swallowed as there.
  void EncryptFile(const std::string& sourceFile, const std::string& destFile);
  void DecryptFile(const std::string& sourceFile, const std::string& destFile);

  // CFB-8 encryption, returned as Base64 (4 * ceil(n / 3) characters).
  // Without a key raises Exception "TCipher Key not specified".
  std::string EncryptString(std::string_view text);
  // The inverse. An engine without a key raises Exception "Cipher not
  // initialized"; a text that is not valid Base64 raises EBase64Error.
  std::string DecryptString(std::string_view text);

 protected:
  explicit TCipher(std::unique_ptr<TBlockCipher> engine);

 private:
  using TChunkOperation = void (TBlockCipher::*)(std::span<uint8_t>);
  uint64_t ProcessStream(std::istream& source, std::ostream& dest, uint64_t size,
                         TChunkOperation operation);
  void ProcessFile(const std::string& sourceFile, const std::string& destFile,
                   TChunkOperation operation);

  const TCipherKey* m_Key = nullptr;  // not owned
  std::unique_ptr<TBlockCipher> m_Cipher;
};

// The system's cipher: AES-256, IV = AES(zero block) under the key.
class TCipherAES : public TCipher {
 public:
  TCipherAES();
  // Same as TCipherAES() followed by SetKey(key).
  explicit TCipherAES(const TCipherKey* key);
};
