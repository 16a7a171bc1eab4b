#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/runtime/TextCase.h"

// Small text helpers of the web server (Trim comes from foundation/runtime).

// Upper-case hexadecimal with at least two digits ("0A", "1F3").
std::string HexText(uint64_t value);

// The extension of the last path segment, lower-cased: the text after its
// last "."; "" when the segment has no ".".
std::string PathExtension(std::string_view path);
