/*
 * AES-256-GCM seal and open built on OpenSSL's EVP cipher calls. Both entry points check the key
 * and nonce lengths first. Start then builds a context with the key and nonce set and the
 * associated data already fed in. Seal encrypts, finalises and appends the 16-byte tag taken from
 * the context. Open splits the tag off the end, decrypts, installs the tag and lets the final step
 * decide whether the plaintext is returned. A tag mismatch or short input gives none, while any
 * other OpenSSL failure raises Exception.
 */
#include "foundation/crypt/Aead.h"

#include <openssl/evp.h>

#include <memory>

#include "foundation/runtime/Exceptions.h"

namespace {

// Deleter for the unique_ptr, so the context is freed on every return and every throw below.
struct TContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using TContext = std::unique_ptr<EVP_CIPHER_CTX, TContextFree>;

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* Bytes(std::string& text) {
  return reinterpret_cast<unsigned char*>(text.data());
}

void CheckLengths(std::string_view key, std::string_view nonce) {
  if (key.size() != kAeadKeyBytes || nonce.size() != kAeadNonceBytes) {
    throw Exception("AES-GCM needs a 32-byte key and a 12-byte nonce");
  }
}

// A context set up for one operation under key and nonce, the associated
// data already fed in.
TContext Start(bool encrypt, std::string_view key, std::string_view nonce,
               std::string_view associated) {
  TContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  // Associated data goes in with a null output buffer, so it is authenticated without producing
  // bytes; an empty one is skipped.
  if (!context ||
      EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(nonce),
                        encrypt ? 1 : 0) != 1 ||
      (!associated.empty() && EVP_CipherUpdate(context.get(), nullptr, &length, Bytes(associated),
                                               static_cast<int>(associated.size())) != 1)) {
    throw Exception("AES-GCM failed");
  }
  return context;
}

}  // namespace

std::string AeadSeal(std::string_view key, std::string_view nonce, std::string_view associated,
                     std::string_view plain) {
  CheckLengths(key, nonce);
  TContext context = Start(true, key, nonce, associated);
  // One buffer for ciphertext and tag. GCM's ciphertext is as long as the plaintext, so a 60-byte
  // plain gives 76 bytes, with the tag at offsets 60 to 75.
  std::string sealed(plain.size() + kAeadTagBytes, '\0');
  int length = 0;
  int final = 0;
  // An empty plain skips the update, and the final step writes after whatever length the update
  // reported. The tag is read only after finalising and lands right after the ciphertext.
  if ((!plain.empty() && EVP_CipherUpdate(context.get(), Bytes(sealed), &length, Bytes(plain),
                                          static_cast<int>(plain.size())) != 1) ||
      EVP_CipherFinal_ex(context.get(), Bytes(sealed) + length, &final) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kAeadTagBytes,
                          Bytes(sealed) + plain.size()) != 1) {
    throw Exception("AES-GCM failed");
  }
  return sealed;
}

std::optional<std::string> AeadOpen(std::string_view key, std::string_view nonce,
                                    std::string_view associated, std::string_view sealed) {
  CheckLengths(key, nonce);
  // Too short to hold a tag: reported as not authentic rather than raised.
  if (sealed.size() < kAeadTagBytes) {
    return std::nullopt;
  }
  const std::string_view cipher = sealed.substr(0, sealed.size() - kAeadTagBytes);
  // The tag is copied into a mutable string, since the ctrl call takes a non-const pointer.
  std::string tag(sealed.substr(cipher.size()));
  TContext context = Start(false, key, nonce, associated);
  std::string plain(cipher.size(), '\0');
  int length = 0;
  int final = 0;
  if ((!cipher.empty() && EVP_CipherUpdate(context.get(), Bytes(plain), &length, Bytes(cipher),
                                           static_cast<int>(cipher.size())) != 1) ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kAeadTagBytes, tag.data()) != 1) {
    throw Exception("AES-GCM failed");
  }
  // Only the final step compares the tag; what was decrypted before it is
  // never handed out unless it matches.
  if (EVP_CipherFinal_ex(context.get(), Bytes(plain) + length, &final) != 1) {
    // Wrong key, nonce, associated data or tag: plain is dropped and none is returned.
    return std::nullopt;
  }
  return plain;
}
