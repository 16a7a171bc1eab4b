#pragma once

#include <string>
#include <string_view>

// Text made safe for HTML element content and double-quoted attribute values:
// "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;", '"' -> "&quot;". Single
// quotes are left as they are, so never put the result in a single-quoted
// attribute.
std::string HtmlEncodeText(std::string_view text);
