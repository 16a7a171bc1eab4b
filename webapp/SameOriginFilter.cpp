#include "webapp/SameOriginFilter.h"

#include <algorithm>
#include <cctype>

#include "foundation/logging/Logger.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/TextCase.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"

namespace {

std::string_view FirstLabel(std::string_view name) {
  return name.substr(0, name.find('.'));
}

// "name:port" -> "name"; an IPv6 literal keeps its brackets.
std::string_view WithoutPort(std::string_view host) {
  const size_t colon = host.rfind(':');
  if (colon == std::string_view::npos || host.find(']', colon) != std::string_view::npos) {
    return host;
  }
  const std::string_view port = host.substr(colon + 1);
  const bool digits =
      std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
  return digits ? host.substr(0, colon) : host;
}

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

bool ChangesState(const THttpRequest& request) {
  return !request.IsGET() && request.GetCommand() != "HEAD" && request.GetCommand() != "OPTIONS";
}

}  // namespace

TSameOriginHttpFilter::TSameOriginHttpFilter(std::string computerName)
    : THttpFilter("SameOrigin"), m_ComputerLabel(LowerCase(FirstLabel(computerName))) {}

bool TSameOriginHttpFilter::IsOwnHost(std::string_view host) const {
  const std::string name = LowerCase(WithoutPort(host));
  return name.empty() || name.starts_with('[') || IsIPv4Address(name) || name == "localhost" ||
         (!m_ComputerLabel.empty() && FirstLabel(name) == m_ComputerLabel);
}

void TSameOriginHttpFilter::DoFilter(THttpRequest& request, THttpResponse& response,
                                     bool& processNext) {
  const std::string host = request.GetHeader("Host");
  bool refused = !IsOwnHost(host);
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
