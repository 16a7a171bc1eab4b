/*
 * ASCII-only case mapping, case-free ordering and hashing, prefix tests and blank trimming. Bytes
 * outside A-Z and a-z pass through the case functions unchanged.
 */
#include "foundation/runtime/TextCase.h"

#include <algorithm>

namespace {

char ToUpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string LowerCase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), ToLowerAscii);
  return result;
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), ToUpperAscii);
  return result;
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool TCaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return ToLowerAscii(x) < ToLowerAscii(y);
  });
}

// Hashes the lowercased bytes, so any two keys SameText calls equal get the same hash, as
// unordered containers using TCaseInsensitiveEqual need.
std::size_t TCaseInsensitiveHash::operator()(std::string_view text) const {
  std::size_t hash = 14695981039346656037ull;  // FNV-1a
  for (char c : text) {
    hash = (hash ^ static_cast<unsigned char>(ToLowerAscii(c))) * 1099511628211ull;
  }
  return hash;
}

std::string_view Trim(std::string_view text) {
  // The unsigned cast keeps bytes 0x80 and above out of the blank set; as signed char they would
  // be negative and compare below the space.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  size_t first = 0;
  size_t last = text.size();
  while (first < last && blank(text[first])) {
    ++first;
  }
  while (last > first && blank(text[last - 1])) {
    --last;
  }
  // Returns a view into text, so the caller's string must outlive the result; all-blank input
  // gives an empty view.
  return text.substr(first, last - first);
}
