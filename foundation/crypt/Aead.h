#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// AES-256-GCM: authenticated encryption of a message together with bytes
// that travel beside it in clear (the associated data). Anyone without the
// key can neither read the message nor change a bit of it, or of the
// associated data, unnoticed.

inline constexpr size_t kAeadKeyBytes = 32;
inline constexpr size_t kAeadNonceBytes = 12;
inline constexpr size_t kAeadTagBytes = 16;

// The ciphertext (as long as plain) followed by the 16-byte tag. key has 32
// bytes; nonce 12 bytes and is never used twice under one key. Raises
// Exception for other lengths.
std::string AeadSeal(std::string_view key, std::string_view nonce, std::string_view associated,
                     std::string_view plain);
// The plaintext, or none when sealed was not made under this key, nonce and
// associated data (or was changed since).
std::optional<std::string> AeadOpen(std::string_view key, std::string_view nonce,
                                    std::string_view associated, std::string_view sealed);
