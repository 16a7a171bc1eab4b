#pragma once

// What the translation units of TSyncManager share; not for other users.

#include <string>

namespace sync_internal {

// "192.168.1.20" -> "192.168.1."
inline std::string NetworkPrefix(const std::string& address) {
  const size_t dot = address.rfind('.');
  return dot == std::string::npos ? std::string() : address.substr(0, dot + 1);
}

}  // namespace sync_internal
