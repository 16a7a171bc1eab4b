#include "switch/FoldCase.h"

#include <cstddef>

#include "foundation/runtime/Unicode.h"

namespace {

// Upper-case letters from first to last become letter + delta. In an
// alternating range only every second code point, starting at first, is an
// upper-case letter (its lower-case form follows it).
struct TCaseRange {
  char32_t First;
  char32_t Last;
  int Delta;
  bool Alternating;
};

constexpr TCaseRange kCaseRanges[] = {
    {0x41, 0x5A, 32, false},      // A-Z
    {0xC0, 0xD6, 32, false},      // À-Ö
    {0xD8, 0xDE, 32, false},      // Ø-Þ
    {0x100, 0x12F, 1, true},      // Ā-į
    {0x132, 0x137, 1, true},      // Ĳ-ķ
    {0x139, 0x148, 1, true},      // Ĺ-ň
    {0x14A, 0x177, 1, true},      // Ŋ-ŷ
    {0x178, 0x178, -121, false},  // Ÿ to ÿ
    {0x179, 0x17E, 1, true},      // Ź-ž
    {0x386, 0x386, 38, false},    // Ά
    {0x388, 0x38A, 37, false},    // Έ-Ί
    {0x38C, 0x38C, 64, false},    // Ό
    {0x38E, 0x38F, 63, false},    // Ύ-Ώ
    {0x391, 0x3A1, 32, false},    // Α-Ρ
    {0x3A3, 0x3AB, 32, false},    // Σ-Ϋ
    {0x3C2, 0x3C2, 1, false},     // final sigma to σ
    {0x400, 0x40F, 80, false},    // Ѐ-Џ
    {0x410, 0x42F, 32, false},    // А-Я
};

char32_t FoldCodePoint(char32_t c) {
  for (const TCaseRange& range : kCaseRanges) {
    if (c >= range.First && c <= range.Last && (!range.Alternating || (c - range.First) % 2 == 0)) {
      return static_cast<char32_t>(static_cast<int>(c) + range.Delta);
    }
  }
  return c;
}

}  // namespace

std::string FoldCase(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(text, pos, c);
    if (length == 0) {
      folded += text[pos++];
      continue;
    }
    AppendUtf8(folded, FoldCodePoint(c));
    pos += length;
  }
  return folded;
}
