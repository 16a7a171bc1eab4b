#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What one scrypt derivation costs: N (a power of two) times r blocks of
// 128 bytes of memory, and about as many block operations, p times over.
struct TScryptCost {
  uint64_t m_N = 0;
  uint64_t m_R = 0;
  uint64_t m_P = 0;
};

// A 32-byte key from a pass phrase with the memory-hard scrypt (RFC 7914),
// so that every guess at the pass phrase costs the same memory and time.
// Raises Exception when OpenSSL refuses the cost (N not a power of two, or
// more memory than the machine gives).
std::string DeriveScryptKey(std::string_view passPhrase, std::string_view salt,
                            const TScryptCost& cost);
