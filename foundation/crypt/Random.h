#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// count bytes from the operating system's cryptographic generator. Never
// returns unfilled bytes: a generator failure raises Exception
// "Random number generator failed".
std::vector<uint8_t> FillRandomBytes(size_t count);

// Random numbers, bytes and texts, each call drawing fresh bytes from
// FillRandomBytes. Integers are read from the bytes in little-endian order.
// No state: any number of instances may be used from any thread at once.
//
// The operations with a max raise EInvalidOperation "Division by zero" for
// a max of 0.
class TRandom {
 public:
  uint8_t NextByte() const;
  // NextByte() mod max.
  uint8_t NextByte(uint8_t max) const;
  // True when a random byte is even.
  bool NextBoolean() const;
  char NextChar() const;
  std::vector<uint8_t> NextBytes(size_t count) const;

  int32_t NextInteger() const;
  // NextInteger() mod max, a negative remainder raised by max: for max > 0
  // the result lies in 0 ... max - 1.
  int32_t NextInteger(int32_t max) const;
  uint32_t NextLongword() const;
  uint32_t NextLongword(uint32_t max) const;
  int64_t NextInt64() const;
  // As NextInteger(max), in 64 bits.
  int64_t NextInt64(int64_t max) const;

  // Eight random bytes read as a double, drawn again until finite: any finite
  // value of either sign and any magnitude.
  double NextDouble() const;
  // Uniform between 0 and |max| (53 random bits).
  double NextDouble(double max) const;

  // length random bytes as a byte string.
  std::string NextString(size_t length) const;
  // NextString(length) in Base64 with "/" -> "_", "+" -> "-" and "=" -> "~";
  // 4 * ceil(length / 3) characters.
  std::string NextStringAsB62(size_t length) const;
};
