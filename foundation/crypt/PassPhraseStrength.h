#pragma once

#include <cstddef>
#include <string_view>

// Whether a pass phrase that people type and share is worth protecting a
// key with: long enough, and not one of the phrases everybody tries first.
enum class TPassPhraseStrength { psStrong, psTooShort, psCommon };

inline constexpr size_t kMinPassPhraseCharacters = 12;

// Characters, not bytes, count towards the length (UTF-8). A phrase is
// common when it matches the built-in list without regard to case and
// blanks.
TPassPhraseStrength JudgePassPhrase(std::string_view passPhrase);
