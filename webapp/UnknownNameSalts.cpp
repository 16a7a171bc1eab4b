#include "webapp/UnknownNameSalts.h"

#include <cstring>

#include "foundation/crypt/Base64.h"
#include "foundation/crypt/Hmac.h"
#include "foundation/crypt/Random.h"
#include "foundation/io/AtomicFile.h"
#include "foundation/runtime/TextCase.h"

namespace {

constexpr size_t kKeyBytes = 32;

// The key as the file holds it (Base64 and a line end); empty when the file
// is missing or holds anything else.
std::string ReadKey(const std::string& path) {
  try {
    const std::string key = Base64Decode(Trim(ReadWholeFile(path)));
    return key.size() == kKeyBytes ? key : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

TUnknownNameSalts::TUnknownNameSalts(const std::string& dataDir) {
  const std::string path = dataDir + kFileName;
  m_Key = ReadKey(path);
  if (m_Key.empty()) {
    m_Key = TRandom().NextString(kKeyBytes);
    ReplaceFileAtomically(path, Base64Encode(m_Key) + "\n");
  }
}

int64_t TUnknownNameSalts::SaltFor(std::string_view name) const {
  const std::string digest = HmacSha256(m_Key, LowerCase(name));
  int64_t salt = 0;
  std::memcpy(&salt, digest.data(), sizeof salt);
  // -1 marks "no salt yet"; the administrator's salt is never -1 either.
  return salt == -1 ? 0 : salt;
}
