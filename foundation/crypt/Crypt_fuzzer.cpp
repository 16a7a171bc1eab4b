// Feeds arbitrary texts to the decoders that take input from peers and files:
// they must either decode or raise, never crash or read out of bounds.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/crypt/Base64.h"
#include "foundation/crypt/Crypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TCipherKeySha256 key("fuzzing key");
  static TCipherAES cipher(&key);
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const std::string plain = cipher.DecryptString(text);
    // Whatever decodes must encode back to the same text.
    if (cipher.EncryptString(plain) != text) {
      __builtin_trap();
    }
  } catch (const EBase64Error&) {
  }
  try {
    TCipherKeySha256 loaded;
    loaded.LoadFromBase64(text);
  } catch (const Exception&) {
  }
  return 0;
}
