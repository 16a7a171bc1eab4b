#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// One HTTP request at a time over libcurl. A request succeeds with a status
// from 200 to 299; otherwise it returns false and keeps the reason: the
// status code and text of an HTTP error, or the transport error in
// GetException ("class:message"). Redirects are not followed. HTTPS
// verifies the server's certificate.
//
// Threading: one object per thread.
class THttpClient {
 public:
  // Answers longer than this are cut off and count as a transport error.
  static constexpr size_t kDefaultMaxResponseBytes = size_t{1} << 20;

  THttpClient(std::string url, std::string userAgent);

  void SetUrl(std::string url) { m_Url = std::move(url); }
  void SetUserAgent(std::string agent) { m_UserAgent = std::move(agent); }
  void SetAccept(std::string accept) { m_Accept = std::move(accept); }
  void SetContentType(std::string type) { m_ContentType = std::move(type); }
  void SetCredentials(std::string user, std::string password);
  void SetConnectTimeout(int milliseconds) { m_ConnectTimeout = milliseconds; }
  void SetReadTimeout(int milliseconds) { m_ReadTimeout = milliseconds; }
  void SetMaxResponseBytes(size_t bytes) { m_MaxResponseBytes = bytes; }
  // Sent with the next request only.
  void AddHeader(const std::string& name, const std::string& value);
  void ClearHeaders() { m_Headers.clear(); }

  // Raise EInvalidOperation "Undefined URL parameter" or "Undefined
  // UserAgent parameter" before any network activity.
  bool Get(std::string& response);
  bool Post(const std::string& body, std::string& response);

  int GetRespCode() const { return m_RespCode; }
  const std::string& GetRespText() const { return m_RespText; }
  const std::string& GetException() const { return m_Exception; }
  // Milliseconds the last request took.
  int64_t GetElapsedMs() const { return m_ElapsedMs; }
  // True when the URL asks for TLS.
  bool UsesTls() const;

 private:
  bool Perform(const std::string* body, std::string& response);

  std::string m_Url;
  std::string m_UserAgent;
  std::string m_Accept = "text/html";
  std::string m_ContentType = "application/x-www-form-urlencoded";
  std::string m_Username;
  std::string m_Password;
  int m_ConnectTimeout = 0;
  int m_ReadTimeout = 0;
  size_t m_MaxResponseBytes = kDefaultMaxResponseBytes;
  std::vector<std::pair<std::string, std::string>> m_Headers;
  int m_RespCode = 0;
  std::string m_RespText;
  std::string m_Exception;
  int64_t m_ElapsedMs = 0;
};
