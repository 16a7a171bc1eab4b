#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/runtime/TextCase.h"

// Small text helpers shared by the parsers of this directory (Trim comes from
// foundation/runtime).

// Splits at every character of separators; empty fields count, also a
// trailing one ("a;" gives "a" and ""). An empty text gives one empty field.
std::vector<std::string_view> SplitFields(std::string_view text, std::string_view separators);

// Splits at separator outside double quotes, so that a quoted value may hold
// the separator (filename="a;b.txt").
std::vector<std::string_view> SplitOutsideQuotes(std::string_view text, char separator);

// The text with each byte of an ill-formed UTF-8 sequence replaced by U+FFFD,
// so that values taken from a request are always valid UTF-8.
std::string ValidUtf8(std::string_view bytes);

// Control characters written as \xHH, so that a text taken from a request
// cannot break a log line.
std::string PrintableText(std::string_view text);
