#include "foundation/json/JSON.h"

#include <array>

#include "foundation/json/JSONText.h"

namespace {

// Longer member names are dropped together with their value.
constexpr std::size_t MaxKeyLength = 512;

// How each byte is handled inside a string: 0 copied as it is, 1 ends the
// plain run (quote or backslash), 2 starts a UTF-8 sequence to check.
constexpr std::array<unsigned char, 256> StringBytes = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0x80; c < 256; ++c) {
    table[c] = 2;
  }
  table['"'] = 1;
  table['\\'] = 1;
  return table;
}();

bool IsBlank(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

// The code unit of four hexadecimal digits, or -1.
int HexUnit(std::string_view digits) {
  int unit = 0;
  for (char c : digits) {
    int digit = HexDigit(c);
    if (digit < 0) {
      return -1;
    }
    unit = unit * 16 + digit;
  }
  return unit;
}

bool IsHighSurrogate(int unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(int unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// One pass over one text. Syntax errors return none and leave m_Pos where
// parsing stopped; conversion errors raise.
class TReader {
 public:
  explicit TReader(std::string_view text) : m_Text(text) {}

  TJSONObjectPtr ParseValue(int depth);
  std::size_t Position() const { return m_Pos; }
  bool TooDeep() const { return m_TooDeep; }

 private:
  bool AtEnd() const { return m_Pos >= m_Text.size(); }
  char Current() const { return m_Text[m_Pos]; }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(Current())) {
      ++m_Pos;
    }
  }
  bool EnterContainer(int depth);
  TJSONObjectPtr ParseArray(int depth);
  TJSONObjectPtr ParseObject(int depth);
  TJSONObjectPtr ParseStringValue();
  TJSONObjectPtr ParseNumber(int depth);
  TJSONObjectPtr ParseLiteral(std::string_view literal, TJSONObjectPtr value);
  bool ReadString(std::string& out);
  bool ReadEscape(std::string& out);
  bool ReadUnicodeEscape(std::string& out);

  std::string_view m_Text;
  std::size_t m_Pos = 0;
  bool m_TooDeep = false;
};

TJSONObjectPtr TReader::ParseValue(int depth) {
  SkipBlanks();
  if (AtEnd()) {
    return nullptr;
  }
  switch (Current()) {
    case '{':
      return ParseObject(depth);
    case '[':
      return ParseArray(depth);
    case '"':
      return ParseStringValue();
    case 't':
      return ParseLiteral("true", TJSONObject::Create(true));
    case 'f':
      return ParseLiteral("false", TJSONObject::Create(false));
    case 'n':
      return ParseLiteral("null", TJSONObject::CreateNull());
    default:
      if (Current() == '-' || (Current() >= '0' && Current() <= '9')) {
        return ParseNumber(depth);
      }
      return nullptr;
  }
}

bool TReader::EnterContainer(int depth) {
  if (depth >= TJSONParser::MaxDepth) {
    m_TooDeep = true;
    return false;
  }
  ++m_Pos;
  return true;
}

TJSONObjectPtr TReader::ParseArray(int depth) {
  if (!EnterContainer(depth)) {
    return nullptr;
  }
  TJSONObjectPtr array = TJSONObject::CreateArray();
  for (;;) {
    SkipBlanks();
    if (AtEnd()) {
      return nullptr;
    }
    if (Current() == ']') {
      ++m_Pos;
      return array;
    }
    if (Current() == ',') {  // commas are optional and may repeat
      ++m_Pos;
      continue;
    }
    TJSONObjectPtr item = ParseValue(depth + 1);
    if (!item) {
      return nullptr;
    }
    array->AddArrayItem(std::move(item));
  }
}

TJSONObjectPtr TReader::ParseObject(int depth) {
  if (!EnterContainer(depth)) {
    return nullptr;
  }
  TJSONObjectPtr object = TJSONObject::CreateObject();
  for (;;) {
    SkipBlanks();
    if (AtEnd()) {
      return nullptr;
    }
    if (Current() == '}') {
      ++m_Pos;
      return object;
    }
    if (Current() == ',') {
      ++m_Pos;
      continue;
    }
    std::string key;
    if (Current() != '"' || !ReadString(key)) {
      return nullptr;
    }
    SkipBlanks();
    if (AtEnd() || Current() != ':') {
      return nullptr;
    }
    ++m_Pos;
    TJSONObjectPtr value = ParseValue(depth + 1);
    if (!value) {
      return nullptr;
    }
    // Bytes never undercount UTF-16 units, so most keys skip the count.
    if (key.size() <= MaxKeyLength || Utf16Length(key) <= MaxKeyLength) {
      object->SetValue(std::move(key), std::move(value));
    }
  }
}

TJSONObjectPtr TReader::ParseStringValue() {
  // A leading tab, written as the \t escape (or as a bare tab), marks the
  // date-time form. The writer spells a text's own leading tab \u0009.
  const std::string_view opening = m_Text.substr(m_Pos + 1, 2);
  const bool dateTime = opening.starts_with("\\t") || opening.starts_with('\t');
  std::string text;
  if (!ReadString(text)) {
    return nullptr;
  }
  if (dateTime) {
    return TJSONObject::CreateDateTime(TextToFloat(std::string_view(text).substr(1)));
  }
  return TJSONObject::Create(std::move(text));
}

TJSONObjectPtr TReader::ParseNumber(int depth) {
  const std::size_t start = m_Pos;
  while (!AtEnd() && IsNumberCharacter(Current())) {
    ++m_Pos;
  }
  if (AtEnd() && depth > 0) {
    return nullptr;  // the text ends inside a container: judge the cut, not the number
  }
  std::string_view run = m_Text.substr(start, m_Pos - start);
  if (run.find_first_of(".eE") == std::string_view::npos) {
    return TJSONObject::Create(TextToInt64(run));
  }
  return TJSONObject::CreateFloat(TextToFloat(run));
}

TJSONObjectPtr TReader::ParseLiteral(std::string_view literal, TJSONObjectPtr value) {
  if (m_Text.substr(m_Pos, literal.size()) != literal) {
    return nullptr;
  }
  m_Pos += literal.size();
  return value;
}

// At the opening quote. Well-formed UTF-8 is kept as it is; each byte of an
// ill-formed sequence becomes U+FFFD, as the writer would write it.
bool TReader::ReadString(std::string& out) {
  ++m_Pos;
  std::size_t start = m_Pos;
  for (;;) {
    while (!AtEnd()) {
      const unsigned char kind = StringBytes[static_cast<unsigned char>(Current())];
      if (kind == 0) {
        ++m_Pos;
        continue;
      }
      char32_t codePoint = 0;
      std::size_t length = kind == 2 ? DecodeUtf8(m_Text, m_Pos, codePoint) : 0;
      if (length == 0) {
        break;
      }
      m_Pos += length;
    }
    out.append(m_Text.data() + start, m_Pos - start);
    if (AtEnd()) {
      return false;
    }
    if (Current() == '"') {
      ++m_Pos;
      return true;
    }
    if (Current() == '\\') {
      if (!ReadEscape(out)) {
        return false;
      }
    } else {
      AppendUtf8(out, ReplacementCharacter);
      ++m_Pos;
    }
    start = m_Pos;
  }
}

// At a backslash inside a string.
bool TReader::ReadEscape(std::string& out) {
  if (m_Pos + 1 >= m_Text.size()) {
    return false;
  }
  const char letter = m_Text[m_Pos + 1];
  m_Pos += 2;
  switch (letter) {
    case '"':
    case '\\':
    case '/':
      out += letter;
      break;
    case 'b':
      out += '\b';
      break;
    case 'f':
      out += '\f';
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    case 'u':
      return ReadUnicodeEscape(out);
    default:
      break;  // an unknown escape drops both characters
  }
  return true;
}

// After "\u". A surrogate pair becomes one code point; a surrogate without
// its partner becomes U+FFFD, keeping every string well-formed UTF-8.
bool TReader::ReadUnicodeEscape(std::string& out) {
  if (m_Text.size() - m_Pos < 4) {
    return false;  // the text ends inside the escape
  }
  std::string_view digits = m_Text.substr(m_Pos, 4);
  const int unit = HexUnit(digits);
  if (unit < 0) {
    throw EConvertError("'\\u" + std::string(digits) + "' is not a valid unicode escape");
  }
  m_Pos += 4;
  char32_t codePoint = static_cast<char32_t>(unit);
  if (IsHighSurrogate(unit)) {
    std::string_view next = m_Text.substr(m_Pos, 6);
    const int low = next.size() == 6 && next.starts_with("\\u") ? HexUnit(next.substr(2)) : -1;
    if (IsLowSurrogate(low)) {
      codePoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      m_Pos += 6;
    } else {
      codePoint = ReplacementCharacter;
    }
  } else if (IsLowSurrogate(unit)) {
    codePoint = ReplacementCharacter;
  }
  AppendUtf8(out, codePoint);
  return true;
}

}  // namespace

TJSONObjectPtr TJSONParser::Parse(std::string_view text) {
  m_LastDecode.assign(text);
  TReader reader(text);
  try {
    TJSONObjectPtr result = reader.ParseValue(0);
    m_NestingTooDeep = reader.TooDeep();
    m_LastErrorIndex = result ? -1 : static_cast<int64_t>(reader.Position()) + 1;
    return result;
  } catch (const EConvertError&) {
    m_NestingTooDeep = false;
    m_LastErrorIndex = static_cast<int64_t>(reader.Position()) + 1;
    throw;
  }
}
