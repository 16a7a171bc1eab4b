#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// ASCII text rules used all over the system: names compared without case
// (logger names, map keys, JSON member names, properties keys), and trimming.

// Inline: names are compared for every attribute of every rendered tag.
inline char ToLowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && ToLowerAscii(a[i]) != ToLowerAscii(b[i])) {
      return false;
    }
  }
  return true;
}

std::string LowerCase(std::string_view text);
std::string UpperCase(std::string_view text);
bool StartsWithText(std::string_view text, std::string_view prefix);

// The text without leading and trailing blanks and control characters (every
// byte up to and including the space); bytes of UTF-8 sequences stay.
std::string_view Trim(std::string_view text);

struct TCaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

struct TCaseInsensitiveHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const;
};

struct TCaseInsensitiveEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return SameText(a, b); }
};
