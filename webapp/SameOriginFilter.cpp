/*
 * Refuses with 403 any request whose Host is not one of this computer's names. It also refuses any
 * state-changing request that the browser marks cross-site or whose Origin host differs from Host.
 * A refusal stops the filter chain.
 */
#include "webapp/SameOriginFilter.h"

#include <string_view>

#include "foundation/logging/Logger.h"
#include "foundation/runtime/TextCase.h"
#include "webapp/OwnHostNames.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"

namespace {

// "http://name:port" -> "name:port"; empty for anything else.
std::string_view OriginHost(std::string_view origin) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (origin.starts_with(scheme)) {
      const std::string_view rest = origin.substr(scheme.size());
      return rest.substr(0, rest.find('/'));
    }
  }
  return {};
}

// Every method but GET, HEAD and OPTIONS, so PUT and DELETE are checked like POST.
bool ChangesState(const THttpRequest& request) {
  return !request.IsGET() && request.GetCommand() != "HEAD" && request.GetCommand() != "OPTIONS";
}

}  // namespace

TSameOriginHttpFilter::TSameOriginHttpFilter(TOwnHostNames& ownHost)
    : THttpFilter("SameOrigin"), m_OwnHost(ownHost) {}

void TSameOriginHttpFilter::DoFilter(THttpRequest& request, THttpResponse& response,
                                     bool& processNext) {
  const std::string host = request.GetHeader("Host");
  bool refused = !m_OwnHost.IsOwn(host);
  if (!refused && ChangesState(request)) {
    const std::string origin = request.GetHeader("Origin");
    refused = SameText(request.GetHeader("Sec-Fetch-Site"), "cross-site") ||
              (!origin.empty() && !SameText(OriginHost(origin), host));
  }
  if (refused) {
    m_Logger->debug("Refused a request from another site: " + request.GetRequestURI());
    response.SetErrorResult(403, "Forbidden");
    processNext = false;
  }
}
