#pragma once

// Test helpers: hexadecimal conversion and reference encryptions made with
// OpenSSL's own modes, against which our chaining code is checked.

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

inline std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

inline std::string ToHex(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kHex[c >> 4];
    hex += kHex[c & 0x0F];
  }
  return hex;
}

inline std::string PatternBytes(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  }
  return bytes;
}

// One EVP call over the whole input, without padding.
inline std::string OpenSSLCrypt(const EVP_CIPHER* cipher, std::string_view key, std::string_view iv,
                                std::string_view data, bool encrypt) {
  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> context(EVP_CIPHER_CTX_new(),
                                                                     EVP_CIPHER_CTX_free);
  std::string out(data.size() + 32, '\0');
  int written = 0;
  int final = 0;
  auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherInit_ex(context.get(), cipher, nullptr,
                        reinterpret_cast<const unsigned char*>(key.data()),
                        iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data()),
                        encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
      EVP_CipherUpdate(context.get(), outBytes, &written,
                       reinterpret_cast<const unsigned char*>(data.data()),
                       static_cast<int>(data.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), outBytes + written, &final) != 1) {
    throw std::runtime_error("OpenSSL reference failed");
  }
  out.resize(static_cast<size_t>(written + final));
  return out;
}

// AES-256 of one block: the initial vector our cipher derives from a key.
inline std::string ZeroBlockIV(std::string_view key) {
  return OpenSSLCrypt(EVP_aes_256_ecb(), key, "", std::string(16, '\0'), true);
}

// CBC over the whole blocks; a final partial block is XORed with AES of the
// last cipher-text block (the IV when there is none), which is OFB's first
// key-stream block.
inline std::string ReferenceCBC(std::string_view key, std::string_view iv, std::string_view data,
                                bool encrypt) {
  const size_t whole = data.size() / 16 * 16;
  std::string out = OpenSSLCrypt(EVP_aes_256_cbc(), key, iv, data.substr(0, whole), encrypt);
  if (whole < data.size()) {
    const std::string lastCipher(
        whole == 0 ? iv : (encrypt ? std::string_view(out) : data).substr(whole - 16, 16));
    out += OpenSSLCrypt(EVP_aes_256_ofb(), key, lastCipher, data.substr(whole), true);
  }
  return out;
}

inline std::string ReferenceCFB8(std::string_view key, std::string_view iv, std::string_view data,
                                 bool encrypt) {
  return OpenSSLCrypt(EVP_aes_256_cfb8(), key, iv, data, encrypt);
}
