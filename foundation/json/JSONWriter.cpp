#include "foundation/json/JSONWriter.h"

#include <array>
#include <charconv>
#include <cmath>

#include "foundation/json/JSON.h"
#include "foundation/json/JSONText.h"

namespace {

constexpr const char* LineBreak = "\r\n";
constexpr int IndentWidth = 2;
// Pretty printing keeps containers of up to this many flat entries on one line.
constexpr int SmallContainerEntries = 2;

// What each byte becomes inside a string: 0 itself, 'u' a \u00XX escape, 'U' the
// start of a UTF-8 sequence, otherwise the letter after a backslash.
constexpr std::array<char, 256> EscapeTable = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = c < 0x20 || c == 0x7F ? 'u' : c >= 0x80 ? 'U' : 0;
  }
  table['"'] = '"';
  table['\\'] = '\\';
  table['/'] = '/';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  return table;
}();

void AppendUnitEscape(std::string& out, unsigned unit) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  const char escape[] = {
      '\\',           'u', Hex[(unit >> 12) & 0xF], Hex[(unit >> 8) & 0xF], Hex[(unit >> 4) & 0xF],
      Hex[unit & 0xF]};
  out.append(escape, sizeof escape);
}

void AppendCodePointEscape(std::string& out, char32_t codePoint) {
  if (codePoint < 0x10000) {
    AppendUnitEscape(out, codePoint);
    return;
  }
  codePoint -= 0x10000;
  AppendUnitEscape(out, 0xD800 + (codePoint >> 10));
  AppendUnitEscape(out, 0xDC00 + (codePoint & 0x3FF));
}

// A number, or a date-time: a string of a tab escape and the number, which
// never needs escaping. NaN and the infinities have no JSON number and are
// written as null rather than as a text no reader accepts.
void AppendFloat(std::string& out, double value, bool asDateTime) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (asDateTime) {
    out += "\"\\t";
  }
  AppendGeneralFloat(out, value);
  if (asDateTime) {
    out += '"';
  }
}

}  // namespace

void TJSONWriter::AppendEscaped(std::string& out, std::string_view text) {
  out += '"';
  std::size_t copied = 0;  // text before this has been written
  std::size_t pos = 0;
  // "\t" at the start would read back as a date-time.
  if (text.starts_with('\t')) {
    AppendUnitEscape(out, '\t');
    copied = pos = 1;
  }
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    const char action = EscapeTable[byte];
    if (action == 0) {
      ++pos;
      continue;
    }
    out.append(text.data() + copied, pos - copied);
    if (action == 'U') {
      char32_t codePoint = ReplacementCharacter;
      std::size_t length = DecodeUtf8(text, pos, codePoint);
      AppendCodePointEscape(out, length != 0 ? codePoint : ReplacementCharacter);
      pos += length != 0 ? length : 1;
    } else if (action == 'u') {
      AppendUnitEscape(out, byte);
      ++pos;
    } else {
      out += '\\';
      out += action;
      ++pos;
    }
    copied = pos;
  }
  out.append(text.data() + copied, pos - copied);
  out += '"';
}

bool TJSONWriter::IsSmallContainer(const TJSONObject& value) {
  if (value.Count() > SmallContainerEntries) {
    return false;
  }
  bool flat = true;
  value.ForEachEntry(
      [&](const std::string*, const TJSONObject& entry) { flat = flat && entry.Count() == 0; });
  return flat;
}

void TJSONWriter::SerializeNumber(std::string& out, const TJSONObject& value) {
  if (value.IsFloatNumber()) {
    AppendFloat(out, value.m_FloatValue, false);
    return;
  }
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.m_NumberValue);
  out.append(buffer, end);
}

void TJSONWriter::SerializeValue(std::string& out, const TJSONObject& value, bool prettyPrint,
                                 int level) {
  switch (value.m_Type) {
    case TJSONType::jtNull:
      out += "null";
      break;
    case TJSONType::jtBoolean:
      out += value.m_BooleanValue ? "true" : "false";
      break;
    case TJSONType::jtNumber:
      SerializeNumber(out, value);
      break;
    case TJSONType::jtString:
      AppendEscaped(out, value.m_StringValue);
      break;
    case TJSONType::jtDateTime:
      AppendFloat(out, value.m_DateTime, true);
      break;
    case TJSONType::jtArray:
    case TJSONType::jtObject:
      SerializeContainer(out, value, prettyPrint, level);
      break;
  }
}

void TJSONWriter::SerializeContainer(std::string& out, const TJSONObject& value, bool prettyPrint,
                                     int level) {
  // A small container is written compact even when pretty printing, but an
  // object keeps the spaced key separator.
  const bool expanded = prettyPrint && !IsSmallContainer(value);
  const char* keySeparator = prettyPrint ? " : " : ":";
  const char* entrySeparator = expanded ? ", " : ",";
  bool first = true;
  auto writeEntry = [&](const std::string* key, const TJSONObject& entry) {
    if (!first) {
      out += entrySeparator;
    }
    first = false;
    if (expanded) {
      out += LineBreak;
      out.append(static_cast<std::size_t>(level + 1) * IndentWidth, ' ');
    }
    if (key != nullptr) {
      AppendEscaped(out, *key);
      out += keySeparator;
    }
    SerializeValue(out, entry, expanded, level + 1);
  };

  out += value.IsArray() ? '[' : '{';
  value.ForEachEntry(writeEntry);
  if (expanded) {
    out += LineBreak;
    out.append(static_cast<std::size_t>(level) * IndentWidth, ' ');
  }
  out += value.IsArray() ? ']' : '}';
}
