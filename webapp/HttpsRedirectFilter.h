#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "webserver/HttpFilter.h"

// The request filter "HttpsRedirect", after "SameOrigin" (so the Host it
// names is this computer's): while HTTPS is served, a request over plain
// HTTP from another computer is answered 301 (308 for methods that change
// something, so the body goes along) with the same target on the HTTPS
// port, and nothing else happens. This computer's own clients (the
// helpers' link, a local browser, nodrixctl) and the peers' actions,
// whose messages are sealed, are served as they come.
class THttpsRedirectFilter : public THttpFilter {
 public:
  // httpsPort: the port HTTPS is served on now, 0 while it is not.
  explicit THttpsRedirectFilter(std::function<int()> httpsPort);

  void DoFilter(THttpRequest& request, THttpResponse& response, bool& processNext) override;

 private:
  const std::function<int()> m_HttpsPort;
};

// "https://" + the host of a Host header (without its port) + ":" + port +
// target: "pc1:2388" -> "https://pc1:2389/nodrix/", "[::1]:80" -> "https://[::1]:2389/...".
std::string HttpsLocation(std::string_view hostHeader, int port, std::string_view target);
