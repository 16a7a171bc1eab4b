#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/runtime/Unicode.h"

// Number and text helpers shared by the JSON reader and writer. Every
// conversion here ignores the process locale: "." is always the separator.

// The general form with up to 15 significant digits: fixed notation while the
// decimal exponent lies in -4 .. 14, else "d.dddE[-]x" ("1.5E-5", "1E15").
// Non-finite values have no JSON number form; callers check std::isfinite.
void AppendGeneralFloat(std::string& out, double value);

// Strict decimal readers; anything else raises EConvertError with the
// run-time library's texts ("'1-2' is not a valid integer value").
int64_t TextToInt64(std::string_view text);
// Digits, "-", "+", ".", "e", "E" only (no "inf", "nan" or hexadecimal). A value
// too small for a double reads as zero; one too large raises.
double TextToFloat(std::string_view text);

// The characters a number may be made of; the strict readers judge the run.
inline bool IsNumberCharacter(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The first maxCharacters code points of text (bytes that do not continue a
// sequence start a new character).
std::string_view FirstCharacters(std::string_view text, std::size_t maxCharacters);
