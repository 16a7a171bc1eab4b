#include "webserver/parsing/BrowserInfo.h"

#include <string_view>
#include <utility>

#include "webserver/parsing/ParsingText.h"

namespace {

// Characters that end a field of a user agent; the generic form ("curl/8.4")
// keeps ")" inside fields.
constexpr std::string_view kFieldSeparators = " \t\n\v\f\r/;)";
constexpr std::string_view kGenericSeparators = " \t\n\v\f\r/;";

TBrowserProduct ProductOf(std::string_view productString) {
  static constexpr std::pair<std::string_view, TBrowserProduct> kProducts[] = {
      {"MSIE", TBrowserProduct::bpMSIE},     {"Firefox", TBrowserProduct::bpFirefox},
      {"Safari", TBrowserProduct::bpSafari}, {"Chrome", TBrowserProduct::bpChrome},
      {"Opera", TBrowserProduct::bpOpera},
  };
  for (const auto& [name, product] : kProducts) {
    if (name == productString) {
      return product;
    }
  }
  return TBrowserProduct::bpUnknown;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

TBrowserInfo::TBrowserInfo(std::string userAgent) : m_UserAgent(std::move(userAgent)) {
  Classify();
}

bool TBrowserInfo::IsIphone() const {
  return Contains(m_UserAgent, "iPod") ||
         (Contains(m_UserAgent, "iPhone") && Contains(m_UserAgent, "Mac OS X"));
}

void TBrowserInfo::Classify() {
  if (!FindKnownToken()) {
    ReadCompatibleOrGeneric();
  }
  m_Product = ProductOf(m_ProductString);
}

// The first of the tokens (in this order, not by position) names the product;
// the field after it is the version ("Chrome/120.0" gives 120.0). Safari and
// Opera carry their real version in "Version/x".
bool TBrowserInfo::FindKnownToken() {
  static constexpr std::string_view kTokens[] = {"Firefox", "Netscape", "Chrome", "Safari",
                                                 "Opera"};
  const std::string_view agent = m_UserAgent;
  for (const std::string_view token : kTokens) {
    const size_t at = agent.find(token);
    if (at == std::string_view::npos) {
      continue;
    }
    m_ProductString = token;
    const std::string_view rest = agent.substr(at + token.size());
    const auto fields = SplitFields(rest, kFieldSeparators);
    m_Version = fields.size() >= 2 ? fields[1] : rest;
    const size_t version = agent.find("Version/");
    if ((token == "Safari" || token == "Opera") && version != std::string_view::npos) {
      m_Version = SplitFields(agent.substr(version), kFieldSeparators)[1];
    }
    return true;
  }
  return false;
}

// "Mozilla/4.0 (compatible; MSIE 8.0; ...)" names the product and version
// after "compatible;"; anything else is read as "product/version ...".
void TBrowserInfo::ReadCompatibleOrGeneric() {
  const std::string_view agent = m_UserAgent;
  constexpr std::string_view kCompatible = "compatible;";
  const size_t compatible = agent.find(kCompatible);
  if (agent.starts_with("Mozilla") && compatible != std::string_view::npos) {
    const auto fields =
        SplitFields(agent.substr(compatible + kCompatible.size()), kFieldSeparators);
    if (fields.size() >= 2) {
      m_ProductString = fields[1];
    }
    if (fields.size() >= 3) {
      m_Version = fields[2];
    }
    return;
  }
  const auto fields = SplitFields(agent, kGenericSeparators);
  if (fields.size() >= 2) {
    m_ProductString = fields[0];
    m_Version = fields[1];
  }
}
