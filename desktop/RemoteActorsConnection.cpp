/*
 * Wraps one reusable curl transfer as the link's HTTP client. The constructor fixes headers,
 * time-outs and the allowed protocol once. Post sets the URL and body for each request and turns
 * the transfer's outcome into a reply or one of three exceptions.
 */
#include "desktop/RemoteActorsConnection.h"

#include "desktop/RemoteActors.h"
#include "net/CurlTransfer.h"

namespace {

constexpr long kConnectTimeoutMs = 5000;
constexpr long kReadTimeoutSeconds = 120;

}  // namespace

TRemoteActorsConnection::TRemoteActorsConnection(const std::string& clientId,
                                                 const std::string& instance)
    : m_Transfer(std::make_unique<TCurlTransfer>()) {
  m_Transfer->SetHeaders({"Pragma: no-cache", "Cache-Control: no-cache",
                          std::string(TRemoteActors::kClientIdHeader) + ": " + clientId,
                          std::string(TRemoteActors::kInstanceHeader) + ": " + instance,
                          std::string("Content-Type: ") + TRemoteActors::kContentType});
  m_Transfer->SetUserAgent("-");
  m_Transfer->SetTimeouts({kConnectTimeoutMs, 0, kReadTimeoutSeconds});
  // The service is on this computer.
  curl_easy_setopt(m_Transfer->Handle(), CURLOPT_PROTOCOLS_STR, "http");
}

TRemoteActorsConnection::~TRemoteActorsConnection() = default;

TRemoteActorsReply TRemoteActorsConnection::Post(const std::string& url, const std::string& body) {
  m_Transfer->SetUrl(url);
  m_Transfer->SetPostBody(body);
  TTransferResult result = m_Transfer->Perform();
  // Tested before the general failure check, so an abort is raised as ERemoteActorsAborted, which
  // the proxy ignores, rather than as a socket error.
  if (result.m_Error.m_Failure == TTransferFailure::kAborted) {
    throw ERemoteActorsAborted("Connection closed");
  }
  if (result.Failed()) {
    throw ERemoteActorsSocketError(result.m_Error.m_Message);
  }
  if (result.m_Status >= 400) {
    throw ERemoteActorsHttpError("HTTP " + std::to_string(result.m_Status));
  }
  // Statuses below 400, such as 200, are returned with their body for the caller to judge.
  return {result.m_Status, std::move(result.m_Body)};
}

void TRemoteActorsConnection::Abort() {
  m_Transfer->Abort();
}
