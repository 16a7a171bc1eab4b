#pragma once

#include <string>

enum class TBrowserProduct { bpUnknown, bpMSIE, bpFirefox, bpSafari, bpChrome, bpOpera };

// The browser named by a User-Agent header: product, product string and
// version, found by the first of a few well-known tokens. Computed once in
// the constructor; the object is then read-only.
class TBrowserInfo {
 public:
  explicit TBrowserInfo(std::string userAgent);

  const std::string& GetUserAgent() const { return m_UserAgent; }
  TBrowserProduct GetProduct() const { return m_Product; }
  const std::string& GetVersion() const { return m_Version; }
  const std::string& GetProductString() const { return m_ProductString; }

  // An iPod, or an iPhone (which also names "Mac OS X").
  bool IsIphone() const;
  bool GetIsFirefox() const { return m_Product == TBrowserProduct::bpFirefox; }
  bool GetIsChrome() const { return m_Product == TBrowserProduct::bpChrome; }
  bool GetIsSafari() const { return m_Product == TBrowserProduct::bpSafari; }
  bool GetIsOpera() const { return m_Product == TBrowserProduct::bpOpera; }
  bool GetIsInternetExplorer() const { return m_Product == TBrowserProduct::bpMSIE; }
  bool GetIsMainBrowser() const { return m_Product != TBrowserProduct::bpUnknown; }

 private:
  void Classify();
  bool FindKnownToken();
  void ReadCompatibleOrGeneric();

  std::string m_UserAgent;
  TBrowserProduct m_Product = TBrowserProduct::bpUnknown;
  std::string m_Version;
  std::string m_ProductString;
};
