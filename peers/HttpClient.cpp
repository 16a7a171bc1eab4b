/*
 * Carries out THttpClient's GET and POST requests, each through one fresh TCurlTransfer. Perform
 * turns the client's settings into header lines, a body cap, time limits and handle options, then
 * runs the transfer. It stores the status code, reason text and elapsed time, and on a transport
 * failure an error string made of an exception class name and libcurl's message.
 */
#include "peers/HttpClient.h"

#include "foundation/runtime/Exceptions.h"
#include "net/CurlTransfer.h"
#include "peers/Uri.h"

namespace {

// Maps a transfer failure to the class name put before GetException's message. Time-outs get their
// own name, TLS and CA-file failures share one, and every other failure counts as a socket error.
const char* ErrorClassOf(TTransferFailure failure) {
  switch (failure) {
    case TTransferFailure::kTimeout:
      return "ETimeoutError";
    case TTransferFailure::kTls:
    case TTransferFailure::kCAFileUnreadable:
      return "ESSLError";
    default:
      return "ESocketError";
  }
}

}  // namespace

THttpClient::THttpClient(std::string url, std::string userAgent)
    : m_Url(std::move(url)), m_UserAgent(std::move(userAgent)) {}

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
  // Results of the previous request are reset before the new transfer.
  m_RespCode = 0;
  m_RespText.clear();
  m_Exception.clear();
  response.clear();

  std::vector<std::string> lines = {"Pragma: no-cache", "Cache-Control: no-cache",
                                    "Accept: " + m_Accept};
  if (body != nullptr) {
    lines.push_back("Content-Type: " + m_ContentType);
  }
  for (const auto& [name, value] : headers) {
    lines.push_back(name + ": " + value);
  }
  TCurlTransfer transfer;
  transfer.SetUrl(m_Url);
  transfer.SetUserAgent(m_UserAgent);
  transfer.SetHeaders(lines);
  transfer.SetMaxBodyBytes(m_MaxResponseBytes);
  // The total limit is connect plus read time, e.g. 3000 and 5000 ms give 8000. With no read time
  // the total is left to libcurl.
  transfer.SetTimeouts(
      {m_ConnectTimeout, m_ReadTimeout > 0 ? m_ConnectTimeout + m_ReadTimeout : 0, 0});
  if (body != nullptr) {
    transfer.SetPostBody(*body);
  }
  CURL* c = transfer.Handle();
  // Each request closes its connection after use instead of keeping it.
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  if (!m_Username.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(c, CURLOPT_USERNAME, m_Username.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, m_Password.c_str());
  }

  TTransferResult result = transfer.Perform();
  m_ElapsedMs = result.m_ElapsedMs;
  // The status is stored before the failure check, so a failed transfer still leaves whatever
  // status arrived, 0 when none did.
  m_RespCode = static_cast<int>(result.m_Status);
  if (result.Failed()) {
    m_Exception =
        std::string(ErrorClassOf(result.m_Error.m_Failure)) + ":" + result.m_Error.m_Message;
    return false;
  }
  m_RespText = result.m_StatusText;
  response = std::move(result.m_Body);
  // Statuses outside 200 to 299, redirects included since none are followed, return false with
  // code and text kept and no exception string.
  return m_RespCode >= 200 && m_RespCode <= 299;
}
