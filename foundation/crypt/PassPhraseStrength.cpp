#include "foundation/crypt/PassPhraseStrength.h"

#include <algorithm>
#include <string>

#include "foundation/runtime/TextCase.h"

namespace {

// Written lower case without blanks; only phrases that are long enough
// need to be here. Password lists and the examples of well-known advice.
constexpr std::string_view kCommonPassPhrases[] = {
    "000000000000",      "111111111111",
    "123123123123",      "123456789012",
    "1234567890123",     "12345678901234",
    "1q2w3e4r5t6y",      "1qaz2wsx3edc",
    "abc123abc123",      "abcdefghijkl",
    "administrator",     "baseball1234",
    "changeme1234",      "correcthorsebatterystaple",
    "football1234",      "hunter2hunter2",
    "iloveyou1234",      "letmein12345",
    "letmeinletmein",    "mypassphrase",
    "networkpassphrase", "nodrixnodrix",
    "passphrase12",      "passphrase123",
    "password1234",      "password12345",
    "password123456",    "passwordpassword",
    "qazwsxedcrfv",      "qwerty123456",
    "qwertyqwerty",      "qwertyuiop123",
    "qwertyuiopasdf",    "secretsecret",
    "sharedsecret",      "welcome12345",
};

size_t CountCharacters(std::string_view text) {
  // Every byte but the continuation bytes of UTF-8 starts a character.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

TPassPhraseStrength JudgePassPhrase(std::string_view passPhrase) {
  if (CountCharacters(passPhrase) < kMinPassPhraseCharacters) {
    return TPassPhraseStrength::psTooShort;
  }
  std::string folded = LowerCase(passPhrase);
  std::erase_if(folded, [](char c) { return c == ' ' || c == '\t'; });
  const bool common = std::find(std::begin(kCommonPassPhrases), std::end(kCommonPassPhrases),
                                folded) != std::end(kCommonPassPhrases);
  return common ? TPassPhraseStrength::psCommon : TPassPhraseStrength::psStrong;
}
