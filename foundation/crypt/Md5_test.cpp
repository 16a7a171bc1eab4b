/*
 * Compares Md5Hex with published digests, from the empty input to an 80-digit one that spans more
 * than one 64-byte MD5 block.
 */
#include "foundation/crypt/Md5.h"

#include <gtest/gtest.h>

// The test vectors of RFC 1321.
TEST(Md5HexTest, KnownDigests) {
  const struct {
    const char* input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    // The message quotes the input, so an empty input still shows.
    EXPECT_EQ(Md5Hex(c.input), c.digest) << "input \"" << c.input << "\"";
  }
}
