/*
 * Tests Base64Encode and Base64Decode against published vectors and through round trips of every
 * length up to 256. It checks that the standard alphabet is used and that every kind of malformed
 * text is refused with EBase64Error and its message. It also checks that inputs larger than the
 * encoder's and decoder's pieces come through intact.
 */
#include "foundation/crypt/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TBase64Vector {
  const char* Bytes;
  const char* Text;
};

// RFC 4648, section 10.
const TBase64Vector kRfcVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64Test, EncodesPublishedVectors) {
  for (const auto& v : kRfcVectors) {
    EXPECT_EQ(Base64Encode(v.Bytes), v.Text) << "bytes \"" << v.Bytes << "\"";
  }
}

TEST(Base64Test, DecodesPublishedVectors) {
  for (const auto& v : kRfcVectors) {
    EXPECT_EQ(Base64Decode(v.Text), v.Bytes) << "text \"" << v.Text << "\"";
  }
}

// Lengths 1 to 256 cover every padding case many times over, and every byte value appears. The
// size check is 4 * ceil(n / 3), so 4 bytes give 8 characters.
TEST(Base64Test, RoundTripsEveryByteValueAndLength) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) {
    bytes += static_cast<char>(i);
    const std::string text = Base64Encode(bytes);
    ASSERT_EQ(text.size(), 4 * ((bytes.size() + 2) / 3));
    ASSERT_EQ(Base64Decode(text), bytes) << "length " << bytes.size();
  }
}

TEST(Base64Test, UsesTheStandardAlphabet) {
  // The expected text holds '+' and '/', the two characters where the standard alphabet differs
  // from the URL-safe one.
  EXPECT_EQ(Base64Encode("\xfb\xff"), "+/8=");
  EXPECT_EQ(Base64Decode("+/8="), "\xfb\xff");
}

TEST(Base64Test, RejectsMalformedText) {
  // Each text breaks exactly one of the rules the decoder enforces, as its note says.
  const std::string kMalformed[] = {
      "Zg",          // not a multiple of four
      "Zg=",         // short padding
      "Zm9vY",       // stray character
      "====",        // padding only
      "Z===",        // three padding characters
      "Zg==Zm8=",    // padding inside
      "Z=g=",        // padding in the middle of a group
      "Zm9v\n",      // line break
      " Zm9v",       // leading blank
      "Zm9v ",       // trailing blank
      "Zm-v",        // URL-safe alphabet
      "Zm_v",        //
      "Zh==",        // bits after the last byte
      "Zm9=",        //
      "Zm\xc3\xa9",  // non-ASCII
      std::string("Zm\0v", 4),
  };
  for (const std::string& text : kMalformed) {
    EXPECT_THROW(Base64Decode(text), EBase64Error) << "text \"" << text << "\"";
  }
}

TEST(Base64Test, ErrorNamesTheProblem) {
  try {
    // Three characters fail the multiple-of-four check before any character is looked at.
    Base64Decode("***");
    FAIL() << "no exception";
  } catch (const EBase64Error& e) {
    EXPECT_STREQ(e.what(), "Invalid Base64 text");
  }
}

TEST(Base64Test, HandlesLargeInputsInPieces) {
  // 10 MiB + 1 bytes spans several 3 MiB encode pieces and several 4 MiB decode pieces. The 'y'
  // sits inside a middle piece, so a piece written at the wrong offset would show.
  std::string bytes(10 * 1024 * 1024 + 1, 'x');
  bytes[5 * 1024 * 1024] = 'y';
  EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
}

}  // namespace
