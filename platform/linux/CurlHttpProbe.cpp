#include "platform/linux/CurlHttpProbe.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <string_view>

namespace {

constexpr long kMaxRedirects = 15;

struct TCurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct TSlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void InitCurlOnce() {
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialised;
}

// What the headers of the responses said; a redirect's are replaced by the
// next response's.
struct TResponse {
  std::string m_StatusLine;  // "HTTP/1.1 404 Not Found"
  std::string m_StatusText;  // "Not Found"
  bool m_BodyStarted = false;
};

size_t OnHeader(char* data, size_t size, size_t count, void* context) {
  const size_t length = size * count;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
      line.remove_suffix(1);
    }
    auto& response = *static_cast<TResponse*>(context);
    response.m_StatusLine = line;
    // "HTTP/1.1" SP code SP text; the text may be missing.
    const size_t code = line.find(' ');
    const size_t text = code == std::string_view::npos ? code : line.find(' ', code + 1);
    response.m_StatusText =
        text == std::string_view::npos ? "" : std::string(line.substr(text + 1));
  }
  return length;
}

// Called for the final response only (libcurl skips the bodies of redirects
// it follows). Returning 0 ends the transfer: the status is all we need.
size_t OnBody(char* /*data*/, size_t /*size*/, size_t /*count*/, void* context) {
  static_cast<TResponse*>(context)->m_BodyStarted = true;
  return 0;
}

const char* ErrorClassOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return "ESocketError";
    case CURLE_OPERATION_TIMEDOUT:
      return "ETimeoutError";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return "ESSLError";
    default:
      return "EHTTPClientError";
  }
}

}  // namespace

TCurlHttpProbe::TCurlHttpProbe(int connectTimeoutMs, int readTimeoutMs)
    : m_ConnectTimeoutMs(connectTimeoutMs), m_ReadTimeoutMs(readTimeoutMs) {
  InitCurlOnce();
}

THttpProbeResult TCurlHttpProbe::Get(const std::string& url, const std::string& userAgent) {
  THttpProbeResult result;
  std::unique_ptr<CURL, TCurlCleanup> curl(curl_easy_init());
  std::unique_ptr<curl_slist, TSlistFree> headers(
      curl_slist_append(curl_slist_append(nullptr, "Pragma: no-cache"), "Cache-Control: no-cache"));
  if (!curl || !headers) {
    result.m_ErrorClass = "EHTTPClientError";
    result.m_ErrorMessage = "Cannot set up the HTTP client";
    return result;
  }
  char errorText[CURL_ERROR_SIZE] = "";
  TResponse response;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  // The probe trusts nothing it receives, so it checks no certificate.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_ConnectTimeoutMs));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>((m_ReadTimeoutMs + 999) / 1000));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(m_ConnectTimeoutMs + m_ReadTimeoutMs));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &response);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response);

  const CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  result.m_StatusCode = static_cast<int>(status);
  result.m_StatusText = response.m_StatusText;
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && response.m_BodyStarted)) {
    result.m_ErrorClass = ErrorClassOf(code);
    result.m_ErrorMessage = errorText[0] ? errorText : curl_easy_strerror(code);
    return result;
  }
  if (status < 200 || status > 299) {
    result.m_ErrorClass = "EHTTPProtocolException";
    result.m_ErrorMessage = response.m_StatusLine;
  }
  result.m_Success = status >= 200 && status <= 300;
  return result;
}

std::unique_ptr<IHttpProbe> CreateHttpProbe() {
  return std::make_unique<TCurlHttpProbe>();
}
