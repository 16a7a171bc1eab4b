#include "twitter/TwitterHttp.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

namespace {

constexpr long kConnectTimeoutMs = 10'000;
constexpr long kTotalTimeoutMs = 30'000;
// Answers of the API are small; anything larger is not one.
constexpr size_t kMaxBodyBytes = 4 * 1024 * 1024;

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

size_t OnHeader(char* data, size_t size, size_t count, void* context) {
  const size_t length = size * count;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
      line.remove_suffix(1);
    }
    // "HTTP/1.1" SP code SP text; the text may be missing.
    const size_t code = line.find(' ');
    const size_t text = code == std::string_view::npos ? code : line.find(' ', code + 1);
    static_cast<TTwitterHttpResult*>(context)->m_StatusText =
        text == std::string_view::npos ? "" : std::string(line.substr(text + 1));
  }
  return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* context) {
  auto& body = static_cast<TTwitterHttpResult*>(context)->m_Body;
  const size_t length = size * count;
  if (body.size() + length > kMaxBodyBytes) {
    return 0;
  }
  body.append(data, length);
  return length;
}

// Plain HTTP is for a server on this computer only (tests, a local proxy).
bool PlainHttpAllowed(const std::string& url) {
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
  return schemeText == "https" || hostText == "localhost" || hostText == "[::1]" ||
         hostText.starts_with("127.");
}

}  // namespace

TTwitterHttpResult TwitterHttpGet(const std::string& url, const std::vector<std::string>& headers,
                                  const std::string& userAgent, const std::string& caFile) {
  InitCurlOnce();
  TTwitterHttpResult result;
  std::unique_ptr<CURL, TCurlCleanup> curl(curl_easy_init());
  if (!curl) {
    result.m_Error = "Cannot set up the HTTP client";
    return result;
  }
  CURL* c = curl.get();
  if (!PlainHttpAllowed(url)) {
    result.m_Error = "Refused: the Twitter API needs https unless it is on this computer: " + url;
    return result;
  }
  curl_slist* list = nullptr;
  for (const std::string& header : headers) {
    list = curl_slist_append(list, header.c_str());
  }
  std::unique_ptr<curl_slist, TSlistFree> headerList(list);
  char errorText[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!caFile.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
  }
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &result);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &result);
  const CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  result.m_Code = static_cast<int>(status);
  if (code != CURLE_OK) {
    result.m_Error = errorText[0] ? errorText : curl_easy_strerror(code);
  }
  return result;
}
