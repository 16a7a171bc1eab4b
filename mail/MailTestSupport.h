#pragma once

#include <string>
#include <string_view>

// Decoders of what the mail library encodes, so that tests check round
// trips instead of copies of the encoder's output.

// The text of a header value made of RFC 2047 UTF-8 "B" encoded-words
// (folded with CRLF + blank); text outside encoded-words is kept.
std::string DecodeEncodedWords(std::string_view value);
// A quoted-printable body back to its bytes; soft breaks vanish.
std::string DecodeQuotedPrintable(std::string_view text);
// The value of the first header "name" of a message text (unfolded).
std::string HeaderOf(const std::string& message, const std::string& name);
// The part after the blank line that ends the headers.
std::string BodyOf(const std::string& message);
