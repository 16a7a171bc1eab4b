#pragma once

#include <string>

#include "platform/PlatformProbes.h"

// The HTTP probe on libcurl. The connect time-out bounds each connection,
// the read time-out any stretch without data (whole seconds: libcurl's
// low-speed limit); the whole request never takes longer than both together.
// Only the status matters, so the transfer stops at the first byte of the
// final body. Only http and https are followed, HTTP/1.1 (so that the status
// text is there), no proxy. Any thread may call; calls share nothing.
class TCurlHttpProbe : public IHttpProbe {
 public:
  static constexpr int kDefaultTimeoutMs = 30000;

  explicit TCurlHttpProbe(int connectTimeoutMs = kDefaultTimeoutMs,
                          int readTimeoutMs = kDefaultTimeoutMs);

  THttpProbeResult Get(const std::string& url, const std::string& userAgent) override;

 private:
  const int m_ConnectTimeoutMs;
  const int m_ReadTimeoutMs;
};
