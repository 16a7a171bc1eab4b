/*
 * Tests the SHA-256 key and the AES cipher against published digests, known answers and OpenSSL's
 * own modes. Keys are compared through Equals, ToString and their raw bytes from KeyBytes. The
 * CipherAESTest fixture derives the key bytes and the zero-block IV once and keys one TCipherAES
 * with them. Stream tests cover every length from 0 to 70 and the lengths around the 8192-byte
 * chunk. Custom streambufs force read and write failures, and the file tests work in a fresh
 * temporary folder for each test.
 */
#include "foundation/crypt/Crypt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "foundation/crypt/Base64.h"
#include "foundation/crypt/CryptTestSupport.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/TextCase.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string KeyBytes(const TCipherKey& key) {
  // The buffer is sized from GetLength() / 8, which is 32 bytes for a SHA-256 key.
  std::string bytes(static_cast<size_t>(key.GetLength()) / 8, '\0');
  key.GetKeyData({reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()});
  return bytes;
}

std::string ReadFile(const fs::path& path) {
  return ReadFileText(path.string());
}

void WriteFile(const fs::path& path, const std::string& content) {
  WriteFileText(path.string(), content);
}

// A fresh folder per test, removed afterwards.
class TTempFolderTest : public ::testing::Test {
 protected:
  TTempDir m_Dir;
  // This member is initialised from m_Dir, which is declared first and so already exists.
  const fs::path m_Folder{m_Dir.Path()};
};

// ---- TCipherKeySha256 ----

struct TDigestVector {
  const char* Name;
  std::string Message;
  const char* Digest;
};

// FIPS 180-4 examples (and the digest of empty input).
const TDigestVector kSha256Vectors[] = {
    {"empty", "", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
    {"abc", "abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
    {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
    {"million a", std::string(1000000, 'a'),
     "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
};

TEST(CipherKeySha256Test, DigestOfTextMatchesPublishedVectors) {
  for (const auto& v : kSha256Vectors) {
    EXPECT_EQ(TCipherKeySha256(v.Message).ToString(), v.Digest) << v.Name;
  }
}

// The million-byte message runs through many 8192-byte read chunks plus a short tail.
TEST(CipherKeySha256Test, DigestOfStreamMatchesPublishedVectors) {
  for (const auto& v : kSha256Vectors) {
    std::istringstream stream(v.Message);
    EXPECT_EQ(TCipherKeySha256(stream).ToString(), v.Digest) << v.Name;
  }
}

TEST(CipherKeySha256Test, StreamDigestStartsAtTheCurrentPosition) {
  std::istringstream stream("skipabc");
  // Skipping "skip" leaves "abc", so the stream key must equal the text key of "abc".
  stream.seekg(4);
  EXPECT_TRUE(TCipherKeySha256(stream).Equals(TCipherKeySha256("abc")));
}

TEST(CipherKeySha256Test, DefaultKeyIsAllZero) {
  TCipherKeySha256 key;
  EXPECT_EQ(key.GetLength(), 256);
  EXPECT_EQ(KeyBytes(key), std::string(32, '\0'));
  EXPECT_EQ(key.ToString(), std::string(64, '0'));
  // 32 zero bytes make ten 3-byte groups ("A" times 40) plus two bytes ("AAA="), for 44 characters
  // in all.
  EXPECT_EQ(key.SaveToBase64(), std::string(43, 'A') + "=");
  // Empty text is hashed, not taken as "no key".
  EXPECT_FALSE(key.Equals(TCipherKeySha256("")));
}

TEST(CipherKeySha256Test, KeyDataIsTheDigest) {
  TCipherKeySha256 key("abc");
  // ToHex writes lower case and ToString upper case, so one side is lowered before comparing.
  EXPECT_EQ(ToHex(KeyBytes(key)), LowerCase(key.ToString()));
  // One byte short of the digest, which is the smallest buffer that must be refused.
  std::string tooShort(31, '\0');
  EXPECT_THROW(key.GetKeyData({reinterpret_cast<uint8_t*>(tooShort.data()), tooShort.size()}),
               EInvalidOperation);
}

TEST(CipherKeySha256Test, Base64FormRoundTrips) {
  // The empty source is included; it hashes to a real digest, which must still round-trip.
  for (const char* source : {"", "a", "pass phrase", "another one"}) {
    TCipherKeySha256 key(source);
    const std::string text = key.SaveToBase64();
    ASSERT_EQ(text.size(), 44u);
    EXPECT_EQ(text.back(), '=');
    EXPECT_EQ(Base64Decode(text), KeyBytes(key));
    TCipherKeySha256 loaded;
    loaded.LoadFromBase64(text);
    EXPECT_TRUE(loaded.Equals(key)) << source;
  }
}

TEST(CipherKeySha256Test, LoadFromBase64RejectsOtherTextsAndKeepsTheKey) {
  // The 16- and 33-byte texts decode but fail the length check. The 44 asterisks fail inside the
  // decoder.
  const std::string kTexts[] = {
      "",                                  // nothing
      Base64Encode(std::string(16, 'x')),  // too short a key
      Base64Encode(std::string(33, 'x')),  // longer than the digest
      Base64Encode(std::string(48, 'x')),
      std::string(44, '*'),  // not Base64
  };
  for (const std::string& text : kTexts) {
    // A fresh key per text shows that each failed load leaves the original bytes in place.
    TCipherKeySha256 key("unchanged");
    EXPECT_THROW(key.LoadFromBase64(text), Exception) << "\"" << text << "\"";
    EXPECT_TRUE(key.Equals(TCipherKeySha256("unchanged")));
  }
}

TEST(CipherKeySha256Test, ToStringIsUpperCaseHex) {
  const std::string text = TCipherKeySha256("any text").ToString();
  ASSERT_EQ(text.size(), 64u);
  EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

// A key of another class with the same bytes.
class TOtherKey : public TCipherKey {
 public:
  // Same bytes as the key of "abc" but another class, so Equals must fail on the class alone.
  int GetLength() const override { return 256; }
  void GetKeyData(std::span<uint8_t> buffer) const override {
    TCipherKeySha256("abc").GetKeyData(buffer);
  }
  void SaveToStream(std::ostream&) const override {}
  void LoadFromStream(std::istream&) override {}
  void LoadFromBase64(std::string_view) override {}
  std::string SaveToBase64() const override { return TCipherKeySha256("abc").SaveToBase64(); }
  bool Equals(const TCipherKey&) const override { return false; }
  std::string ToString() const override { return ""; }
  std::unique_ptr<TCipherKey> Clone() const override { return std::make_unique<TOtherKey>(); }
};

// Inherits the hashing constructors, so TDerivedKey("abc") holds the same digest in a subclass.
class TDerivedKey : public TCipherKeySha256 {
 public:
  using TCipherKeySha256::TCipherKeySha256;
};

TEST(CipherKeySha256Test, EqualsComparesClassAndBytes) {
  const TCipherKeySha256 key("abc");
  EXPECT_TRUE(key.Equals(TCipherKeySha256("abc")));
  EXPECT_FALSE(key.Equals(TCipherKeySha256("abd")));
  EXPECT_TRUE(key.Equals(TDerivedKey("abc")));
  EXPECT_FALSE(key.Equals(TOtherKey()));
}

TEST(CipherKeySha256Test, CloneIsAnEqualIndependentKey) {
  TCipherKeySha256 key("abc");
  std::unique_ptr<TCipherKey> copy = key.Clone();
  EXPECT_TRUE(copy->Equals(key));
  // Reloading the original afterwards must not reach the clone.
  key.LoadFromBase64(TCipherKeySha256("other").SaveToBase64());
  EXPECT_TRUE(copy->Equals(TCipherKeySha256("abc")));
}

TEST(CipherKeySha256Test, StreamFormIsTheRawDigest) {
  const TCipherKeySha256 key("abc");
  std::ostringstream out;
  key.SaveToStream(out);
  EXPECT_EQ(out.str(), KeyBytes(key));

  // The trailing "rest" checks that LoadFromStream consumes exactly 32 bytes, shown by tellg.
  std::istringstream in(out.str() + "rest");
  TCipherKeySha256 loaded;
  loaded.LoadFromStream(in);
  EXPECT_TRUE(loaded.Equals(key));
  EXPECT_EQ(in.tellg(), 32);
}

TEST(CipherKeySha256Test, ShortStreamRaisesAndKeepsTheKey) {
  // One byte short of a key.
  std::istringstream in(std::string(31, 'x'));
  TCipherKeySha256 key("abc");
  EXPECT_THROW(key.LoadFromStream(in), Exception);
  EXPECT_TRUE(key.Equals(TCipherKeySha256("abc")));
}

using CipherKeyFileTest = TTempFolderTest;

TEST_F(CipherKeyFileTest, SaveAndLoadFile) {
  const fs::path path = m_Folder / "key.bin";
  // A longer older content shows that saving truncates: the file ends up at 32 bytes.
  WriteFile(path, "an older, longer content of the file");
  TCipherKeySha256("abc").SaveToFile(path.string());
  EXPECT_EQ(fs::file_size(path), 32u);
  // Only permission bits are compared; the mask drops the file type and special bits.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  TCipherKeySha256 loaded;
  loaded.LoadFromFile(path.string());
  EXPECT_TRUE(loaded.Equals(TCipherKeySha256("abc")));
}

TEST_F(CipherKeyFileTest, SaveIgnoresErrorsLoadReportsThem) {
  // The folder does not exist, so the ofstream in SaveToFile fails, nothing is created and nothing
  // is thrown.
  const fs::path missing = m_Folder / "no-such-folder" / "key.bin";
  EXPECT_NO_THROW(TCipherKeySha256("abc").SaveToFile(missing.string()));
  EXPECT_FALSE(fs::exists(missing));
  TCipherKeySha256 key;
  EXPECT_THROW(key.LoadFromFile(missing.string()), Exception);
  // Five bytes are too few for a key, so LoadFromStream raises.
  WriteFile(m_Folder / "short.bin", "short");
  EXPECT_THROW(key.LoadFromFile((m_Folder / "short.bin").string()), Exception);
}

// ---- TCipherAES ----

class CipherAESTest : public TTempFolderTest {
 protected:
  // m_Key, m_KeyBytes and m_IV are declared before m_Cipher, so they are built before the cipher
  // takes the key's address.
  CipherAESTest() : m_Cipher(&m_Key) {}

  std::string EncryptStream(const std::string& plain) {
    std::istringstream in(plain);
    std::ostringstream out;
    // A successful stream call returns exactly the number of plain bytes.
    EXPECT_EQ(m_Cipher.EncryptStream(in, out, plain.size()), plain.size());
    return out.str();
  }

  std::string DecryptStream(const std::string& cipher) {
    std::istringstream in(cipher);
    std::ostringstream out;
    EXPECT_EQ(m_Cipher.DecryptStream(in, out, cipher.size()), cipher.size());
    return out.str();
  }

  const TCipherKeySha256 m_Key{"Nodrix test key"};
  const std::string m_KeyBytes = KeyBytes(m_Key);
  const std::string m_IV = ZeroBlockIV(m_KeyBytes);
  TCipherAES m_Cipher;
};

// Computed with the openssl command-line tool: key = SHA-256("Nodrix test
// key"), IV = AES-256-ECB of a zero block; the stream is CBC of the first 16
// bytes and the last 3 bytes XORed with AES of the first cipher block.
TEST_F(CipherAESTest, KnownAnswers) {
  EXPECT_EQ(ToHex(m_IV), "5fde4dd9be760f9343a754fb81ff8da5");
  // The 19 plain bytes become one CBC block plus a 3-byte tail, 19 cipher bytes with no padding.
  EXPECT_EQ(ToHex(EncryptStream("The quick brown fox")), "b4945a7e04022e4ddf8bb7a3cebf4aed843600");
  // 12 plain bytes stay 12 under CFB-8 and become 16 Base64 characters.
  EXPECT_EQ(m_Cipher.EncryptString("Hello, world"), "dWIhJH4bMW6QoSj9");
}

std::vector<size_t> StreamLengths() {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 70; ++n) {
    lengths.push_back(n);
  }
  // These lengths cover one byte either side of a chunk, several chunks with a tail, and inputs of
  // about a mebibyte.
  lengths.insert(lengths.end(), {8191, 8192, 8193, 8192 * 3 + 17, 1000000, (1 << 20) + 7});
  return lengths;
}

TEST_F(CipherAESTest, StreamsMatchTheFileFormatForEveryLength) {
  for (size_t length : StreamLengths()) {
    SCOPED_TRACE("length " + std::to_string(length));
    const std::string plain = PatternBytes(length);
    const std::string cipher = EncryptStream(plain);
    // One piece through the reference equals our chunks of 8192 bytes.
    ASSERT_EQ(cipher, ReferenceCBC(m_KeyBytes, m_IV, plain, true));
    ASSERT_EQ(DecryptStream(cipher), plain);
  }
}

TEST_F(CipherAESTest, EveryOperationStartsFromTheInitialVector) {
  const std::string plain = PatternBytes(21);
  const std::string first = EncryptStream(plain);
  // Equal results from repeated calls show that each call restarts from the initial vector.
  EXPECT_EQ(m_Cipher.EncryptString("text"), m_Cipher.EncryptString("text"));
  EXPECT_EQ(EncryptStream(plain), first);
  EXPECT_EQ(DecryptStream(first), plain);
  EXPECT_EQ(DecryptStream(first), plain);
}

TEST_F(CipherAESTest, StreamReadsOnlySizeBytesFromTheCurrentPosition) {
  const std::string plain = PatternBytes(40);
  std::istringstream in("head" + plain + "tail");
  in.seekg(4);
  std::ostringstream out;
  EXPECT_EQ(m_Cipher.EncryptStream(in, out, plain.size()), plain.size());
  EXPECT_EQ(out.str(), EncryptStream(plain));
  std::string rest(4, '\0');
  // The 4 bytes after the 40 read must still be in the stream.
  in.read(rest.data(), 4);
  EXPECT_EQ(rest, "tail");
}

TEST_F(CipherAESTest, StreamShorterThanSizeReturnsWhatWasRead) {
  const std::string plain = PatternBytes(8192 + 100);
  std::istringstream in(plain);
  std::ostringstream out;
  // Only 8292 bytes exist. The reads return 8192 and then 100; the next read returns 0 and ends
  // the loop, and the count of 8292 is returned.
  EXPECT_EQ(m_Cipher.EncryptStream(in, out, 50000), plain.size());
  EXPECT_EQ(out.str(), EncryptStream(plain));
}

TEST_F(CipherAESTest, ZeroBytesWritesNothing) {
  std::istringstream in("abc");
  std::ostringstream out;
  // A size of 0 skips the loop, so nothing is read or written.
  EXPECT_EQ(m_Cipher.EncryptStream(in, out, 0), 0u);
  EXPECT_EQ(out.str(), "");
}

// Accepts a fixed number of bytes, then fails every write.
class TFailingSink : public std::streambuf {
 public:
  explicit TFailingSink(size_t capacity) : m_Capacity(capacity) {}
  std::string m_Written;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // A write that would go past the capacity is refused whole. The ostream then sets badbit,
    // which ProcessStream turns into a write error.
    if (m_Written.size() + static_cast<size_t>(n) > m_Capacity) {
      return 0;
    }
    m_Written.append(s, static_cast<size_t>(n));
    return n;
  }

 private:
  size_t m_Capacity;
};

// Serves some bytes, then fails.
class TFailingSource : public std::streambuf {
 public:
  explicit TFailingSource(std::string data) : m_Data(std::move(data)) {
    // The whole data is the get area, so reads succeed until it is used up.
    setg(m_Data.data(), m_Data.data(), m_Data.data() + m_Data.size());
  }

 protected:
  // The istream catches this throw and sets badbit, which ProcessStream reports as a read error.
  int_type underflow() override { throw std::runtime_error("device error"); }

 private:
  std::string m_Data;
};

TEST_F(CipherAESTest, FailingWriteReturnsZeroAndKeepsWhatWasWritten) {
  const std::string plain = PatternBytes(8192 * 2 + 5);
  std::istringstream in(plain);
  // The first 8192-byte chunk fits exactly; the second write is refused, so the call returns 0.
  TFailingSink sink(8192);
  std::ostream out(&sink);
  EXPECT_EQ(m_Cipher.EncryptStream(in, out, plain.size()), 0u);
  EXPECT_EQ(sink.m_Written, EncryptStream(plain).substr(0, 8192));
}

TEST_F(CipherAESTest, FailingReadReturnsZero) {
  // The first chunk is decrypted and written. The second read gets the last 10 bytes, then
  // underflow throws, so out keeps exactly 8192 bytes.
  TFailingSource source(PatternBytes(8192 + 10));
  std::istream in(&source);
  std::ostringstream out;
  EXPECT_EQ(m_Cipher.DecryptStream(in, out, 100000), 0u);
  EXPECT_EQ(out.str().size(), 8192u);
}

TEST_F(CipherAESTest, StringsMatchCfb8ForEveryLength) {
  for (size_t length = 0; length <= 70; ++length) {
    const std::string plain = PatternBytes(length);
    const std::string text = m_Cipher.EncryptString(plain);
    // CFB-8 keeps the length, so n bytes give 4 * ceil(n / 3) characters; 70 bytes give 96.
    ASSERT_EQ(text.size(), 4 * ((length + 2) / 3));
    ASSERT_EQ(Base64Decode(text), ReferenceCFB8(m_KeyBytes, m_IV, plain, true)) << length;
    ASSERT_EQ(m_Cipher.DecryptString(text), plain) << length;
  }
  EXPECT_EQ(m_Cipher.EncryptString(""), "");
  EXPECT_EQ(m_Cipher.DecryptString(""), "");
}

TEST_F(CipherAESTest, DecryptStringRejectsMalformedBase64) {
  const std::string kMalformed[] = {
      "abc", "====", "ab=c", "a b=", "Zm9v\n", "\xff\xfe\xfd\xfc", std::string("Zm\0v", 4)};
  for (const std::string& text : kMalformed) {
    EXPECT_THROW(m_Cipher.DecryptString(text), EBase64Error) << "\"" << text << "\"";
  }
  // The cipher still works afterwards.
  EXPECT_EQ(m_Cipher.DecryptString(m_Cipher.EncryptString("ok")), "ok");
}

TEST_F(CipherAESTest, DifferentKeysGiveDifferentTexts) {
  const TCipherKeySha256 other("another key");
  TCipherAES otherCipher(&other);
  EXPECT_NE(otherCipher.EncryptString("same text"), m_Cipher.EncryptString("same text"));
  // Decrypting under the wrong key must not give back the plain text.
  EXPECT_NE(otherCipher.DecryptString(m_Cipher.EncryptString("same text")), "same text");
}

void ExpectMessage(const std::function<void()>& action, const char* message) {
  try {
    action();
    // Reached only when the action does not throw. Exceptions of other types pass out of this
    // helper to the test.
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), message);
  }
}

TEST(CipherWithoutKeyTest, RefusesToWork) {
  // Both a cipher that was never keyed and one whose key was removed must refuse every operation.
  for (bool hadKey : {false, true}) {
    SCOPED_TRACE(hadKey ? "key removed" : "never keyed");
    const TCipherKeySha256 key("abc");
    TCipherAES cipher;
    if (hadKey) {
      cipher.SetKey(&key);
      cipher.SetKey(nullptr);
    }
    EXPECT_EQ(cipher.GetKey(), nullptr);
    ExpectMessage([&] { cipher.EncryptString("x"); }, "TCipher Key not specified");
    // The message comes from the engine, as DecryptString has no key check of its own.
    ExpectMessage([&] { cipher.DecryptString("eA=="); }, "Cipher not initialized");
    std::istringstream in("abc");
    std::ostringstream out;
    EXPECT_EQ(cipher.EncryptStream(in, out, 3), 0u);
    EXPECT_EQ(cipher.DecryptStream(in, out, 3), 0u);
    EXPECT_EQ(out.str(), "");
  }
}

TEST(CipherKeyTest, KeyIsKeptByReference) {
  const TCipherKeySha256 key("abc");
  TCipherAES cipher;
  cipher.SetKey(&key);
  // The cipher keeps the caller's object, not a copy.
  EXPECT_EQ(cipher.GetKey(), &key);
}

TEST_F(CipherAESTest, FilesRoundTrip) {
  // Three full chunks and an 11-byte tail.
  const std::string plain = PatternBytes(3 * 8192 + 11);
  WriteFile(m_Folder / "plain", plain);
  // The destination already exists and must be overwritten.
  WriteFile(m_Folder / "cipher", "old content that is longer than nothing");
  m_Cipher.EncryptFile((m_Folder / "plain").string(), (m_Folder / "cipher").string());
  EXPECT_EQ(ReadFile(m_Folder / "cipher"), EncryptStream(plain));
  m_Cipher.DecryptFile((m_Folder / "cipher").string(), (m_Folder / "back").string());
  EXPECT_EQ(ReadFile(m_Folder / "back"), plain);
}

TEST_F(CipherAESTest, FileOpenErrorsReachTheCaller) {
  WriteFile(m_Folder / "plain", "abc");
  EXPECT_THROW(m_Cipher.EncryptFile((m_Folder / "missing").string(), (m_Folder / "out").string()),
               Exception);
  // The missing source raises before the destination is created.
  EXPECT_FALSE(fs::exists(m_Folder / "out"));
  EXPECT_THROW(
      m_Cipher.DecryptFile((m_Folder / "plain").string(), (m_Folder / "no" / "out").string()),
      Exception);
}

}  // namespace
