#pragma once

#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

// A URL pattern: Matches tells whether a URL (the request's document path)
// belongs to it.
class TUrlPatternBase {
 public:
  virtual ~TUrlPatternBase() = default;
  virtual bool Matches(const std::string& url) const = 0;
};

// A case-sensitive wildcard over the whole URL: "*" stands for any run of
// characters (also none), "?" for exactly one.
class TUrlPattern : public TUrlPatternBase {
 public:
  explicit TUrlPattern(std::string pattern) : m_UrlPattern(std::move(pattern)) {}
  bool Matches(const std::string& url) const override;

 private:
  std::string m_UrlPattern;
};

// A regular expression (ECMAScript) that matches anywhere in the URL.
class TUrlPatternRegExp : public TUrlPatternBase {
 public:
  explicit TUrlPatternRegExp(const std::string& expression) : m_Pattern(expression) {}
  bool Matches(const std::string& url) const override;

 private:
  std::regex m_Pattern;
};

// Patterns in the order added; Matches is true at the first that matches.
// Filled before the server starts and only read while it runs.
class TUrlPatternList {
 public:
  void Add(const std::string& pattern);
  // Raises std::regex_error for an invalid expression.
  void AddRegExp(const std::string& expression);
  void Clear() { m_Patterns.clear(); }
  int Count() const { return static_cast<int>(m_Patterns.size()); }
  bool Matches(const std::string& url) const;

 private:
  std::vector<std::unique_ptr<TUrlPatternBase>> m_Patterns;
};

// The wildcard match behind TUrlPattern.
bool WildcardMatch(std::string_view text, std::string_view pattern);
