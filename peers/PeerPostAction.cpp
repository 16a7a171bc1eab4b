/*
 * Handles both sides of a POST between peers. AnswerPeerPost checks the method, the Accept header
 * when asked, and the body size, then returns the text of the action's m_Answer; PreparePeerPost
 * sets up an outgoing client to match. The checks run in order and the first that fails sets an
 * error status and returns, so m_Answer never sees an empty or oversized body.
 */
#include "peers/PeerPostAction.h"

#include <exception>

#include "foundation/logging/Logger.h"
#include "foundation/runtime/Exceptions.h"
#include "peers/HttpClient.h"
#include "peers/PeerDiscovery.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/PageContext.h"

void AnswerPeerPost(TPageContext& context, TLogger& logger, const TPeerPostAction& action) {
  THttpRequest& request = context.GetRequest();
  THttpResponse& response = context.GetResponse();
  if (logger.IsDebugEnabled()) {
    logger.debug("Http request [" + request.GetRequestURI() + "] \r\n" + request.ToString());
  }
  if (!request.IsPOST()) {
    response.SetErrorResult(405, "Method Not Allowed");
    return;
  }
  if (action.m_RequireAccept && request.GetHeader("Accept") != kPeerContentType) {
    response.SetErrorResult(415, "Unsupported Media Type");
    return;
  }
  const std::string& body = request.GetPostBody();
  if (body.empty()) {
    response.SetErrorResult(400, "Bad Request");
    return;
  }
  if (body.size() > TPeerDiscovery::kMaxMessageBytes) {
    response.SetErrorResult(413, "Payload Too Large");
    return;
  }
  try {
    // The content type and the 200 are set only after m_Answer returns, so a raise leaves just the
    // 400.
    response.SetContentText(action.m_Answer(body));
    response.SetContentType(kPeerContentType);
    response.SetResult(200, "OK");
  } catch (const std::exception& e) {
    logger.warn(action.m_Refused + ": " + DescribeException(e));
    response.SetErrorResult(400, "Bad Request");
  }
}

void PreparePeerPost(THttpClient& client, int connectTimeoutMs, int readTimeoutMs) {
  client.SetContentType(kPeerContentType);
  client.SetAccept(kPeerContentType);
  client.SetConnectTimeout(connectTimeoutMs);
  client.SetReadTimeout(readTimeoutMs);
  // Answers are capped at the same size the server accepts for requests.
  client.SetMaxResponseBytes(TPeerDiscovery::kMaxMessageBytes);
  client.AddHeader("Connection", "close");
}
