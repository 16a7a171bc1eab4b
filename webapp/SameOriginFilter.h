#pragma once

#include <string>

#include "webserver/HttpFilter.h"

class TOwnHostNames;

// Refuses (403) what another web site can make a browser send: a request
// whose Host header does not name this computer (a DNS rebinding attack
// reaches the service under a name of its own), and a POST whose Origin is
// not the server itself or that the browser marks "cross-site". Browsers on
// this computer and on the network, and clients that send no Origin (the
// helper, peers, curl), pass.
class TSameOriginHttpFilter : public THttpFilter {
 public:
  explicit TSameOriginHttpFilter(TOwnHostNames& ownHost);

  void DoFilter(THttpRequest& request, THttpResponse& response, bool& processNext) override;

 private:
  TOwnHostNames& m_OwnHost;
};
