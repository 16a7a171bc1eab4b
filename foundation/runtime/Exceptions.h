#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

// The root of the system's own exceptions. Messages are the texts the rest of
// the system logs and shows, so they are part of the behaviour.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An operation called in a state or with a name it cannot serve.
class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

// An index outside a list.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// A text that does not convert to the value asked for ("'1-2' is not a valid
// integer value").
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Clone() on an entity that cannot be copied.
class CloneNotSupportedException : public Exception {
 public:
  using Exception::Exception;
};

// The unqualified class name of a type ("EInvalidOperation", "runtime_error").
std::string DemangledClassName(const std::type_info& type);

// The class name of an exception as log lines show it.
std::string ExceptionClassName(const std::exception& e);

// An exception as log lines show it: "<class><separator><message>"
// ("EFOpenError: Cannot open file ...").
std::string DescribeException(const std::exception& e, std::string_view separator = ": ");

// "List index out of bounds (5)".
[[noreturn]] void ThrowListIndexError(long long index);
