/*
 * Formats numbers as upper-case hex and finds the extension of a path's last segment.
 */
#include "webserver/WebText.h"

#include "foundation/runtime/TextCase.h"

std::string HexText(uint64_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // The do-while emits at least one digit, so 0 gives "00" and 10 gives "0A".
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (text.size() < 2) {
    text.insert(text.begin(), '0');
  }
  return text;
}

std::string PathExtension(std::string_view path) {
  // Without a '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is the segment.
  std::string_view segment = path.substr(path.rfind('/') + 1);
  size_t dot = segment.rfind('.');
  return dot == std::string_view::npos ? std::string() : LowerCase(segment.substr(dot + 1));
}
