#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 is the system's text form; UTF-16 units are what JSON escapes, the
// text hash and the wide strings of binary streams count.

constexpr char32_t ReplacementCharacter = 0xFFFD;

// Decodes one well-formed UTF-8 sequence at text[pos] (overlong forms,
// surrogates and values beyond U+10FFFF are not well-formed). Returns its
// length and sets codePoint, or 0 when the bytes there are not well-formed.
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& codePoint);
// Every byte belongs to a well-formed sequence.
bool IsWellFormedUtf8(std::string_view text);
void AppendUtf8(std::string& out, char32_t codePoint);
// Length in UTF-16 code units; each byte of an ill-formed sequence counts one.
std::size_t Utf16Length(std::string_view text);
// Each byte of an ill-formed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// A surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
