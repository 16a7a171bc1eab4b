#pragma once

// What the translation units of TSyncManager share; not for other users.

#include <exception>
#include <string>

#include "foundation/runtime/Exceptions.h"

namespace sync_internal {

inline std::string Describe(const std::exception& e) {
  return ExceptionClassName(e) + ": " + e.what();
}

// "192.168.1.20" -> "192.168.1."
inline std::string NetworkPrefix(const std::string& address) {
  const size_t dot = address.rfind('.');
  return dot == std::string::npos ? std::string() : address.substr(0, dot + 1);
}

}  // namespace sync_internal
