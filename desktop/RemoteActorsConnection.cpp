#include "desktop/RemoteActorsConnection.h"

#include <curl/curl.h>

#include "desktop/RemoteActors.h"

namespace {

constexpr long kConnectTimeoutMs = 5000;
constexpr long kReadTimeoutSeconds = 120;
// How long one wait for the socket lasts before the abort flag is looked at
// again; Abort wakes the wait at once, so this is only a safety net.
constexpr int kPollIntervalMs = 1000;

size_t AppendBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

struct TCurlSlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

struct TRemoteActorsConnection::TCurl {
  TCurl() {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK || (m_Easy = curl_easy_init()) == nullptr ||
        (m_Multi = curl_multi_init()) == nullptr) {
      Free();
      throw Exception("Could not create an HTTP connection");
    }
  }
  ~TCurl() { Free(); }
  void Free() {
    if (m_Multi != nullptr) {
      curl_multi_cleanup(m_Multi);
    }
    if (m_Easy != nullptr) {
      curl_easy_cleanup(m_Easy);
    }
  }

  CURL* m_Easy = nullptr;
  CURLM* m_Multi = nullptr;  // lets Abort wake a waiting exchange
  std::unique_ptr<curl_slist, TCurlSlistFree> m_Headers;
};

TRemoteActorsConnection::TRemoteActorsConnection(const std::string& clientId,
                                                 const std::string& instance)
    : m_Curl(std::make_unique<TCurl>()) {
  curl_slist* headers = nullptr;
  for (const std::string& header :
       {std::string("Pragma: no-cache"), std::string("Cache-Control: no-cache"),
        std::string(TRemoteActors::kClientIdHeader) + ": " + clientId,
        std::string(TRemoteActors::kInstanceHeader) + ": " + instance,
        std::string("Content-Type: ") + TRemoteActors::kContentType,
        // No "Expect: 100-continue" round trip before larger batches.
        std::string("Expect:")}) {
    headers = curl_slist_append(headers, header.c_str());
  }
  m_Curl->m_Headers.reset(headers);
  CURL* c = m_Curl->m_Easy;
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "-");
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // the service is on this computer
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kReadTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, AppendBody);
}

TRemoteActorsConnection::~TRemoteActorsConnection() = default;

TRemoteActorsReply TRemoteActorsConnection::Post(const std::string& url, const std::string& body) {
  if (m_Aborted) {
    throw ERemoteActorsAborted("Connection closed");
  }
  TRemoteActorsReply reply;
  CURL* c = m_Curl->m_Easy;
  char errorText[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.m_Body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_multi_add_handle(m_Curl->m_Multi, c);
  CURLcode result = CURLE_OK;
  for (int running = 1; running > 0 && !m_Aborted;) {
    if (curl_multi_perform(m_Curl->m_Multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running > 0) {
      curl_multi_poll(m_Curl->m_Multi, nullptr, 0, kPollIntervalMs, nullptr);
    }
  }
  int pending = 0;
  while (CURLMsg* message = curl_multi_info_read(m_Curl->m_Multi, &pending)) {
    if (message->msg == CURLMSG_DONE) {
      result = message->data.result;
    }
  }
  curl_multi_remove_handle(m_Curl->m_Multi, c);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  if (m_Aborted) {
    throw ERemoteActorsAborted("Connection closed");
  }
  if (result != CURLE_OK) {
    throw ERemoteActorsSocketError(errorText[0] != '\0' ? errorText : curl_easy_strerror(result));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.m_Status);
  if (reply.m_Status >= 400) {
    throw ERemoteActorsHttpError("HTTP " + std::to_string(reply.m_Status));
  }
  return reply;
}

void TRemoteActorsConnection::Abort() {
  m_Aborted = true;
  curl_multi_wakeup(m_Curl->m_Multi);
}
