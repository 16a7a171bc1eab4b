/*
 * Parses single response-head lines, as libcurl delivers them, into a status line or a name-value
 * header. Each parser returns nullopt for lines of the other kind.
 */
#include "net/HttpHead.h"

#include <charconv>

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

// A line of blanks only gives an empty view; otherwise blanks are cut from both ends, so " 42
// \r\n" gives "42".
std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::optional<THttpStatusLine> ParseStatusLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
    line.remove_suffix(1);
  }
  // The first space ends the version, and the code follows it.
  const size_t codeStart = line.find(' ');
  if (!line.starts_with("HTTP/") || codeStart == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view rest = line.substr(codeStart + 1);
  THttpStatusLine status;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), status.m_Code);
  const size_t digits = static_cast<size_t>(end - rest.data());
  // Needs exactly three digits followed by a space or the end. "HTTP/1.1 200 \r\n" leaves rest
  // "200 " and empty text; "HTTP/1.1 2000 OK" has four digits and fails.
  if (error != std::errc() || digits != 3 || (digits < rest.size() && rest[digits] != ' ')) {
    return std::nullopt;
  }
  status.m_Line = line;
  status.m_Text = digits < rest.size() ? rest.substr(digits + 1) : std::string_view();
  return status;
}

std::optional<std::pair<std::string, std::string>> ParseHeaderLine(std::string_view line) {
  // Splits at the first colon, so colons in the value, as in a Location URL, stay in it.
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || line.starts_with("HTTP/")) {
    return std::nullopt;
  }
  return std::pair(std::string(Trim(line.substr(0, colon))),
                   std::string(Trim(line.substr(colon + 1))));
}
