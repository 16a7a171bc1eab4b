#pragma once

#include <functional>
#include <string>

#include "foundation/runtime/Exceptions.h"

// Debug texts with every object identity ("@7F12AB[") shown as "@ADDR[", so
// that tests can compare whole texts.
inline std::string WithoutAddresses(const std::string& text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t end = i + 1;
    while (text[i] == '@' && end < text.size() &&
           ((text[end] >= '0' && text[end] <= '9') || (text[end] >= 'A' && text[end] <= 'F'))) {
      ++end;
    }
    if (end > i + 1 && end < text.size() && text[end] == '[') {
      result += "@ADDR[";
      i = end;
    } else {
      result += text[i];
    }
  }
  return result;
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
