/*
 * Exercises TRandom and FillRandomBytes over many draws: ranges for each bounded method, spread
 * over small ranges, the zero and minus-one divisors, output lengths, the alphabet of
 * NextStringAsB62, and use from several threads at once. Checks that compare random draws can fail
 * by chance, but with the sizes chosen here only with negligible probability.
 */
#include "foundation/crypt/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <thread>

#include "foundation/runtime/Exceptions.h"

namespace {

// Enough draws that a value outside the range would show, and that a
// property which holds for half of all draws (a "true", an even byte) fails
// to appear only with negligible probability.
constexpr int kDraws = 2000;

TEST(RandomTest, FillRandomBytesGivesFreshBytes) {
  EXPECT_TRUE(FillRandomBytes(0).empty());
  const std::vector<uint8_t> a = FillRandomBytes(32);
  const std::vector<uint8_t> b = FillRandomBytes(32);
  ASSERT_EQ(a.size(), 32u);
  // Two independent 32-byte draws match with probability 2^-256.
  EXPECT_NE(a, b);
}

TEST(RandomTest, ResultsWithAMaximumStayInRange) {
  const TRandom random;
  for (int i = 0; i < kDraws; ++i) {
    // 2000 is the max here as well as the draw count; results must lie in 0 ... 1999.
    const int32_t integer = random.NextInteger(2000);
    ASSERT_GE(integer, 0);
    ASSERT_LT(integer, 2000);
    // 7'000'000'000 does not fit in 32 bits, so this checks the full 64-bit remainder.
    const int64_t int64 = random.NextInt64(7'000'000'000);
    ASSERT_GE(int64, 0);
    ASSERT_LT(int64, 7'000'000'000);
    ASSERT_LT(random.NextLongword(3), 3u);
    ASSERT_LT(random.NextByte(62), 62);
    // A negative max gives values between 0 and its magnitude; LE rather than LT, since fraction *
    // 10 may round up to exactly 10.
    const double real = random.NextDouble(-10.0);
    ASSERT_GE(real, 0.0);
    ASSERT_LE(real, 10.0);
  }
}

TEST(RandomTest, ValuesSpreadOverTheRange) {
  const TRandom random;
  std::set<int32_t> seen;
  int large = 0;
  for (int i = 0; i < kDraws; ++i) {
    seen.insert(random.NextInteger(4));
    large += random.NextDouble(10.0) > 5.0 ? 1 : 0;
  }
  // Missing one of four values in 2000 draws has probability about 4 * 0.75^2000.
  EXPECT_EQ(seen, (std::set<int32_t>{0, 1, 2, 3}));
  // Uniform, not crowded near zero.
  EXPECT_GT(large, kDraws / 4);
}

TEST(RandomTest, MaximumOfMinusOneNeverOverflows) {
  const TRandom random;
  for (int i = 0; i < 100; ++i) {
    // Both widths take the early return for -1 whatever was drawn.
    EXPECT_EQ(random.NextInteger(-1), 0);
    EXPECT_EQ(random.NextInt64(-1), 0);
  }
}

TEST(RandomTest, ZeroMaximumRaises) {
  const TRandom random;
  // Wrapping each draw in a lambda lets one EXPECT_THROW loop cover every bounded integer method.
  const std::function<void()> draws[] = {
      [&] { random.NextByte(0); },
      [&] { random.NextInteger(0); },
      [&] { random.NextLongword(0); },
      [&] { random.NextInt64(0); },
  };
  for (const auto& draw : draws) {
    EXPECT_THROW(draw(), EInvalidOperation);
  }
}

TEST(RandomTest, BooleansTakeBothValues) {
  const TRandom random;
  std::set<bool> seen;
  // 200 equal draws would happen with probability 2^-199.
  for (int i = 0; i < 200; ++i) {
    seen.insert(random.NextBoolean());
  }
  EXPECT_EQ(seen.size(), 2u);
}

TEST(RandomTest, DoublesAreAlwaysFinite) {
  const TRandom random;
  for (int i = 0; i < kDraws; ++i) {
    ASSERT_TRUE(std::isfinite(random.NextDouble()));
  }
}

TEST(RandomTest, BytesAndStringsHaveTheRequestedLength) {
  const TRandom random;
  // Length 0 must give an empty result, not an error.
  for (size_t length : {0, 1, 17, 1000}) {
    EXPECT_EQ(random.NextBytes(length).size(), length);
    EXPECT_EQ(random.NextString(length).size(), length);
  }
}

TEST(RandomTest, StringAsB62UsesItsOwnAlphabet) {
  const TRandom random;
  EXPECT_EQ(random.NextStringAsB62(0), "");
  const std::string sixteen = random.NextStringAsB62(16);
  EXPECT_EQ(sixteen.size(), 24u);
  // 16 bytes leave one byte in the last group of three, which Base64 pads with two '=', shown here
  // as '~'.
  EXPECT_EQ(sixteen.substr(22), "~~");
  for (size_t length = 1; length <= 30; ++length) {
    const std::string text = random.NextStringAsB62(length);
    // (length + 2) / 3 is ceil(length / 3) in integers: length 4 gives 2 groups and 8 characters.
    ASSERT_EQ(text.size(), 4 * ((length + 2) / 3)) << length;
    ASSERT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                     "0123456789-_~"),
              std::string::npos)
        << text;
  }
}

TEST(RandomTest, ManyThreadsMayDrawAtOnce) {
  std::vector<std::thread> threads;
  // results is sized before any thread starts and never resized, so the reference each thread
  // captures stays valid, and each thread writes only its own set.
  std::vector<std::set<int64_t>> results(4);
  for (auto& result : results) {
    threads.emplace_back([&result] {
      const TRandom random;
      for (int i = 0; i < 500; ++i) {
        result.insert(random.NextInt64());
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (const auto& result : results) {
    // 500 distinct values show no repeats within one thread's draws.
    EXPECT_EQ(result.size(), 500u);
  }
}

}  // namespace
