/*
 * Checks TBrowserInfo against a table of user agents, one row for each path through its
 * classification. The paths are the token search in its fixed order, the Version/ override for
 * Safari and Opera, the "compatible;" form, the generic product/version form, and agents where
 * nothing is found. Two more tests check that each product query answers only for its own product,
 * and how iPhone and iPod agents are told apart.
 */
#include "webserver/parsing/BrowserInfo.h"

#include <gtest/gtest.h>

namespace {

// One row holds the header, then the expected product, product string and version; an empty string
// means nothing was found for that part.
struct TAgentCase {
  const char* Agent;
  TBrowserProduct Product;
  const char* ProductString;
  const char* Version;
};

TEST(BrowserInfoTest, ClassifiesTheAgent) {
  // "Netscape" is a token but no product, so it stays unknown. "MSIE/7 (x)" reaches MSIE through
  // the generic form, since MSIE is no token. "xChromeZ" matches inside a word and, with a single
  // field after the token, takes the whole rest "Z" as version. The search is case-sensitive, so
  // "chrome/1" falls to the generic form. "lonely" has one field only and sets nothing.
  const TAgentCase cases[] = {
      TAgentCase{"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                 "Gecko) Chrome/120.0 Safari/537.36",
                 TBrowserProduct::bpChrome, "Chrome", "120.0"},
      TAgentCase{"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_1) AppleWebKit/605.1.15 (KHTML, "
                 "like Gecko) Version/17.0 Safari/605.1",
                 TBrowserProduct::bpSafari, "Safari", "17.0"},
      TAgentCase{"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1)", TBrowserProduct::bpMSIE,
                 "MSIE", "8.0"},
      TAgentCase{"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
                 TBrowserProduct::bpFirefox, "Firefox", "121.0"},
      // Tokens are tried in a fixed order, not by position.
      TAgentCase{"Opera/9.80 (Windows NT 6.1) Presto/2.12 Version/12.16 Firefox/3.0",
                 TBrowserProduct::bpFirefox, "Firefox", "3.0"},
      TAgentCase{"Opera/9.80 (Windows NT 6.1; U; es-ES) Presto/2.12.388 Version/12.16",
                 TBrowserProduct::bpOpera, "Opera", "12.16"},
      TAgentCase{"Opera/9.80 (X11)", TBrowserProduct::bpOpera, "Opera", "9.80"},
      TAgentCase{"Mozilla/4.7 [en] Netscape6/6.2", TBrowserProduct::bpUnknown, "Netscape", "6.2"},
      TAgentCase{"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
                 TBrowserProduct::bpUnknown, "Googlebot", "2.1"},
      TAgentCase{"Mozilla/4.0 (compatible;)", TBrowserProduct::bpUnknown, "", ""},
      TAgentCase{"Mozilla/4.0 (compatible; X)", TBrowserProduct::bpUnknown, "X", ""},
      TAgentCase{"curl/8.4.0", TBrowserProduct::bpUnknown, "curl", "8.4.0"},
      TAgentCase{"MSIE/7 (x)", TBrowserProduct::bpMSIE, "MSIE", "7"},
      TAgentCase{"Chrome", TBrowserProduct::bpChrome, "Chrome", ""},
      TAgentCase{"xChromeZ", TBrowserProduct::bpChrome, "Chrome", "Z"},
      TAgentCase{"chrome/1", TBrowserProduct::bpUnknown, "chrome", "1"},
      TAgentCase{"lonely", TBrowserProduct::bpUnknown, "", ""},
      TAgentCase{"", TBrowserProduct::bpUnknown, "", ""}};
  // Each row also checks that the agent is kept as given and that GetIsMainBrowser agrees with the
  // expected product.
  for (const TAgentCase& c : cases) {
    const TBrowserInfo info(c.Agent);
    EXPECT_EQ(info.GetProduct(), c.Product) << c.Agent;
    EXPECT_EQ(info.GetProductString(), c.ProductString) << c.Agent;
    EXPECT_EQ(info.GetVersion(), c.Version) << c.Agent;
    EXPECT_EQ(info.GetUserAgent(), c.Agent);
    EXPECT_EQ(info.GetIsMainBrowser(), c.Product != TBrowserProduct::bpUnknown) << c.Agent;
  }
}

// Bare "product/number" agents are found by the token search; MSIE is no token, so it needs the
// "compatible;" form.
TEST(BrowserInfoQueriesTest, OneQueryPerProduct) {
  const TBrowserInfo chrome("Chrome/1");
  EXPECT_TRUE(chrome.GetIsChrome());
  EXPECT_FALSE(chrome.GetIsSafari() || chrome.GetIsFirefox() || chrome.GetIsOpera() ||
               chrome.GetIsInternetExplorer());
  EXPECT_TRUE(TBrowserInfo("Safari/1").GetIsSafari());
  EXPECT_TRUE(TBrowserInfo("Firefox/1").GetIsFirefox());
  EXPECT_TRUE(TBrowserInfo("Opera/1").GetIsOpera());
  EXPECT_TRUE(TBrowserInfo("Mozilla/4.0 (compatible; MSIE 6.0)").GetIsInternetExplorer());
}

// An iPhone counts only when "Mac OS X" appears too, which the fourth row lacks. An iPad names Mac
// OS X but neither iPhone nor iPod, and "iPod" alone is enough.
TEST(BrowserInfoQueriesTest, IphoneOrIpod) {
  const struct {
    const char* Agent;
    bool Iphone;
  } cases[] = {
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) Version/17.0 Safari/604.1", true},
      {"Mozilla/5.0 (iPod touch; CPU iPhone OS 12_0 like Mac OS X)", true},
      {"Mozilla/5.0 (iPod)", true},
      {"Mozilla/5.0 (iPhone) Safari", false},
      {"Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TBrowserInfo(c.Agent).IsIphone(), c.Iphone) << c.Agent;
  }
}

}  // namespace
