/*
 * Implements the four built-in filters and two zlib helpers. Redirect and Authentication act on
 * requests: the first answers listed URLs with a redirect and stops the chain, the second attaches
 * or restores a session and sends unauthenticated requests to the log-in page. Caching and
 * Compress act on responses: the first sets Cache-Control by method and extension, the second
 * replaces a large enough body with Deflate's output when AcceptsCoding finds "deflate" allowed.
 * All four use the m_Server and m_Logger that their collection set.
 */
#include "webserver/HttpFilters.h"

#include <zlib.h>

#include <cstdio>
#include <optional>

#include "foundation/concurrent/TimeSpan.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/TextUtils.h"
#include "foundation/runtime/Exceptions.h"
#include "users/Users.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"
#include "webserver/WebText.h"

namespace {

std::string NormalisedPage(std::string_view url) {
  // For example, " Login " trims to "Login", lowers to "login" and gains a slash, giving "/login";
  // an empty URL gives "/".
  std::string page = LowerCase(Trim(url));
  return page.empty() || page.front() != '/' ? "/" + page : page;
}

}  // namespace

void TGlobalRedirectHttpFilter::AddRedirect(const std::string& fromUrl, const std::string& toUrl) {
  for (auto& [from, to] : m_Redirects) {
    // The case-insensitive match keeps one entry per from-URL, whatever its case; the newest
    // target replaces the old one.
    if (SameText(from, fromUrl)) {
      to = toUrl;
      return;
    }
  }
  m_Redirects.emplace_back(fromUrl, toUrl);
}

void TGlobalRedirectHttpFilter::DoFilter(THttpRequest& request, THttpResponse& response,
                                         bool& processNext) {
  for (const auto& [from, to] : m_Redirects) {
    // The whole request URI must match; the first matching entry wins.
    if (SameText(from, request.GetRequestURI())) {
      response.Redirect(to);
      processNext = false;
      return;
    }
  }
}

bool TAuthenticationHttpFilter::IsAuthenticationPage(const std::string& path) const {
  return NormalisedPage(path) == NormalisedPage(m_Server->GetAuthenticationPage());
}

void TAuthenticationHttpFilter::RestoreSession(THttpRequest& request, THttpResponse& response,
                                               const std::string& userId) {
  // With no session started, the lookup and the restore event are both skipped.
  THttpSessionPtr session = m_Server->StartSession(request, response, userId, false);
  if (session == nullptr) {
    return;
  }
  // Both the flag and a lookup are needed; a lookup that finds no user leaves the attribute unset.
  if (m_FetchAndSetUserOnSessionCreation && m_UserLookup) {
    if (std::unique_ptr<TUser> user = m_UserLookup(userId)) {
      session->SetAttribute(TPageContext::kCurrentUserAttribute, std::move(user));
    }
  }
  if (m_OnSessionRestored) {
    bool cancel = false;
    m_OnSessionRestored(*m_Server, request, cancel, userId, response);
    if (cancel) {
      m_Server->EndSession(request, response);
    }
  }
}

void TAuthenticationHttpFilter::DoFilter(THttpRequest& request, THttpResponse& response,
                                         bool& processNext) {
  const std::string& path = request.GetRequestURI();
  // Computed once: it skips both the persistent restore and the redirect below.
  const bool openToAll = m_Server->AllowNoAuthentication().Matches(path);
  if (!request.GetServerSessionId().empty()) {
    request.SetSession(m_Server->Sessions().GetSession(request.GetServerSessionId()));
  } else if (!openToAll) {
    // Style sheets and scripts come with the page that needs the log-in; a
    // restore for each would only renew the token again and again.
    std::string userId;
    if (m_Server->PersistentSessions().CheckPersistentSession(request, response, userId)) {
      RestoreSession(request, response, userId);
    }
  }
  const THttpSessionPtr& session = request.GetSession();
  // A session that exists but is not authenticated passes as well, because the redirect below
  // requires no session at all.
  if (session != nullptr && session->GetAuthenticated()) {
    return;
  }
  // The log-in page itself is let through so that the redirect to it cannot loop.
  if (m_Server->GetAuthenticationRequired() && session == nullptr && !openToAll &&
      !IsAuthenticationPage(path)) {
    m_Logger->trace("Request not allowed, redirecting to " + m_Server->GetAuthenticationPage());
    response.Redirect(m_Server->GetAuthenticationPage());
    processNext = false;
  }
}

TCachingHttpFilter::TCachingHttpFilter()
    : THttpFilter("Caching"), m_CacheableExtensions{"css", "js",   "jpg", "jpeg", "png", "gif",
                                                    "svg", "woff", "eot", "ttf",  "otf"} {}

void TCachingHttpFilter::SetMaxAgeInSeconds(int seconds) {
  m_MaxAge = seconds;
  // Formatted once here so that DoFilter sends a ready string; 86400 gives "max-age=86400".
  m_CacheHeatherValue = "max-age=" + std::to_string(seconds);
}

void TCachingHttpFilter::DoFilter(THttpRequest& request, THttpResponse& response,
                                  bool& /*processNext*/) {
  const std::string& path = request.GetRequestURI();
  // A path ending in '/' gets no header, even for a POST.
  if (!path.empty() && path.back() == '/') {
    return;
  }
  if (request.IsPOST()) {
    // An action's own Cache-Control is kept; only a missing one becomes "no-cache".
    if (response.GetHeader("Cache-Control").empty()) {
      response.SetHeader("Cache-Control", "no-cache");
    }
    return;
  }
  std::string extension = PathExtension(path);
  // The set compares without case, so "PNG" matches "png".
  if (!extension.empty() && m_CacheableExtensions.count(extension) > 0) {
    if (m_Logger->IsTraceEnabled()) {
      m_Logger->trace("Setting cache header in response (" + extension + ") for request: " + path);
    }
    response.SetHeader("Cache-Control", m_CacheHeatherValue);
  }
}

TCompressHttpFilter::TCompressHttpFilter()
    : THttpFilter("Compress"), m_SkipContentTypes{"image/png",  "image/jpeg",         "image/jpg",
                                                  "image/gif",  "application/x-gzip", "audio/mpeg",
                                                  "video/mpeg", "application/zip"} {}

void TCompressHttpFilter::SkipCompression(THttpRequest& request) {
  request.SetContextParameter(kSkipCompressionFlag, true);
}

std::string Deflate(std::string_view data) {
  // compressBound is zlib's worst-case output size, so the buffer cannot be too small; compress2
  // then writes the real size into length, which is used for the resize below.
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  std::string compressed(length, '\0');
  int result = compress2(reinterpret_cast<Bytef*>(compressed.data()), &length,
                         reinterpret_cast<const Bytef*>(data.data()),
                         static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
  if (result != Z_OK) {
    throw Exception("Compression failed: zlib error " + std::to_string(result));
  }
  compressed.resize(length);
  return compressed;
}

bool AcceptsCoding(std::string_view acceptEncoding, std::string_view coding) {
  std::optional<bool> named;
  std::optional<bool> wildcard;
  // Each comma item is a name with optional ";" parameters; the exact name decides over "*". For
  // "*, deflate;q=0", wildcard is true and named is false, so the result is false.
  for (const std::string& entry : SplitList(',', acceptEncoding)) {
    std::string_view item = entry;
    std::string_view name = Trim(item.substr(0, item.find(';')));
    bool accepted = true;
    // Walks every parameter after a ';'; a later q weight in the same item overrides an earlier
    // one.
    for (size_t at = item.find(';'); at != std::string_view::npos; at = item.find(';', at + 1)) {
      std::string_view parameter = Trim(item.substr(at + 1, item.find(';', at + 1) - at - 1));
      if (parameter.size() > 2 && (parameter[0] == 'q' || parameter[0] == 'Q') &&
          parameter[1] == '=') {
        // "0", "0.", "0.0" ... "0.000" refuse; any other weight accepts.
        std::string_view weight = parameter.substr(2);
        // "0.000" holds only '0' and '.' and starts with '0', so it refuses; "0.001" holds a '1',
        // so it accepts. A bare "q=" is too short to be read and leaves the item accepted.
        accepted = weight.find_first_not_of("0.") != std::string_view::npos || weight[0] != '0';
      }
    }
    if (SameText(name, coding)) {
      named = accepted;
    } else if (name == "*") {
      wildcard = accepted;
    }
  }
  // With neither the name nor "*" present, the coding is refused.
  return named.value_or(wildcard.value_or(false));
}

void TCompressHttpFilter::DoFilter(THttpRequest& request, THttpResponse& response,
                                   bool& /*processNext*/) {
  // Skipped for a flagged request, a listed content type, or a body that already has a content
  // encoding.
  if (request.GetContextParameterBoolean(kSkipCompressionFlag) ||
      m_SkipContentTypes.count(response.GetContentType()) > 0 ||
      !response.GetContentEncoding().empty()) {
    return;
  }
  const std::string& path = request.GetRequestURI();
  const std::string& body = response.GetBody();
  // Bodies of at most 128 bytes stay plain and also get no Vary header.
  if (body.size() <= kMinimumSize) {
    if (m_Logger->IsTraceEnabled()) {
      m_Logger->trace("Compression: (" + path + ") skip, size=" + std::to_string(body.size()));
    }
    return;
  }
  // Caches must keep the compressed and the plain answer apart.
  response.SetHeader("Vary", "Accept-Encoding");
  if (!AcceptsCoding(request.GetAcceptEncoding(), "deflate")) {
    return;
  }
  TStopWatch stopWatch;
  stopWatch.Start();
  std::string compressed = Deflate(body);
  if (m_Logger->IsDebugEnabled()) {
    char percentage[32];
    std::snprintf(
        percentage, sizeof percentage, "%.2f",
        100.0 * static_cast<double>(compressed.size()) / static_cast<double>(body.size()));
    m_Logger->debug("Compression: (" + path + ") " + std::to_string(compressed.size()) + "/" +
                    std::to_string(body.size()) + " = " + percentage +
                    "% - Time: " + stopWatch.ToString());
  }
  // The text body is emptied and the compressed bytes go out as the stream; body's size was
  // already used above.
  response.SetContentText({});
  response.SetResponseAsStream(std::move(compressed));
  response.SetContentEncoding("deflate");
}
