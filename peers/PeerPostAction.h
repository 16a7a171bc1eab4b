#pragma once

#include <functional>
#include <string>

class THttpClient;
class TLogger;
class TPageContext;

// The content type of every message between peers.
constexpr const char* kPeerContentType = "application/octet-stream";

// How a peer's POST action (the check, the sync) takes a request.
struct TPeerPostAction {
  // 415 unless the sender accepts kPeerContentType.
  bool m_RequireAccept = false;
  // The warning's start when a message cannot be read ("Invalid sync request").
  std::string m_Refused;
  // The sealed answer to a sealed message; raises when it cannot be opened.
  std::function<std::string(const std::string& body)> m_Answer;
};

// Answers a peer's POST: 405 for another method, 415 (when asked), 400 for an
// empty body, 413 above the largest message; then m_Answer's text as
// kPeerContentType, or 400 and the warning "<m_Refused>: <class>: <reason>"
// when it raises (another pass phrase, a forgery, a replay, or no message).
void AnswerPeerPost(TPageContext& context, TLogger& logger, const TPeerPostAction& action);

// Sets up a client for a sealed POST to another peer: kPeerContentType both
// ways, the time-outs, answers up to the largest message, and one request
// per connection.
void PreparePeerPost(THttpClient& client, int connectTimeoutMs, int readTimeoutMs);
