#include "peers/HttpClient.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

#include "foundation/runtime/Exceptions.h"
#include "peers/Uri.h"

namespace {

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

struct TTransfer {
  std::string m_Body;
  std::string m_StatusText;
  size_t m_Limit = 0;
  bool m_TooLong = false;
};

size_t OnHeader(char* data, size_t size, size_t count, void* context) {
  const size_t length = size * count;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
      line.remove_suffix(1);
    }
    const size_t code = line.find(' ');
    const size_t text = code == std::string_view::npos ? code : line.find(' ', code + 1);
    static_cast<TTransfer*>(context)->m_StatusText =
        text == std::string_view::npos ? "" : std::string(line.substr(text + 1));
  }
  return length;
}

// A peer cannot make us hold more than the limit.
size_t OnBody(char* data, size_t size, size_t count, void* context) {
  auto& transfer = *static_cast<TTransfer*>(context);
  const size_t length = size * count;
  if (transfer.m_Body.size() + length > transfer.m_Limit) {
    transfer.m_TooLong = true;
    return 0;
  }
  transfer.m_Body.append(data, length);
  return length;
}

const char* ErrorClassOf(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return "ETimeoutError";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
      return "ESSLError";
    default:
      return "ESocketError";
  }
}

}  // namespace

THttpClient::THttpClient(std::string url, std::string userAgent)
    : m_Url(std::move(url)), m_UserAgent(std::move(userAgent)) {
  InitCurlOnce();
}

void THttpClient::SetCredentials(std::string user, std::string password) {
  m_Username = std::move(user);
  m_Password = std::move(password);
}

void THttpClient::AddHeader(const std::string& name, const std::string& value) {
  m_Headers.emplace_back(name, value);
}

bool THttpClient::Get(std::string& response) {
  return Perform(nullptr, response);
}

bool THttpClient::Post(const std::string& body, std::string& response) {
  return Perform(&body, response);
}

bool THttpClient::UsesTls() const {
  return TUriScheme(m_Url).m_Scheme == TUriSchemeType::scHttps;
}

bool THttpClient::Perform(const std::string* body, std::string& response) {
  // The headers are for this request only, whatever happens.
  const auto headers = std::move(m_Headers);
  m_Headers.clear();
  if (m_Url.empty()) {
    throw EInvalidOperation("Undefined URL parameter");
  }
  if (m_UserAgent.empty()) {
    throw EInvalidOperation("Undefined UserAgent parameter");
  }
  m_RespCode = 0;
  m_RespText.clear();
  m_Exception.clear();
  response.clear();

  std::unique_ptr<CURL, TCurlCleanup> curl(curl_easy_init());
  curl_slist* list = curl_slist_append(nullptr, "Pragma: no-cache");
  list = curl_slist_append(list, "Cache-Control: no-cache");
  list = curl_slist_append(list, ("Accept: " + m_Accept).c_str());
  // libcurl would otherwise wait for "100 Continue" on larger bodies.
  list = curl_slist_append(list, "Expect:");
  if (body != nullptr) {
    list = curl_slist_append(list, ("Content-Type: " + m_ContentType).c_str());
  }
  for (const auto& [name, value] : headers) {
    list = curl_slist_append(list, (name + ": " + value).c_str());
  }
  std::unique_ptr<curl_slist, TSlistFree> headerList(list);
  TTransfer transfer;
  transfer.m_Limit = m_MaxResponseBytes;
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, m_Url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, m_UserAgent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  if (m_ConnectTimeout > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_ConnectTimeout));
  }
  if (m_ReadTimeout > 0) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(m_ConnectTimeout + m_ReadTimeout));
  }
  if (!m_Username.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(c, CURLOPT_USERNAME, m_Username.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, m_Password.c_str());
  }
  if (body != nullptr) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(c);
  double seconds = 0;
  curl_easy_getinfo(c, CURLINFO_TOTAL_TIME, &seconds);
  m_ElapsedMs = static_cast<int64_t>(seconds * 1000);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK) {
    m_RespCode = static_cast<int>(status);
    m_Exception = transfer.m_TooLong
                      ? std::string("ESocketError:Response too long")
                      : std::string(ErrorClassOf(code)) + ":" +
                            (errorText[0] != 0 ? errorText : curl_easy_strerror(code));
    return false;
  }
  m_RespCode = static_cast<int>(status);
  m_RespText = transfer.m_StatusText;
  response = std::move(transfer.m_Body);
  return m_RespCode >= 200 && m_RespCode <= 299;
}
