#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/runtime/TextCase.h"
#include "webserver/HttpFilter.h"

class TUser;

// "Redirect": a request whose document path equals a "from" URL (any case)
// is answered with a redirect to its target.
class TGlobalRedirectHttpFilter : public THttpFilter {
 public:
  TGlobalRedirectHttpFilter() : THttpFilter("Redirect") {}

  // Adds or replaces.
  void AddRedirect(const std::string& fromUrl, const std::string& toUrl);
  void DoFilter(THttpRequest& request, THttpResponse& response, bool& processNext) override;

 private:
  std::vector<std::pair<std::string, std::string>> m_Redirects;
};

// Called after a persistent log-in restored a session; setting cancel ends
// that session again (as a log-off does).
using TAuthenticationHttpFilterSessionRestored =
    std::function<void(TWebServer& server, THttpRequest& request, bool& cancel,
                       const std::string& userId, THttpResponse& response)>;
// Finds the user of a log-in name; nullptr when there is none.
using TUserLookup = std::function<std::unique_ptr<TUser>(const std::string& userName)>;

// "Authentication": gives the request its session (or restores one from a
// persistent log-in cookie) and, when the server requires authentication,
// redirects requests without a session to the log-in page, except for the
// log-in page itself and the URLs the server lets through.
class TAuthenticationHttpFilter : public THttpFilter {
 public:
  TAuthenticationHttpFilter() : THttpFilter("Authentication") {}

  // With a user lookup set, a restored session gets the user as
  // "$current-user".
  void SetFetchAndSetUserOnSessionCreation(bool fetch) {
    m_FetchAndSetUserOnSessionCreation = fetch;
  }
  bool GetFetchAndSetUserOnSessionCreation() const { return m_FetchAndSetUserOnSessionCreation; }
  void SetUserLookup(TUserLookup lookup) { m_UserLookup = std::move(lookup); }
  void SetOnSessionRestored(TAuthenticationHttpFilterSessionRestored event) {
    m_OnSessionRestored = std::move(event);
  }

  void DoFilter(THttpRequest& request, THttpResponse& response, bool& processNext) override;

 private:
  void RestoreSession(THttpRequest& request, THttpResponse& response, const std::string& userId);
  bool IsAuthenticationPage(const std::string& path) const;

  bool m_FetchAndSetUserOnSessionCreation = false;
  TUserLookup m_UserLookup;
  TAuthenticationHttpFilterSessionRestored m_OnSessionRestored;
};

// "Caching": Cache-Control for cacheable file types ("max-age=" + maximum
// age), "no-cache" for every POST whose action set no Cache-Control itself.
class TCachingHttpFilter : public THttpFilter {
 public:
  TCachingHttpFilter();

  int GetMaxAgeInSeconds() const { return m_MaxAge; }
  void SetMaxAgeInSeconds(int seconds);
  void DoFilter(THttpRequest& request, THttpResponse& response, bool& processNext) override;

 private:
  std::set<std::string, TCaseInsensitiveLess> m_CacheableExtensions;
  int m_MaxAge = 300;
  std::string m_CacheHeatherValue = "max-age=300";
};

// "Compress": deflates bodies longer than 128 bytes for clients that accept
// "deflate", except for the content types of the skip list and requests
// marked with SkipCompression. The body is the zlib stream (default level)
// without its two header bytes, as the web pages have always received it.
class TCompressHttpFilter : public THttpFilter {
 public:
  static constexpr const char* kSkipCompressionFlag = "SKIP_COMPRESSION_FLAG";
  static constexpr size_t kMinimumSize = 128;

  TCompressHttpFilter();

  // Exempts this request's response.
  static void SkipCompression(THttpRequest& request);
  void DoFilter(THttpRequest& request, THttpResponse& response, bool& processNext) override;

 private:
  std::set<std::string, TCaseInsensitiveLess> m_SkipContentTypes;
};

// The zlib stream of data at the default level (the "deflate" content
// coding). Raises Exception when zlib fails.
std::string Deflate(std::string_view data);

// Whether an Accept-Encoding value accepts the coding: named with a weight
// above 0, or else covered by "*" with a weight above 0.
bool AcceptsCoding(std::string_view acceptEncoding, std::string_view coding);
