#pragma once

#include <memory>
#include <string>

#include "foundation/runtime/Exceptions.h"

// The exchange did not reach the service or broke off (no listener, reset,
// time-out): the service is not there, nothing to warn about.
class ERemoteActorsSocketError : public Exception {
 public:
  using Exception::Exception;
};

// The service answered with an error status ("HTTP 503 Service Unavailable").
class ERemoteActorsHttpError : public Exception {
 public:
  using Exception::Exception;
};

// Abort ended the exchange.
class ERemoteActorsAborted : public Exception {
 public:
  using Exception::Exception;
};

struct TRemoteActorsReply {
  long m_Status = 0;
  std::string m_Body;
};

class TCurlTransfer;

// One HTTP connection of a helper to the service (kept open between
// requests), with the link's headers and time-outs: connect 5 s, and no
// more than 120 s without a byte.
//
// Threading: Post runs on one thread at a time; Abort may be called from any
// thread, also while Post waits for an answer.
class TRemoteActorsConnection {
 public:
  // clientId and instance go into the link's headers of every request.
  TRemoteActorsConnection(const std::string& clientId, const std::string& instance);
  ~TRemoteActorsConnection();
  TRemoteActorsConnection(const TRemoteActorsConnection&) = delete;
  TRemoteActorsConnection& operator=(const TRemoteActorsConnection&) = delete;

  // POSTs the body to the URL. Raises ERemoteActorsSocketError,
  // ERemoteActorsHttpError for a status of 400 or above, and
  // ERemoteActorsAborted once Abort was called.
  TRemoteActorsReply Post(const std::string& url, const std::string& body);
  // Ends an exchange in progress at once and refuses every later one.
  void Abort();

 private:
  std::unique_ptr<TCurlTransfer> m_Transfer;  // used by Post's thread; Abort only wakes it
};
