#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "webserver/HttpListener.h"

// The checks a request head must pass before its body is read: where the
// body ends must be beyond doubt, so that nothing of it can be taken for the
// next request, and what the head says must be well-formed.
struct TRequestFraming {
  int m_Refusal = 0;             // 0, or the status that refuses the request
  uint64_t m_ContentLength = 0;  // declared length (0 without one)
};

// The longest request target taken (414 above).
constexpr size_t kMaxRequestTargetLength = 8192;

// 400 for an unknown method, a space or a control character in the target,
// a missing or repeated Host in HTTP/1.1, a header name that is no token, a
// control character in a header value, Content-Length values that disagree
// or are no number, Content-Length with Transfer-Encoding, "chunked" with
// white space around it, or a body on GET, HEAD, TRACE or CONNECT; 501 for a
// transfer coding other than "chunked"; 411 for a chunked body (its chunk
// sizes are read where the listener cannot see them, so a body declares its
// length); 413 for a declared body above the limits; 414 for a target above
// kMaxRequestTargetLength.
TRequestFraming ScreenRequestHead(std::string_view method, std::string_view version,
                                  std::string_view target, const THttpHeaderList& headers,
                                  const THttpListenerLimits& limits);
