/*
 * Derives short class names from runtime type information and builds the log text of an exception
 * from them.
 */
#include "foundation/runtime/Exceptions.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

std::string DemangledClassName(const std::type_info& type) {
  int status = 0;
  // The ABI call returns a malloc'd buffer that std::free releases here; if demangling fails the
  // mangled name is used as it is.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  // Drop namespaces and template arguments: "std::runtime_error" -> "runtime_error".
  if (auto angle = name.find('<'); angle != std::string::npos) {
    name.erase(angle);
  }
  if (auto colon = name.rfind("::"); colon != std::string::npos) {
    name.erase(0, colon + 2);
  }
  return name;
}

std::string ExceptionClassName(const std::exception& e) {
  return DemangledClassName(typeid(e));
}

std::string DescribeException(const std::exception& e, std::string_view separator) {
  std::string text = ExceptionClassName(e);
  text += separator;
  text += e.what();
  return text;
}

void ThrowListIndexError(long long index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}
