/*
 * Sends each API request as one libcurl transfer with a bearer token, a JSON Accept header, fixed
 * timeouts and a cap on the answer size. It then sorts the outcome. A refused connection becomes
 * EServiceNotRunning and any other transfer failure a plain Exception. A status outside 2xx
 * becomes an EApiError built from the body's error object, and a 2xx answer that is not a JSON
 * object, except 204, becomes an Exception. ApiBaseUrl and LocalApiBaseUrl build the base URL that
 * the client puts before each path.
 */
#include "tools/nodrixctl/ApiClient.h"

#include <vector>

#include "foundation/misc/Diagnostics.h"
#include "net/CurlTransfer.h"

namespace {

constexpr const char* kApiPath = "/nodrix/api/v1";
constexpr TTransferTimeouts kTimeouts{5000, 30000, 0};
// Far beyond the longest list of switches or tokens a service keeps.
constexpr size_t kMaxAnswerBytes = 8 * 1024 * 1024;

// Null for an empty body or one that is not JSON.
TJSONObjectPtr ParseBody(const std::string& body) {
  try {
    // Parse errors are caught here, so a body that is not JSON gives null rather than an
    // exception.
    return body.empty() ? nullptr : TJSONObject::Parse(body);
  } catch (const std::exception&) {
    return nullptr;
  }
}

EApiError ErrorOf(const TTransferResult& result, const TJSONObject* json, const std::string& url) {
  const TJSONObject* error =
      json != nullptr && json->IsObject() ? json->GetValue("error") : nullptr;
  if (error == nullptr || !error->IsObject()) {
    // Without an error object, the text is the status line and the URL, and the code is empty.
    return EApiError(result.m_Status, "", result.m_StatusLine + " from " + url);
  }
  const std::string code = error->GetValueString("code", "");
  // For message "no such switch", code "not_found" and field "id" this gives "no such switch
  // (not_found, field id)".
  std::string text = error->GetValueString("message", "") + " (" + code;
  if (const std::string field = error->GetValueString("field", ""); !field.empty()) {
    text += ", field " + field;
  }
  text += ")";
  if (result.m_Status == 401) {
    // For 401 a prefix explains that the token was refused.
    text = "the service refused the token: " + text;
  }
  return EApiError(result.m_Status, code, text);
}

}  // namespace

EApiError::EApiError(long status, std::string code, const std::string& text)
    : Exception(text), m_Status(status), m_Code(std::move(code)) {}

TApiClient::TApiClient(std::string baseUrl, std::string token)
    : m_BaseUrl(std::move(baseUrl)), m_Token(std::move(token)) {}

TApiAnswer TApiClient::Get(const std::string& path) const {
  return Send("GET", path, nullptr);
}

TApiAnswer TApiClient::Post(const std::string& path, const TJSONObject& body) const {
  return Send("POST", path, &body);
}

TApiAnswer TApiClient::Delete(const std::string& path) const {
  return Send("DELETE", path, nullptr);
}

TApiAnswer TApiClient::Send(const char* method, const std::string& path,
                            const TJSONObject* body) const {
  // The path is appended as it is, so it must begin with "/".
  const std::string url = m_BaseUrl + path;
  TCurlTransfer transfer;
  transfer.SetUrl(url);
  transfer.SetUserAgent("nodrixctl/" + TDiagnostics::GetBuildVersion());
  transfer.SetTimeouts(kTimeouts);
  transfer.SetMaxBodyBytes(kMaxAnswerBytes);
  // A name such as ".." stays a name: libcurl must not fold it into the path.
  curl_easy_setopt(transfer.Handle(), CURLOPT_PATH_AS_IS, 1L);
  // CURLOPT_CUSTOMREQUEST sets the method word, so one transfer setup serves GET, POST and DELETE.
  curl_easy_setopt(transfer.Handle(), CURLOPT_CUSTOMREQUEST, method);
  std::vector<std::string> headers = {"Authorization: Bearer " + m_Token,
                                      "Accept: application/json"};
  if (body != nullptr) {
    headers.push_back("Content-Type: application/json");
    transfer.SetPostBody(body->Serialize());
  }
  transfer.SetHeaders(headers);
  const TTransferResult result = transfer.Perform();
  // A refused connection is checked before the general failure, so callers can tell a stopped
  // service apart from other network errors.
  if (result.m_Error.m_Failure == TTransferFailure::kCouldNotConnect) {
    throw EServiceNotRunning("the service is not running (cannot connect to " + m_BaseUrl + ")");
  }
  if (result.Failed()) {
    throw Exception("cannot reach " + m_BaseUrl + ": " + result.m_Error.m_Message);
  }
  // The body is parsed before the status check, so an error answer can supply its own message.
  TJSONObjectPtr json = ParseBody(result.m_Body);
  if (result.m_Status < 200 || result.m_Status > 299) {
    throw ErrorOf(result, json.get(), url);
  }
  // Every answer but "204 No Content" is an object.
  if (result.m_Status != 204 && (json == nullptr || !json->IsObject())) {
    throw Exception("the answer of " + url + " (" + result.m_StatusLine + ") is no JSON object");
  }
  return {result.m_Status, result.m_Body, std::move(json)};
}

std::optional<std::string> ApiBaseUrl(const std::string& url) {
  // Without "://", find gives npos and npos + 3 wraps around to 2; the scheme check below rejects
  // such URLs anyway.
  const size_t hostStart = url.find("://") + 3;
  if ((!url.starts_with("http://") && !url.starts_with("https://")) || hostStart == url.size() ||
      url[hostStart] == '/') {
    return std::nullopt;
  }
  std::string base = url;
  const size_t pathStart = url.find('/', hostStart);
  if (pathStart == std::string::npos || pathStart + 1 == url.size()) {
    base = url.substr(0, pathStart) + kApiPath;
  }
  // Trailing slashes are removed so that a path such as "/switches" never produces a double slash.
  while (base.ends_with('/')) {
    base.pop_back();
  }
  return base;
}

std::string LocalApiBaseUrl(int64_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + kApiPath;
}
