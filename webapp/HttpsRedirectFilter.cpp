#include "webapp/HttpsRedirectFilter.h"

#include <array>

#include "desktop/RemoteActorsServer.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"

namespace {

// The peers' actions: the peer network speaks plain HTTP and seals its messages.
constexpr std::array<std::string_view, 3> kPeerActions = {"/nodrix/_peer.do", "/nodrix/_sync.do",
                                                          "/nodrix/_action.do"};

}  // namespace

THttpsRedirectFilter::THttpsRedirectFilter(std::function<int()> httpsPort)
    : THttpFilter("HttpsRedirect"), m_HttpsPort(std::move(httpsPort)) {}

void THttpsRedirectFilter::DoFilter(THttpRequest& request, THttpResponse& response,
                                    bool& processNext) {
  const int port = m_HttpsPort();
  if (port == 0 || request.IsSecure() || IsLoopbackAddress(request.GetRemoteIP())) {
    return;
  }
  for (std::string_view peerAction : kPeerActions) {
    if (request.GetRequestURI() == peerAction) {
      return;
    }
  }
  // 308 keeps the method and body of a POST (an API client's), which a 301
  // may turn into a GET.
  const bool read = request.IsGET() || request.GetCommand() == "HEAD";
  response.SetResult(read ? 301 : 308, read ? "Moved Permanently" : "Permanent Redirect");
  response.SetHeader("Location",
                     HttpsLocation(request.GetHeader("Host"), port, request.GetRawTarget()));
  processNext = false;
}

std::string HttpsLocation(std::string_view hostHeader, int port, std::string_view target) {
  std::string_view host = hostHeader;
  if (host.starts_with('[')) {
    host = host.substr(0, host.find(']') + 1);  // an IPv6 address keeps its brackets
  } else if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  return std::string("https://")
      .append(host)
      .append(":")
      .append(std::to_string(port))
      .append(target);
}
