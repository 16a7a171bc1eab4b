#pragma once

#include <string>
#include <string_view>

#include "foundation/runtime/Exceptions.h"

// Base64 with the standard alphabet and "=" padding, no line breaks: the form
// of encrypted texts, key texts and random tokens.

// A text that is not canonical padded Base64.
class EBase64Error : public Exception {
 public:
  using Exception::Exception;
};

// 4 * ceil(n / 3) characters for n bytes.
std::string Base64Encode(std::string_view bytes);

// Accepts only what Base64Encode produces: a length that is a multiple of 4,
// characters of the alphabet, at most two "=" at the very end, and zero bits
// after the last byte. Anything else raises EBase64Error "Invalid Base64 text".
std::string Base64Decode(std::string_view text);
