#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Number and UTF-8 helpers shared by the JSON reader and writer. Every
// conversion here ignores the process locale: "." is always the separator.

// The general form with up to 15 significant digits: fixed notation while the
// decimal exponent lies in -5 .. 14, else "d.dddE[-]x" ("1.5E-5", "1E15").
// Non-finite values have no JSON number form; callers check std::isfinite.
void AppendGeneralFloat(std::string& out, double value);

// Strict decimal readers; anything else raises EConvertError with the
// run-time library's texts ("'1-2' is not a valid integer value").
int64_t TextToInt64(std::string_view text);
// Digits, "-", "+", ".", "e", "E" only (no "inf", "nan" or hexadecimal). A value
// too small for a double reads as zero; one too large raises.
double TextToFloat(std::string_view text);

constexpr char32_t ReplacementCharacter = 0xFFFD;

// Decodes one well-formed UTF-8 sequence at text[pos] (overlong forms,
// surrogates and values beyond U+10FFFF are not well-formed). Returns its
// length and sets codePoint, or 0 when the bytes there are not well-formed.
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& codePoint);
void AppendUtf8(std::string& out, char32_t codePoint);
// Length in UTF-16 code units; each byte of an ill-formed sequence counts one.
std::size_t Utf16Length(std::string_view text);
// The first maxCharacters code points of text (bytes that do not continue a
// sequence start a new character).
std::string_view FirstCharacters(std::string_view text, std::size_t maxCharacters);
