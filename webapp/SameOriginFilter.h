#pragma once

#include <string>
#include <string_view>

#include "webserver/HttpFilter.h"

// Refuses (403) what another web site can make a browser send: a request
// whose Host header names neither an address nor this computer (a DNS
// rebinding attack reaches the service under a name of its own), and a POST
// whose Origin is not the server itself or that the browser marks
// "cross-site". Browsers on this computer and on the network, and clients
// that send no Origin (the helper, peers, curl), pass.
class TSameOriginHttpFilter : public THttpFilter {
 public:
  explicit TSameOriginHttpFilter(std::string computerName);

  void DoFilter(THttpRequest& request, THttpResponse& response, bool& processNext) override;

  // A Host header value ("name:port", "[::1]:2388", "10.0.0.2") that names
  // this computer: an address, "localhost", or a name whose first label is
  // the computer's.
  bool IsOwnHost(std::string_view host) const;

 private:
  const std::string m_ComputerLabel;  // lower case
};
