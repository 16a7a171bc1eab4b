#include "switch/SecretText.h"

#include <algorithm>

namespace {

constexpr std::size_t kMinLengthForPrefix = 12;
constexpr const char* kMask = "***";

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string MaskSecret(std::string_view secret, std::size_t visiblePrefix) {
  if (secret.empty()) {
    return "";
  }
  // At least three times as long as what shows, so most of it stays hidden.
  if (visiblePrefix == 0 || secret.size() < std::max(kMinLengthForPrefix, 3 * visiblePrefix)) {
    return kMask;
  }
  // Cut at a character boundary (visiblePrefix counts bytes of ASCII tokens).
  std::size_t cut = visiblePrefix;
  while (cut > 0 && IsContinuationByte(secret[cut])) {
    --cut;
  }
  return std::string(secret.substr(0, cut)) + kMask;
}
