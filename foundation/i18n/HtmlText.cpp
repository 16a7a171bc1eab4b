#include "foundation/i18n/HtmlText.h"

std::string HtmlEncodeText(std::string_view text) {
  std::string encoded;
  encoded.reserve(text.size());
  // One pass gives what replacing "&" first and then the others would.
  for (const char c : text) {
    switch (c) {
      case '&':
        encoded += "&amp;";
        break;
      case '<':
        encoded += "&lt;";
        break;
      case '>':
        encoded += "&gt;";
        break;
      case '"':
        encoded += "&quot;";
        break;
      default:
        encoded += c;
    }
  }
  return encoded;
}
