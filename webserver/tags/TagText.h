#pragma once

#include <string>
#include <string_view>

#include "foundation/runtime/TextCase.h"

// Blanks as templates have them: every byte up to and including the space
// (tabs and line ends included); UTF-8 bytes are never blanks.
inline bool IsTagBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

// Trimming uses the same blanks: Trim of foundation/runtime.

// The names that tags look up (attributes, row values, sub-lists) compare
// without case (ASCII letters), as with TCaseInsensitiveLess. This order puts
// shorter names first, so most comparisons decide on the length alone; it is
// never shown (attributes come back in the order they were set).
struct TNameLess {
  using is_transparent = void;
  static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
  bool operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) {
      return a.size() < b.size();
    }
    for (size_t i = 0; i < a.size(); ++i) {
      if (Lower(a[i]) != Lower(b[i])) {
        return Lower(a[i]) < Lower(b[i]);
      }
    }
    return false;
  }
};
