/*
 * Runs one bounded GET for the Twitter API client. The URL is first checked by PlainHttpAllowed,
 * and a refused URL returns at once with only m_Error set and code 0. Otherwise a TCurlTransfer
 * gets the headers, user agent, CA file, timeouts and a body cap. Its status, status text, body
 * and error message are then copied into the result.
 */
#include "twitter/TwitterHttp.h"

#include <memory>

#include "net/CurlTransfer.h"

namespace {

constexpr long kConnectTimeoutMs = 10'000;
constexpr long kTotalTimeoutMs = 30'000;
// Answers of the API are small; anything larger is not one.
constexpr size_t kMaxBodyBytes = 4 * 1024 * 1024;

// Plain HTTP is for a server on this computer only (tests, a local proxy).
bool PlainHttpAllowed(const std::string& url) {
  // The handle is owned by a unique_ptr with curl_url_cleanup as its deleter, so it is released on
  // both the refusing return and the passing one.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  char* scheme = nullptr;
  char* host = nullptr;
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    curl_free(scheme);
    return false;
  }
  const std::string schemeText = scheme;
  const std::string hostText = host;
  curl_free(scheme);
  curl_free(host);
  // Https passes for any host. Plain http passes only for localhost, the bracketed IPv6 loopback,
  // or a host starting with "127.", such as 127.0.0.1.
  return schemeText == "https" || hostText == "localhost" || hostText == "[::1]" ||
         hostText.starts_with("127.");
}

}  // namespace

TTwitterHttpResult TwitterHttpGet(const std::string& url, const std::vector<std::string>& headers,
                                  const std::string& userAgent, const std::string& caFile) {
  TTwitterHttpResult result;
  if (!PlainHttpAllowed(url)) {
    result.m_Error = "Refused: the Twitter API needs https unless it is on this computer: " + url;
    return result;
  }
  TCurlTransfer transfer;
  transfer.SetUrl(url);
  transfer.SetHeaders(headers);
  transfer.SetUserAgent(userAgent);
  transfer.SetTlsPolicy({.m_CAFile = caFile});
  transfer.SetTimeouts({kConnectTimeoutMs, kTotalTimeoutMs, 0});
  transfer.SetMaxBodyBytes(kMaxBodyBytes);
  TTransferResult response = transfer.Perform();
  result.m_Code = static_cast<int>(response.m_Status);
  result.m_StatusText = response.m_StatusText;
  result.m_Body = std::move(response.m_Body);
  result.m_Error = response.m_Error.m_Message;
  return result;
}
