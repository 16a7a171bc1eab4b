#include "webapp/RecoveryCode.h"

#include "foundation/crypt/Random.h"
#include "foundation/io/AtomicFile.h"
#include "foundation/runtime/Mutex.h"

namespace {

// Lower-case letters and digits a person reads without doubt (no 0, 1, l,
// o): the log-in lower-cases the name the code is typed into.
constexpr std::string_view kAlphabet = "abcdefghijkmnpqrstuvwxyz23456789";

bool SameCode(const std::string& a, const std::string& b) {
  // Compares every character whatever the first difference, so the time an
  // attempt takes says nothing about how close it came.
  unsigned difference = a.size() ^ b.size();
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  }
  return difference == 0;
}

}  // namespace

TRecoveryCode::TRecoveryCode(std::string dataDir) : m_Path(std::move(dataDir) + kFileName) {
  TMutexLock lock(m_Lock);
  Renew();
}

bool TRecoveryCode::Redeem(const std::string& text) {
  TMutexLock lock(m_Lock);
  if (text.empty() || !SameCode(text, m_Code)) {
    return false;
  }
  Renew();
  return true;
}

void TRecoveryCode::Renew() {
  const TRandom random;
  std::string code;
  while (code.size() < kLength) {
    // Bytes above the largest multiple of the alphabet's size are drawn
    // again, so that every character is equally likely.
    const size_t byte = random.NextByte();
    if (byte < 256 - 256 % kAlphabet.size()) {
      code += kAlphabet[byte % kAlphabet.size()];
    }
  }
  ReplaceFileAtomically(m_Path, code + "\n");
  m_Code = std::move(code);
}
