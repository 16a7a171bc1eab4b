/*
 * Decodes the mail text that MimeText produces so tests can compare plain values. HeaderOf cuts a
 * header out of the header block with its folding kept, DecodeEncodedWords turns that value back
 * into text, and DecodeQuotedPrintable turns the body from BodyOf back into bytes.
 */
#include "mail/MailTestSupport.h"

#include "foundation/crypt/Base64.h"

std::string DecodeEncodedWords(std::string_view value) {
  std::string text;
  size_t pos = 0;
  while (pos < value.size()) {
    // The 10 used below is the length of this prefix, skipped to reach the base64 text.
    const size_t start = value.find("=?UTF-8?B?", pos);
    if (start == std::string_view::npos) {
      text.append(value.substr(pos));
      break;
    }
    // Folding whitespace between two encoded-words is not part of the text.
    std::string_view between = value.substr(pos, start - pos);
    if (between.find_first_not_of("\r\n ") != std::string_view::npos) {
      text.append(between);
    }
    const size_t end = value.find("?=", start + 10);
    text += Base64Decode(value.substr(start + 10, end - start - 10));
    pos = end + 2;
  }
  return text;
}

std::string DecodeQuotedPrintable(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      bytes += text[i];
    } else if (text.substr(i + 1, 2) == "\r\n") {
      i += 2;
    } else {
      bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    }
  }
  return bytes;
}

std::string HeaderOf(const std::string& message, const std::string& name) {
  // The cut keeps the CRLF of the last header line, so every header line ends with CRLF.
  const std::string headers = message.substr(0, message.find("\r\n\r\n") + 2);
  // Matching only at the start or after a CRLF keeps the name from matching the tail of a longer
  // header name.
  const size_t start = headers.starts_with(name + ": ") ? 0 : headers.find("\r\n" + name + ": ");
  if (start == std::string::npos) {
    return "";
  }
  const size_t valueStart = headers.find(": ", start) + 2;
  std::string value;
  size_t pos = valueStart;
  for (;;) {
    const size_t end = headers.find("\r\n", pos);
    value += headers.substr(pos, end - pos);
    // A next line starting with a space continues the value; its CRLF is kept so
    // DecodeEncodedWords can drop it together with the space.
    if (end + 2 >= headers.size() || headers[end + 2] != ' ') {
      break;
    }
    value += "\r\n";
    pos = end + 2;
  }
  return value;
}

std::string BodyOf(const std::string& message) {
  const size_t end = message.find("\r\n\r\n");
  return end == std::string::npos ? "" : message.substr(end + 4);
}
