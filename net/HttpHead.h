#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The lines of an HTTP response head as libcurl hands them over, one at a
// time, with their line ends.

using THttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct THttpStatusLine {
  std::string m_Line;  // "HTTP/1.1 404 Not Found", without the line end
  int m_Code = 0;
  std::string m_Text;  // "Not Found"; empty when the server sent none
};

// "HTTP/" version SP code [SP text]; anything else is no status line.
std::optional<THttpStatusLine> ParseStatusLine(std::string_view line);

// "Name: value" with blanks around both trimmed; a line without a colon
// (the status line, the blank line that ends the head) is no header.
std::optional<std::pair<std::string, std::string>> ParseHeaderLine(std::string_view line);
