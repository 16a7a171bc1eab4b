/*
 * Implements SHA-256 keys and a cipher that drives a block-cipher engine over streams, files and
 * Base64 texts. Keys are hashed through TSha256, a thin wrapper over OpenSSL's EVP digest.
 * TCipher::SetKey copies a key's bytes into the engine and then wipes the copy. Streams and files
 * both go through ProcessStream, which resets the engine to its initial vector and feeds 8192-byte
 * chunks to the chosen CBC member of the engine. Strings use CFB-8 followed by Base64. Key bytes
 * are wiped with OPENSSL_cleanse after keying and on destruction.
 */
#include "foundation/crypt/Crypt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>
#include <vector>

#include "foundation/crypt/Base64.h"
#include "foundation/runtime/Exceptions.h"

namespace {

// Streams and files are processed through one buffer of this size.
constexpr size_t kChunkSize = 8192;

// Lets unique_ptr free the digest context on every path, including a throw in the TSha256
// constructor after the context was allocated.
struct TDigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// SHA-256 fed piece by piece.
class TSha256 {
 public:
  // A null context or a failed init raises here, so Update and Final can assume a ready SHA-256
  // context.
  TSha256() : m_Context(EVP_MD_CTX_new()) {
    if (!m_Context || EVP_DigestInit_ex(m_Context.get(), EVP_sha256(), nullptr) != 1) {
      throw Exception("SHA-256 is not available");
    }
  }
  void Update(const void* data, size_t size) {
    if (EVP_DigestUpdate(m_Context.get(), data, size) != 1) {
      throw Exception("SHA-256 failed");
    }
  }
  void Final(std::span<uint8_t, TCipherKeySha256::DigestSize> digest) {
    unsigned int length = 0;
    // The returned length is checked against the span's 32 bytes, so a digest of another size
    // raises instead of leaving part of the key unset.
    if (EVP_DigestFinal_ex(m_Context.get(), digest.data(), &length) != 1 ||
        length != digest.size()) {
      throw Exception("SHA-256 failed");
    }
  }

 private:
  std::unique_ptr<EVP_MD_CTX, TDigestContextDeleter> m_Context;
};

std::ifstream OpenForReading(const std::string& path) {
  // Binary mode passes every byte through unchanged, which the raw key bytes and the cipher text
  // need.
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    throw Exception("Cannot open file \"" + path + "\"");
  }
  return stream;
}

std::ofstream CreateForWriting(const std::string& path) {
  // Truncation removes any tail of an older, longer file.
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  if (!stream) {
    throw Exception("Cannot create file \"" + path + "\"");
  }
  return stream;
}

std::span<uint8_t> BytesOf(std::string& text) {
  // Lets the engine encrypt a std::string in place; the span holds only while the string keeps its
  // size.
  return {reinterpret_cast<uint8_t*>(text.data()), text.size()};
}

}  // namespace

// TCipherKey

void TCipherKey::SaveToFile(const std::string& path) const noexcept {
  try {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    if (!stream) {
      return;
    }
    // Restrict access before the key bytes go in.
    std::error_code ignored;
    // The ofstream has already created the file, so the mode is set before any key byte is
    // written; a failure goes into ignored and never throws.
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, ignored);
    SaveToStream(stream);
  } catch (...) {
    // Saving a key is best effort by contract.
  }
}

void TCipherKey::LoadFromFile(const std::string& path) {
  std::ifstream stream = OpenForReading(path);
  LoadFromStream(stream);
}

// TCipherKeySha256

TCipherKeySha256::TCipherKeySha256(std::string_view source) {
  TSha256 sha;
  sha.Update(source.data(), source.size());
  sha.Final(m_Digest);
}

TCipherKeySha256::TCipherKeySha256(std::istream& source) {
  TSha256 sha;
  char buffer[kChunkSize];
  // A short final read fails but still sets gcount, so its bytes are hashed too: one million bytes
  // give 122 full chunks and a 576-byte tail.
  while (source.read(buffer, sizeof(buffer)) || source.gcount() > 0) {
    sha.Update(buffer, static_cast<size_t>(source.gcount()));
  }
  // End of input only sets eof and fail; bad marks a real read error.
  if (source.bad()) {
    throw Exception("Stream read error");
  }
  sha.Final(m_Digest);
}

TCipherKeySha256::~TCipherKeySha256() {
  // OPENSSL_cleanse is used because a plain memset before destruction may be removed by the
  // compiler.
  OPENSSL_cleanse(m_Digest.data(), m_Digest.size());
}

void TCipherKeySha256::GetKeyData(std::span<uint8_t> buffer) const {
  // A longer buffer is allowed; only its first 32 bytes are written.
  if (buffer.size() < m_Digest.size()) {
    throw EInvalidOperation("Key buffer too small");
  }
  std::copy(m_Digest.begin(), m_Digest.end(), buffer.begin());
}

void TCipherKeySha256::SaveToStream(std::ostream& stream) const {
  stream.write(reinterpret_cast<const char*>(m_Digest.data()), m_Digest.size());
}

void TCipherKeySha256::LoadFromStream(std::istream& stream) {
  std::array<uint8_t, DigestSize> digest;
  // Reading into a local array first leaves m_Digest unchanged when the stream ends early.
  if (!stream.read(reinterpret_cast<char*>(digest.data()), digest.size())) {
    throw Exception("Stream read error");
  }
  m_Digest = digest;
}

void TCipherKeySha256::LoadFromBase64(std::string_view text) {
  const std::string bytes = Base64Decode(text);
  // A decode error or a wrong length raises before any byte is copied, so the old key survives.
  if (bytes.size() != m_Digest.size()) {
    throw Exception("Invalid key length");
  }
  std::copy(bytes.begin(), bytes.end(), m_Digest.begin());
}

std::string TCipherKeySha256::SaveToBase64() const {
  return Base64Encode({reinterpret_cast<const char*>(m_Digest.data()), m_Digest.size()});
}

bool TCipherKeySha256::Equals(const TCipherKey& key) const {
  // dynamic_cast also accepts subclasses of TCipherKeySha256.
  const auto* other = dynamic_cast<const TCipherKeySha256*>(&key);
  return other != nullptr && other->m_Digest == m_Digest;
}

std::string TCipherKeySha256::ToString() const {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(m_Digest.size() * 2);
  for (uint8_t byte : m_Digest) {
    // The high nibble comes first, so byte 0xBA gives "BA".
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

std::unique_ptr<TCipherKey> TCipherKeySha256::Clone() const {
  // The copy constructor copies the array, so the clone does not change when this key is reloaded.
  return std::make_unique<TCipherKeySha256>(*this);
}

// TCipher

TCipher::TCipher(std::unique_ptr<TBlockCipher> engine) : m_Cipher(std::move(engine)) {}

TCipher::~TCipher() {
  m_Cipher->Burn();
}

void TCipher::SetKey(const TCipherKey* key) {
  // m_Key is set before Init and reset to nullptr if Init throws, so GetKey never reports a key
  // the engine rejected.
  m_Key = key;
  if (key == nullptr) {
    // A forgotten key must not keep working through the old key schedule.
    m_Cipher->Burn();
    return;
  }
  // A SHA-256 key reports 256 bits, which gives a 32-byte buffer.
  std::vector<uint8_t> keyData(static_cast<size_t>(key->GetLength()) / 8);
  key->GetKeyData(keyData);
  try {
    m_Cipher->Init(keyData);
  } catch (...) {
    m_Key = nullptr;
    OPENSSL_cleanse(keyData.data(), keyData.size());
    throw;
  }
  OPENSSL_cleanse(keyData.data(), keyData.size());
}

uint64_t TCipher::ProcessStream(std::istream& source, std::ostream& dest, uint64_t size,
                                TChunkOperation operation) {
  try {
    // Reset returns the chaining to the initial vector, so every call encrypts on its own. Without
    // a key, the error raised here ends in the return of 0 below.
    m_Cipher->Reset();
    char buffer[kChunkSize];
    uint64_t total = 0;
    // kChunkSize is a multiple of the 16-byte block, so only the final chunk can end in a partial
    // block. Subtracting want rather than got means a short read is followed by one more read,
    // which returns 0 and ends the loop.
    for (uint64_t left = size; left > 0;) {
      const auto want = static_cast<std::streamsize>(std::min<uint64_t>(left, kChunkSize));
      source.read(buffer, want);
      const auto got = source.gcount();
      if (source.bad()) {
        throw Exception("Stream read error");
      }
      if (got == 0) {
        break;
      }
      (m_Cipher.get()->*operation)({reinterpret_cast<uint8_t*>(buffer), static_cast<size_t>(got)});
      if (!dest.write(buffer, got)) {
        throw Exception("Stream write error");
      }
      total += static_cast<uint64_t>(got);
      left -= static_cast<uint64_t>(want);
    }
    return total;
  } catch (const std::exception&) {
    return 0;
  }
}

uint64_t TCipher::EncryptStream(std::istream& source, std::ostream& dest, uint64_t size) {
  return ProcessStream(source, dest, size, &TBlockCipher::EncryptCBC);
}

uint64_t TCipher::DecryptStream(std::istream& source, std::ostream& dest, uint64_t size) {
  return ProcessStream(source, dest, size, &TBlockCipher::DecryptCBC);
}

void TCipher::ProcessFile(const std::string& sourceFile, const std::string& destFile,
                          TChunkOperation operation) {
  // The source is opened first, so a missing source raises before the destination is created or
  // truncated.
  std::ifstream source = OpenForReading(sourceFile);
  source.seekg(0, std::ios::end);
  // tellg gives -1 on failure; this is clamped to 0, which writes nothing.
  const auto size = static_cast<uint64_t>(std::max<std::streamoff>(source.tellg(), 0));
  source.seekg(0, std::ios::beg);
  std::ofstream dest = CreateForWriting(destFile);
  ProcessStream(source, dest, size, operation);
}

void TCipher::EncryptFile(const std::string& sourceFile, const std::string& destFile) {
  ProcessFile(sourceFile, destFile, &TBlockCipher::EncryptCBC);
}

void TCipher::DecryptFile(const std::string& sourceFile, const std::string& destFile) {
  ProcessFile(sourceFile, destFile, &TBlockCipher::DecryptCBC);
}

std::string TCipher::EncryptString(std::string_view text) {
  // EncryptString checks the key itself. DecryptString does not, so without a key its error comes
  // from the engine.
  if (m_Key == nullptr) {
    throw Exception("TCipher Key not specified");
  }
  m_Cipher->Reset();
  // CFB-8 keeps the length, so the copy is encrypted in place and then Base64-encoded.
  std::string bytes(text);
  m_Cipher->EncryptCFB8(BytesOf(bytes));
  return Base64Encode(bytes);
}

std::string TCipher::DecryptString(std::string_view text) {
  m_Cipher->Reset();
  std::string bytes = Base64Decode(text);
  m_Cipher->DecryptCFB8(BytesOf(bytes));
  return bytes;
}

// TCipherAES

TCipherAES::TCipherAES() : TCipher(std::make_unique<TBlockCipherAES>()) {}

TCipherAES::TCipherAES(const TCipherKey* key) : TCipherAES() {
  SetKey(key);
}
