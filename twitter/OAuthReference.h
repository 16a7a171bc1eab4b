#pragma once

#include <string>

// What python3-oauthlib computes for a request as it was sent.
struct TOAuthReference {
  std::string m_BaseString;
  std::string m_Signature;  // Base64, not percent-encoded
};

// Runs the reference script under the system's python3. Raises
// std::runtime_error when it cannot run or answers no JSON.
TOAuthReference ComputeOAuthReference(const std::string& method, const std::string& url,
                                      const std::string& authorization,
                                      const std::string& consumerSecret,
                                      const std::string& tokenSecret);
