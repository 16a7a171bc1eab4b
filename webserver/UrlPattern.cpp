/*
 * Matches URLs against case-sensitive wildcard patterns and regular expressions. A pattern list
 * asks each of its patterns in turn and stops at the first one that matches.
 */
#include "webserver/UrlPattern.h"

bool WildcardMatch(std::string_view text, std::string_view pattern) {
  // Iterative match with one backtracking point: the last "*" seen.
  size_t t = 0;
  size_t p = 0;
  // npos means no star has been seen yet, so a mismatch before any star fails at once.
  size_t starPattern = std::string_view::npos;
  size_t starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starText = t;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  // Trailing stars match the empty rest, which is why "*" matches "".
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

bool TUrlPattern::Matches(const std::string& url) const {
  return WildcardMatch(url, m_UrlPattern);
}

bool TUrlPatternRegExp::Matches(const std::string& url) const {
  // This is a search and not a full match, so an expression without anchors may match any part of
  // the URL.
  return std::regex_search(url, m_Pattern);
}

void TUrlPatternList::Add(const std::string& pattern) {
  m_Patterns.push_back(std::make_unique<TUrlPattern>(pattern));
}

void TUrlPatternList::AddRegExp(const std::string& expression) {
  m_Patterns.push_back(std::make_unique<TUrlPatternRegExp>(expression));
}

bool TUrlPatternList::Matches(const std::string& url) const {
  for (const auto& pattern : m_Patterns) {
    if (pattern->Matches(url)) {
      return true;
    }
  }
  return false;
}
