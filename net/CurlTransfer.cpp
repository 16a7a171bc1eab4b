/*
 * Runs one HTTP or HTTPS request at a time through libcurl's multi interface, so that another
 * thread can abort it. The constructor fixes the options common to every request, and the setters
 * change per-request options on the easy handle. Perform resets the result state, drives Run's
 * wait loop, then reads status, final URL and time back from libcurl. OnHeader, OnBody and
 * AddTrustedCAs record into the object through the pointer given as their data, and ErrorOf merges
 * the flags they set with libcurl's code into one error.
 */
#include "net/CurlTransfer.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// How long one wait for the sockets lasts before the abort flag is looked at
// again; Abort wakes the wait at once, so this bounds only the flag's delay.
constexpr int kPollIntervalMs = 200;

// curl_global_init is not thread-safe: the first transfer of the process
// runs it, under the static's guard.
bool LibcurlReady() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

TTransferFailure FailureOf(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return TTransferFailure::kNone;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TTransferFailure::kNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return TTransferFailure::kCouldNotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return TTransferFailure::kTimeout;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
      return TTransferFailure::kConnectionBroken;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_USE_SSL_FAILED:
      return TTransferFailure::kTls;
    case CURLE_ABORTED_BY_CALLBACK:
      return TTransferFailure::kAborted;
    default:
      return TTransferFailure::kOther;
  }
}

}  // namespace

// A failed setup leaves a handle null and returns early; Perform then answers "Cannot set up
// libcurl" instead of running.
TCurlTransfer::TCurlTransfer() {
  if (!LibcurlReady() || (m_Easy = curl_easy_init()) == nullptr ||
      (m_Multi = curl_multi_init()) == nullptr) {
    return;  // Perform reports it
  }
  // NOSIGNAL keeps libcurl from using signals, as multithreaded programs need; only http and https
  // are allowed; the empty proxy keeps libcurl from taking one from the environment; redirects are
  // not followed.
  curl_easy_setopt(m_Easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(m_Easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(m_Easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(m_Easy, CURLOPT_PROXY, "");
  curl_easy_setopt(m_Easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(m_Easy, CURLOPT_ERRORBUFFER, m_ErrorText);
  curl_easy_setopt(m_Easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(m_Easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(m_Easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(m_Easy, CURLOPT_WRITEDATA, this);
  SetHeaders({});
  SetTlsPolicy({});
}

TCurlTransfer::~TCurlTransfer() {
  if (m_Multi != nullptr) {
    curl_multi_cleanup(m_Multi);
  }
  if (m_Easy != nullptr) {
    curl_easy_cleanup(m_Easy);
  }
}

void TCurlTransfer::SetUrl(const std::string& url) {
  curl_easy_setopt(m_Easy, CURLOPT_URL, url.c_str());
}

void TCurlTransfer::SetUserAgent(const std::string& agent) {
  curl_easy_setopt(m_Easy, CURLOPT_USERAGENT, agent.c_str());
}

void TCurlTransfer::SetHeaders(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const std::string& line : lines) {
    list = curl_slist_append(list, line.c_str());
  }
  // Otherwise libcurl waits for "100 Continue" before larger bodies.
  m_Headers.reset(curl_slist_append(list, "Expect:"));
  curl_easy_setopt(m_Easy, CURLOPT_HTTPHEADER, m_Headers.get());
}

void TCurlTransfer::SetPostBody(std::string body) {
  m_PostBody = std::move(body);
  // libcurl reads the body from this pointer during Perform, so it must live in m_PostBody; the
  // explicit size lets bodies with zero bytes inside go whole.
  curl_easy_setopt(m_Easy, CURLOPT_POSTFIELDS, m_PostBody.data());
  curl_easy_setopt(m_Easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_PostBody.size()));
}

void TCurlTransfer::SetTimeouts(const TTransferTimeouts& timeouts) {
  curl_easy_setopt(m_Easy, CURLOPT_CONNECTTIMEOUT_MS, timeouts.m_ConnectMs);
  curl_easy_setopt(m_Easy, CURLOPT_TIMEOUT_MS, timeouts.m_TotalMs);
  // A limit of 1 byte per second held for m_IdleSeconds ends a stalled transfer; with zero seconds
  // the limit is 0, which turns the check off.
  curl_easy_setopt(m_Easy, CURLOPT_LOW_SPEED_LIMIT, timeouts.m_IdleSeconds > 0 ? 1L : 0L);
  curl_easy_setopt(m_Easy, CURLOPT_LOW_SPEED_TIME, timeouts.m_IdleSeconds);
}

void TCurlTransfer::SetTlsPolicy(TTlsPolicy policy) {
  m_Tls = std::move(policy);
  const bool verify = !m_Tls.m_SkipVerification;
  curl_easy_setopt(m_Easy, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
  // Level 2 requires the certificate to match the host name; TLS 1.2 is the minimum. The CA
  // callback is installed only when a file is named, and cleared otherwise.
  curl_easy_setopt(m_Easy, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  curl_easy_setopt(m_Easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(m_Easy, CURLOPT_SSL_CTX_FUNCTION,
                   m_Tls.m_CAFile.empty() ? nullptr : &AddTrustedCAs);
  curl_easy_setopt(m_Easy, CURLOPT_SSL_CTX_DATA, this);
}

void TCurlTransfer::Abort() {
  m_Aborted = true;
  if (m_Multi != nullptr) {
    // Wakes a curl_multi_poll in Run at once, so the loop sees the flag without waiting out
    // kPollIntervalMs.
    curl_multi_wakeup(m_Multi);
  }
}

bool TCurlTransfer::AbortRequested() const {
  return m_Aborted || (m_AbortFlag != nullptr && m_AbortFlag->load());
}

size_t TCurlTransfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<TCurlTransfer*>(self);
  const std::string_view line(data, size * count);
  if (auto status = ParseStatusLine(line)) {
    // A new response (after a redirect or an interim one) replaces the last.
    transfer.m_Result.m_StatusLine = std::move(status->m_Line);
    transfer.m_Result.m_StatusText = std::move(status->m_Text);
    // For example, after "HTTP/1.1 100 Continue" and then "HTTP/1.1 200 OK", only the 200's
    // headers remain.
    transfer.m_Result.m_Headers.clear();
  } else if (auto header = ParseHeaderLine(line)) {
    transfer.m_Result.m_Headers.push_back(std::move(*header));
  }
  return size * count;
}

// Returning less than it was given ends the transfer.
size_t TCurlTransfer::OnBody(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<TCurlTransfer*>(self);
  const size_t length = size * count;
  if (transfer.m_StopAtBody) {
    transfer.m_BodyStopped = true;
    return 0;
  }
  // Written as a subtraction so that no sum can overflow; the body never exceeds the maximum, so
  // it cannot underflow either. With a limit of 10, 8 bytes held and 3 arriving, 3 > 2, and the
  // transfer stops with none of the chunk kept.
  if (length > transfer.m_MaxBodyBytes - transfer.m_Result.m_Body.size()) {
    transfer.m_BodyTooLarge = true;
    return 0;
  }
  transfer.m_Result.m_Body.append(data, length);
  return length;
}

CURLcode TCurlTransfer::AddTrustedCAs(CURL*, void* sslContext, void* self) {
  auto& transfer = *static_cast<TCurlTransfer*>(self);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  // Loads the file into the store of the context that libcurl has already prepared; on failure the
  // flag lets ErrorOf name the file rather than report a generic TLS error.
  if (X509_STORE_load_file(store, transfer.m_Tls.m_CAFile.c_str()) != 1) {
    transfer.m_CAFileFailed = true;
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

CURLcode TCurlTransfer::Run() {
  if (curl_multi_add_handle(m_Multi, m_Easy) != CURLM_OK) {
    return CURLE_FAILED_INIT;
  }
  CURLcode code = CURLE_OK;
  int running = 1;
  // Each round lets libcurl do what it can, then waits until a socket is ready, a wakeup comes or
  // the interval passes; the abort flag is checked between rounds.
  while (running > 0 && !AbortRequested()) {
    if (curl_multi_perform(m_Multi, &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    if (running > 0) {
      curl_multi_poll(m_Multi, nullptr, 0, kPollIntervalMs, nullptr);
    }
  }
  // Still running with no multi error means the loop ended only because of an abort.
  m_EndedByAbort = running > 0 && code == CURLE_OK;
  int pending = 0;
  // The finished transfer's result replaces code; an aborted transfer never finished, so code
  // stays CURLE_OK in that case.
  while (CURLMsg* message = curl_multi_info_read(m_Multi, &pending)) {
    if (message->msg == CURLMSG_DONE) {
      code = message->data.result;
    }
  }
  curl_multi_remove_handle(m_Multi, m_Easy);
  return code;
}

TTransferError TCurlTransfer::ErrorOf(CURLcode code) const {
  // Order matters: an abort or a refusal in OnBody makes libcurl report its own error, so these
  // flags are checked before code. A write error after m_StopAtBody is a wanted stop and counts as
  // success.
  if (m_EndedByAbort) {
    return {TTransferFailure::kAborted, CURLE_ABORTED_BY_CALLBACK, "Transfer aborted"};
  }
  if (m_BodyTooLarge) {
    return {TTransferFailure::kBodyTooLarge, code, "Response too long"};
  }
  if (m_CAFileFailed) {
    return {TTransferFailure::kCAFileUnreadable, code,
            "Unable to read the CA file " + m_Tls.m_CAFile};
  }
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && m_BodyStopped)) {
    return {};
  }
  // libcurl's error buffer is more specific than the generic text for the code, so it is used
  // whenever it was filled.
  return {FailureOf(code), code, m_ErrorText[0] != '\0' ? m_ErrorText : curl_easy_strerror(code)};
}

TTransferResult TCurlTransfer::Perform() {
  m_Result = {};
  m_BodyTooLarge = m_BodyStopped = m_CAFileFailed = m_EndedByAbort = false;
  m_ErrorText[0] = '\0';
  if (m_Easy == nullptr || m_Multi == nullptr) {
    m_Result.m_Error = {TTransferFailure::kOther, CURLE_FAILED_INIT, "Cannot set up libcurl"};
    return std::move(m_Result);
  }
  if (AbortRequested()) {
    m_EndedByAbort = true;
    m_Result.m_Error = ErrorOf(CURLE_ABORTED_BY_CALLBACK);
    return std::move(m_Result);
  }
  const CURLcode code = Run();
  curl_easy_getinfo(m_Easy, CURLINFO_RESPONSE_CODE, &m_Result.m_Status);
  const char* url = nullptr;
  if (curl_easy_getinfo(m_Easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) {
    m_Result.m_EffectiveUrl = url;
  }
  curl_off_t microseconds = 0;
  curl_easy_getinfo(m_Easy, CURLINFO_TOTAL_TIME_T, &microseconds);
  // For example, 1,234,567 microseconds give 1234 ms.
  m_Result.m_ElapsedMs = microseconds / 1000;
  m_Result.m_Error = ErrorOf(code);
  return std::move(m_Result);
}
