#pragma once

#include <functional>
#include <regex>
#include <string>

#include "foundation/runtime/Exceptions.h"

// Debug texts with every object identity ("@7F12AB[") shown as "@ADDR[", so
// that tests can compare whole texts.
inline std::string WithoutAddresses(const std::string& text) {
  static const std::regex kAddress("@[0-9A-F]+\\[");
  return std::regex_replace(text, kAddress, "@ADDR[");
}

// The message of the exception of class E that action raises.
template <class E = Exception>
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const E& e) {
    return e.what();
  }
  return "(no exception)";
}
