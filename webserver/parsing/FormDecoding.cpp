/*
 * Percent-decodes URL text and application/x-www-form-urlencoded bodies, and percent-encodes
 * paths. One private Decode loop serves every decoder. URLDecode passes plusIsSpace false and form
 * parsing passes true, while the strict flag chooses between copying an invalid escape and
 * failing. ParseForm splits the body at "&" and each piece at its first "=" before decoding, so an
 * encoded "&" or "=" never splits anything.
 */
#include "webserver/parsing/FormDecoding.h"

#include "foundation/runtime/TextCase.h"
#include "webserver/parsing/ParsingText.h"

namespace {

// Gives the value of one hexadecimal digit in either case, 0 to 15, or -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Appends the decoded text to out. An invalid escape is copied as it is, or,
// when strict, ends the decoding with false.
bool Decode(std::string_view text, bool plusIsSpace, bool strict, std::string& out) {
  out.reserve(out.size() + text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plusIsSpace) {
      out += ' ';
      continue;
    }
    if (c != '%') {
      out += c;
      continue;
    }
    // Both digits are bounds-checked, so a "%" in the last or next-to-last place reads as -1 and
    // counts as invalid. Example: for "%%41" the lenient path copies the first "%" because its
    // next character is not hex, then decodes "%41" to "A".
    const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      if (strict) {
        return false;
      }
      out += c;
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    // Skips the two digits just consumed, so decoded output is never scanned again: "%2525" gives
    // "%25", not "%".
    i += 2;
  }
  return true;
}

std::optional<TFormParameters> ParseForm(std::string_view body, bool strict) {
  TFormParameters parameters;
  for (const std::string_view piece : SplitFields(body, "&")) {
    if (piece.empty()) {
      continue;
    }
    const size_t equals = piece.find('=');
    TFormParameter parameter;
    // With no "=", substr(0, npos) is the whole piece, so the piece becomes the name and Value
    // stays empty.
    if (!Decode(piece.substr(0, equals), true, strict, parameter.Name)) {
      return std::nullopt;
    }
    if (equals != std::string_view::npos &&
        !Decode(piece.substr(equals + 1), true, strict, parameter.Value)) {
      return std::nullopt;
    }
    parameters.push_back(std::move(parameter));
  }
  return parameters;
}

}  // namespace

std::string URLDecode(std::string_view text) {
  std::string decoded;
  Decode(text, false, false, decoded);
  return decoded;
}

std::optional<std::string> URLDecodeChecked(std::string_view text) {
  std::string decoded;
  if (!Decode(text, false, true, decoded)) {
    return std::nullopt;
  }
  return decoded;
}

std::string URLEncodePath(std::string_view path) {
  static constexpr std::string_view kKept = "/-._~!$&'()*+,;=:@";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(path.size());
  for (const char c : path) {
    // Taken as unsigned so that bytes above 0x7F index 8 to 15 in kDigits; 0xC3 gives "%C3".
    const auto byte = static_cast<unsigned char>(c);
    const bool alphanumeric =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // "%" itself is not kept, so a literal percent becomes "%25" and URLDecode of the result gives
    // the path back.
    if (alphanumeric || kKept.find(c) != std::string_view::npos) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kDigits[byte >> 4];
      encoded += kDigits[byte & 0xF];
    }
  }
  return encoded;
}

TFormParameters ParseFormUrlEncoded(std::string_view body) {
  // The lenient parse never returns nullopt, so the dereference always has a value.
  return *ParseForm(body, false);
}

std::optional<TFormParameters> ParseFormUrlEncodedChecked(std::string_view body) {
  return ParseForm(body, true);
}

const TFormParameter* FindFormParameter(const TFormParameters& parameters, std::string_view name) {
  for (const TFormParameter& parameter : parameters) {
    if (SameText(parameter.Name, name)) {
      return &parameter;
    }
  }
  return nullptr;
}

bool FormBoolean(std::optional<std::string_view> value) {
  return value && LowerCase(Trim(*value)) != "false";
}
