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
// without case (ASCII letters), with SameText of foundation/runtime or in
// this order: shorter names first, so most comparisons decide on the length
// alone (the order is never shown: rows have no listing of names).
struct TNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) {
      return a.size() < b.size();
    }
    for (size_t i = 0; i < a.size(); ++i) {
      if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) {
        return ToLowerAscii(a[i]) < ToLowerAscii(b[i]);
      }
    }
    return false;
  }
};
