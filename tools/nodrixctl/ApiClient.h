#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/json/JSON.h"
#include "foundation/runtime/Exceptions.h"

// An error answer of the service's JSON API ({"error": {"code", "message",
// "field"}}). what() is the line nodrixctl prints: "message (code)", with
// the field when the answer names one.
class EApiError : public Exception {
 public:
  EApiError(long status, std::string code, const std::string& text);
  long Status() const { return m_Status; }
  const std::string& Code() const { return m_Code; }

 private:
  long m_Status;
  std::string m_Code;
};

// The service does not run: no api.token in its data folder, or nobody
// listens at its address.
class EServiceNotRunning : public Exception {
 public:
  using Exception::Exception;
};

// A successful answer: the body as received and parsed, a JSON object but
// for "204 No Content" (null then).
struct TApiAnswer {
  long m_Status = 0;
  std::string m_Text;
  TJSONObjectPtr m_Json;
};

// A client of the JSON API of one service: its base URL
// ("http://127.0.0.1:2388/nodrix/api/v1") and the bearer token sent with
// every request. Each request raises EApiError for an error answer and
// Exception when the service cannot be reached or answers something other
// than JSON. Messages name the URL, never the token.
class TApiClient {
 public:
  TApiClient(std::string baseUrl, std::string token);

  const std::string& BaseUrl() const { return m_BaseUrl; }

  // path below the base: "/switches/3".
  TApiAnswer Get(const std::string& path) const;
  TApiAnswer Post(const std::string& path, const TJSONObject& body) const;
  TApiAnswer Delete(const std::string& path) const;

 private:
  TApiAnswer Send(const char* method, const std::string& path, const TJSONObject* body) const;

  std::string m_BaseUrl;
  std::string m_Token;
};

// The API's base for a URL the user gives: "http://pc2:2388" (with or
// without "/") gets the API's path, "/nodrix/api/v1", appended; a URL with
// a path is the base itself. Nothing for a URL other than http:// or https://.
std::optional<std::string> ApiBaseUrl(const std::string& url);
// The base of the service on this computer serving on port.
std::string LocalApiBaseUrl(int64_t port);
