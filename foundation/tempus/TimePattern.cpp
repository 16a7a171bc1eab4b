#include "foundation/tempus/TimePattern.h"

namespace {

constexpr std::string_view kFieldLetters = "Mdhmsy";
// A literal run also ends before a quote, so that quoted text keeps its
// letters wherever it stands ("d 'de' MMMM" gives "7 de March").
constexpr std::string_view kLiteralStops = "AMdhmsy'";
constexpr std::string_view kAmPm = "AMPM";

size_t TokenLength(std::string_view rest) {
  const char first = rest[0];
  if (first == '\'') {
    const size_t close = rest.find('\'', 1);
    return close == std::string_view::npos ? rest.size() : close + 1;
  }
  if (first == 'A') {
    return rest.starts_with(kAmPm) ? kAmPm.size() : 1;
  }
  if (kFieldLetters.find(first) != std::string_view::npos) {
    const size_t end = rest.find_first_not_of(first);
    return end == std::string_view::npos ? rest.size() : end;
  }
  const size_t end = rest.find_first_of(kLiteralStops, 1);
  return end == std::string_view::npos ? rest.size() : end;
}

}  // namespace

std::vector<std::string_view> TokenizeTimePattern(std::string_view pattern) {
  std::vector<std::string_view> tokens;
  while (!pattern.empty()) {
    const size_t length = TokenLength(pattern);
    tokens.push_back(pattern.substr(0, length));
    pattern.remove_prefix(length);
  }
  return tokens;
}
