/*
 * Draws values from fresh cryptographic bytes: FillRandomBytes fills a buffer from OpenSSL's
 * RAND_bytes in int-sized pieces, NextLittleEndian assembles integers and bit patterns from those
 * bytes, and a plain modulo or RaisedRemainder bounds them by a max. TRandom holds no data; each
 * method draws new bytes through these helpers. CheckDivisor runs before each integer modulo, so a
 * max of 0 raises EInvalidOperation instead of dividing by zero.
 */
#include "foundation/crypt/Random.h"

#include <openssl/rand.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <type_traits>

#include "foundation/crypt/Base64.h"
#include "foundation/runtime/Exceptions.h"

namespace {

template <class T>
T NextLittleEndian() {
  using TUnsigned = std::make_unsigned_t<T>;
  const std::vector<uint8_t> bytes = FillRandomBytes(sizeof(T));
  TUnsigned value = 0;
  // Counting down places the last byte highest: bytes 01 02 03 04 give 0x04030201.
  for (size_t i = sizeof(T); i-- > 0;) {
    value = static_cast<TUnsigned>((value << 8) | bytes[i]);
  }
  // Converting to a signed T wraps modulo 2^n, so a top bit of 1 gives a negative number.
  return static_cast<T>(value);
}

template <class T>
void CheckDivisor(T max) {
  if (max == 0) {
    throw EInvalidOperation("Division by zero");
  }
}

// value mod max with the sign of value, then a negative remainder raised by
// max, wrapping like the machine's integers.
template <class T>
T RaisedRemainder(T value, T max) {
  CheckDivisor(max);
  // Every remainder by -1 is 0, so skipping the % changes no result.
  if (max == -1) {
    return 0;  // the one quotient that overflows
  }
  const T remainder = value % max;
  if (remainder >= 0) {
    return remainder;
  }
  using TUnsigned = std::make_unsigned_t<T>;
  // Unsigned addition wraps instead of overflowing: value -7, max 3 gives remainder -1 and result
  // 2; value -7, max -3 gives -1 + -3 = -4.
  return static_cast<T>(static_cast<TUnsigned>(remainder) + static_cast<TUnsigned>(max));
}

}  // namespace

std::vector<uint8_t> FillRandomBytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t offset = 0; offset < count;) {
    // RAND_bytes takes an int length, so larger counts are filled in pieces; a count of 0 skips
    // the loop and returns an empty vector.
    const size_t piece = std::min<size_t>(count - offset, INT_MAX);
    if (RAND_bytes(bytes.data() + offset, static_cast<int>(piece)) != 1) {
      throw Exception("Random number generator failed");
    }
    offset += piece;
  }
  return bytes;
}

uint8_t TRandom::NextByte() const {
  return FillRandomBytes(1)[0];
}

uint8_t TRandom::NextByte(uint8_t max) const {
  CheckDivisor(max);
  return NextByte() % max;
}

bool TRandom::NextBoolean() const {
  // Exactly 128 of the 256 byte values are even, so both results are equally likely.
  return NextByte() % 2 == 0;
}

char TRandom::NextChar() const {
  return static_cast<char>(NextByte());
}

std::vector<uint8_t> TRandom::NextBytes(size_t count) const {
  return FillRandomBytes(count);
}

int32_t TRandom::NextInteger() const {
  return NextLittleEndian<int32_t>();
}

int32_t TRandom::NextInteger(int32_t max) const {
  return RaisedRemainder(NextInteger(), max);
}

uint32_t TRandom::NextLongword() const {
  return NextLittleEndian<uint32_t>();
}

uint32_t TRandom::NextLongword(uint32_t max) const {
  CheckDivisor(max);
  return NextLongword() % max;
}

int64_t TRandom::NextInt64() const {
  return NextLittleEndian<int64_t>();
}

int64_t TRandom::NextInt64(int64_t max) const {
  return RaisedRemainder(NextInt64(), max);
}

double TRandom::NextDouble() const {
  double value = 0;
  // Random bit patterns include infinities and NaNs (all exponent bits set); those draws are
  // discarded and redrawn.
  do {
    value = std::bit_cast<double>(NextLittleEndian<uint64_t>());
  } while (!std::isfinite(value));
  return value;
}

double TRandom::NextDouble(double max) const {
  // The top 53 bits give a uniform fraction in [0, 1).
  const double fraction = static_cast<double>(NextLittleEndian<uint64_t>() >> 11) * 0x1.0p-53;
  return fraction * std::fabs(max);
}

std::string TRandom::NextString(size_t length) const {
  const std::vector<uint8_t> bytes = FillRandomBytes(length);
  return {bytes.begin(), bytes.end()};
}

std::string TRandom::NextStringAsB62(size_t length) const {
  std::string text = Base64Encode(NextString(length));
  for (char& c : text) {
    // Only the three Base64 characters outside letters and digits are replaced, so padding still
    // shows as '~' at the end.
    c = c == '/' ? '_' : c == '+' ? '-' : c == '=' ? '~' : c;
  }
  return text;
}
