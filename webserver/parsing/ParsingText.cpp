/*
 * Text helpers for the request parsers. The two splitters return views into the caller's text, so
 * that text must outlive the result; ValidUtf8 and PrintableText build new strings.
 */
#include "webserver/parsing/ParsingText.h"

#include <cstdio>

#include "foundation/runtime/Unicode.h"

std::vector<std::string_view> SplitFields(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t at = text.find_first_of(separators);
    // At npos, substr takes the rest, so the last field is always pushed, even an empty one.
    fields.push_back(text.substr(0, at));
    if (at == std::string_view::npos) {
      return fields;
    }
    text.remove_prefix(at + 1);
  }
}

std::vector<std::string_view> SplitOutsideQuotes(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      quoted = !quoted;
    } else if (text[i] == separator && !quoted) {
      fields.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The remainder after the last unquoted separator; an unclosed quote keeps everything after it
  // in this one field.
  fields.push_back(text.substr(start));
  return fields;
}

std::string ValidUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();) {
    char32_t codePoint = 0;
    const size_t length = DecodeUtf8(bytes, pos, codePoint);
    // A length of 0 marks a byte that does not decode; only that byte is replaced, and decoding
    // resumes right after it.
    if (length == 0) {
      AppendUtf8(text, ReplacementCharacter);
      ++pos;
    } else {
      text.append(bytes.substr(pos, length));
      pos += length;
    }
  }
  return text;
}

std::string PrintableText(std::string_view text) {
  std::string printable;
  printable.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      // Five bytes hold \xHH plus the terminator, so byte 0x0A becomes the four characters \x0A.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      printable += escaped;
    } else {
      printable += c;
    }
  }
  return printable;
}
