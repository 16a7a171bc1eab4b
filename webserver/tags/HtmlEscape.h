#pragma once

#include <string>
#include <string_view>

#include "foundation/i18n/HtmlText.h"

// The one HTML escaping of the web server: '"' -> "&quot;", "&" -> "&amp;",
// "<" -> "&lt;", ">" -> "&gt;". The error page escapes its parameters with it
// in one pass; nsp:getResource describes the same replacements as "&" first,
// then "<", ">" and '"'. No replacement text contains a character that a later
// replacement touches, so both orders give the same text and one function
// serves both (HtmlEscape_test.cpp checks that against the sequential form).
inline std::string HtmlEscape(std::string_view text) {
  return HtmlEncodeText(text);
}
