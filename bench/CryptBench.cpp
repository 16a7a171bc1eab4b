// Throughput of the file cipher (our CBC on the AES block primitive) and of
// the text cipher (CFB-8), each next to one OpenSSL EVP call over the same
// data as the reference.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>
#include <sstream>
#include <string>

#include "foundation/crypt/Crypt.h"

namespace {

// Equals 1024 × 1024 = 1,048,576 bytes. This is both the size of the generated input and the
// amount each benchmark reports per iteration.
constexpr size_t kDataSize = 1024 * 1024;

const std::string& PlainData() {
  // Built on the first call inside a function-local static, so generating the data is never timed.
  // Byte i is (i·31 + 7) truncated to 8 bits: i=0 gives 7, i=1 gives 38, and i=9 gives 286, which
  // becomes 30.
  static const std::string data = [] {
    std::string bytes(kDataSize, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<char>(i * 31 + 7);
    }
    return bytes;
  }();
  return data;
}

const TCipherKeySha256& BenchKey() {
  // Built once and shared, so deriving the key from the pass phrase stays outside every timed
  // loop.
  static const TCipherKeySha256 key("benchmark pass phrase");
  return key;
}

void StreamThroughCipher(benchmark::State& state, bool encrypt) {
  TCipherAES cipher(&BenchKey());
  std::string input = PlainData();
  // For decryption the megabyte is encrypted once before timing starts. The loop then decrypts
  // real ciphertext of size input.size().
  if (!encrypt) {
    std::istringstream in(input);
    std::ostringstream out;
    cipher.EncryptStream(in, out, input.size());
    input = out.str();
  }
  for (auto _ : state) {
    // Fresh streams are made in each iteration so reading starts at offset 0. The timed cost
    // therefore also includes copying the input into the stream and growing the output.
    std::istringstream in(input);
    std::ostringstream out;
    const uint64_t done = encrypt ? cipher.EncryptStream(in, out, input.size())
                                  : cipher.DecryptStream(in, out, input.size());
    benchmark::DoNotOptimize(done);
  }
  // Throughput is counted as kDataSize per iteration whatever the size of the ciphertext.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDataSize));
}

void BM_FileCipherEncryptCBC(benchmark::State& state) {
  StreamThroughCipher(state, true);
}
void BM_FileCipherDecryptCBC(benchmark::State& state) {
  StreamThroughCipher(state, false);
}

void BM_TextCipherEncryptCFB8(benchmark::State& state) {
  TCipherAES cipher(&BenchKey());
  for (auto _ : state) {
    benchmark::DoNotOptimize(cipher.EncryptString(PlainData()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDataSize));
}

void BM_TextCipherDecryptCFB8(benchmark::State& state) {
  TCipherAES cipher(&BenchKey());
  // Ciphertext is produced once outside the loop, so only DecryptString is timed.
  const std::string text = cipher.EncryptString(PlainData());
  for (auto _ : state) {
    benchmark::DoNotOptimize(cipher.DecryptString(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDataSize));
}

// The reference: one EVP_CipherUpdate over the whole megabyte.
void OpenSSLReference(benchmark::State& state, const EVP_CIPHER* mode, bool encrypt) {
  std::string key(32, '\0');
  // Copies the same derived key bytes that TCipherAES uses into a 32-byte buffer for AES-256.
  BenchKey().GetKeyData({reinterpret_cast<uint8_t*>(key.data()), key.size()});
  const std::string iv(16, '\x5a');
  const std::string& input = PlainData();
  std::string output(kDataSize, '\0');
  // The unique_ptr frees the context with EVP_CIPHER_CTX_free when the benchmark returns.
  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> context(EVP_CIPHER_CTX_new(),
                                                                     EVP_CIPHER_CTX_free);
  for (auto _ : state) {
    int written = 0;
    // Re-initialising in each iteration resets the chaining state, so every pass processes the
    // same data from the same IV.
    EVP_CipherInit_ex(context.get(), mode, nullptr, reinterpret_cast<const uint8_t*>(key.data()),
                      reinterpret_cast<const uint8_t*>(iv.data()), encrypt ? 1 : 0);
    // Padding is off because 1,048,576 bytes is 65,536 whole 16-byte blocks. Without a Final call
    // the output then matches the input length.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    EVP_CipherUpdate(context.get(), reinterpret_cast<uint8_t*>(output.data()), &written,
                     reinterpret_cast<const uint8_t*>(input.data()), static_cast<int>(kDataSize));
    // Keeps the otherwise unread output buffer from being optimised away.
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDataSize));
}

void BM_OpenSSLEncryptCBC(benchmark::State& state) {
  OpenSSLReference(state, EVP_aes_256_cbc(), true);
}
void BM_OpenSSLDecryptCBC(benchmark::State& state) {
  OpenSSLReference(state, EVP_aes_256_cbc(), false);
}
void BM_OpenSSLEncryptCFB8(benchmark::State& state) {
  OpenSSLReference(state, EVP_aes_256_cfb8(), true);
}
void BM_OpenSSLDecryptCFB8(benchmark::State& state) {
  OpenSSLReference(state, EVP_aes_256_cfb8(), false);
}

}  // namespace

BENCHMARK(BM_FileCipherEncryptCBC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSSLEncryptCBC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileCipherDecryptCBC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSSLDecryptCBC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextCipherEncryptCFB8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSSLEncryptCFB8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextCipherDecryptCFB8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSSLDecryptCFB8)->Unit(benchmark::kMillisecond);
