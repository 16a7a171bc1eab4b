#pragma once

#include <string>
#include <string_view>

// Blanks as templates have them: every byte up to and including the space
// (tabs and line ends included); UTF-8 bytes are never blanks.
inline bool IsTagBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

inline std::string TrimBlanks(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsTagBlank(text[first])) {
    ++first;
  }
  while (last > first && IsTagBlank(text[last - 1])) {
    --last;
  }
  return std::string(text.substr(first, last - first));
}
