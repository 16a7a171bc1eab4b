#pragma once

#include <string>
#include <vector>

// What one GET to the Twitter API brought back.
struct TTwitterHttpResult {
  int m_Code = 0;            // HTTP status; 0 when none came
  std::string m_StatusText;  // "Unauthorized"
  std::string m_Body;
  std::string m_Error;  // the transport's error text, empty when it had none
  bool Succeeded() const { return m_Error.empty() && m_Code >= 200 && m_Code <= 299; }
};

// One GET through libcurl. HTTPS verifies the server's certificate (against
// the system's authorities and, when it is not empty, caFile's); plain HTTP is
// refused unless the host is this computer, so tokens never cross a network
// in clear. No redirects are followed. Bounded: 10 s to connect, 30 s in all.
TTwitterHttpResult TwitterHttpGet(const std::string& url, const std::vector<std::string>& headers,
                                  const std::string& userAgent, const std::string& caFile);
