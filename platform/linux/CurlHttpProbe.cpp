/*
 * Implements the HTTP probe with a curl transfer. It sends a GET with no-cache headers and the
 * caller's User-Agent, follows up to 15 redirects over http and https only, skips certificate
 * checks and stops once the status is known. The outcome is turned into a status, a success flag
 * and an error class and message.
 */
#include "platform/linux/CurlHttpProbe.h"

#include "net/CurlTransfer.h"

namespace {

constexpr long kMaxRedirects = 15;

// Sorts transport failures into the class names the probe's result documents; anything not listed
// becomes "EHTTPClientError".
const char* ErrorClassOf(TTransferFailure failure) {
  switch (failure) {
    case TTransferFailure::kNameNotResolved:
    case TTransferFailure::kCouldNotConnect:
    case TTransferFailure::kConnectionBroken:
      return "ESocketError";
    case TTransferFailure::kTimeout:
      return "ETimeoutError";
    case TTransferFailure::kTls:
    case TTransferFailure::kCAFileUnreadable:
      return "ESSLError";
    default:
      return "EHTTPClientError";
  }
}

}  // namespace

TCurlHttpProbe::TCurlHttpProbe(int connectTimeoutMs, int readTimeoutMs)
    : m_ConnectTimeoutMs(connectTimeoutMs), m_ReadTimeoutMs(readTimeoutMs) {}

THttpProbeResult TCurlHttpProbe::Get(const std::string& url, const std::string& userAgent) {
  TCurlTransfer transfer;
  transfer.SetUrl(url);
  transfer.SetUserAgent(userAgent);
  transfer.SetHeaders({"Pragma: no-cache", "Cache-Control: no-cache"});
  // Connect 5000 ms and read 10000 ms give 15000 ms for the second value. The third rounds the
  // read time-out up to whole seconds: 2500 ms gives 3.
  transfer.SetTimeouts(
      {m_ConnectTimeoutMs, m_ConnectTimeoutMs + m_ReadTimeoutMs, (m_ReadTimeoutMs + 999) / 1000});
  // The probe trusts nothing it receives, so it checks no certificate.
  transfer.SetTlsPolicy({.m_CAFile = "", .m_SkipVerification = true});
  // Only the status matters.
  transfer.StopAtBody();
  CURL* c = transfer.Handle();
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Redirects are limited to http and https, so a Location header cannot send the probe to another
  // scheme.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");

  const TTransferResult response = transfer.Perform();
  THttpProbeResult result;
  // The status is copied even when the transfer failed, so a partial response still shows its
  // code.
  result.m_StatusCode = static_cast<int>(response.m_Status);
  result.m_StatusText = response.m_StatusText;
  if (response.Failed()) {
    result.m_ErrorClass = ErrorClassOf(response.m_Error.m_Failure);
    result.m_ErrorMessage = response.m_Error.m_Message;
    return result;
  }
  // Any final status outside 200 to 299 records the status line as a protocol error.
  if (response.m_Status < 200 || response.m_Status > 299) {
    result.m_ErrorClass = "EHTTPProtocolException";
    result.m_ErrorMessage = response.m_StatusLine;
  }
  // The success range ends at 300, so a final 300 counts as success while still carrying the
  // protocol error set above.
  result.m_Success = response.m_Status >= 200 && response.m_Status <= 300;
  return result;
}

std::unique_ptr<IHttpProbe> CreateHttpProbe() {
  return std::make_unique<TCurlHttpProbe>();
}
