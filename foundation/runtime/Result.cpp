/*
 * Builds failure texts and the exception raised when a TResult is read from the side it does not
 * hold.
 */
#include "foundation/runtime/Result.h"

#include "foundation/runtime/Exceptions.h"

std::string TFailure::Text() const {
  return m_Kind.empty() ? m_Message : m_Kind + ": " + m_Message;
}

TFailure TFailure::FromSystem(std::error_code code, const std::string& what) {
  // The kind stays empty, so Text() is just what plus the system's wording, such as "bind: Cannot
  // assign requested address".
  return {{}, code, what + ": " + code.message()};
}

TFailure TFailure::FromErrno(int error, const std::string& what) {
  return FromSystem({error, std::system_category()}, what);
}

TFailure TFailure::FromException(const std::exception& e) {
  return {ExceptionClassName(e), {}, e.what()};
}

void ThrowWrongResultSide(const char* asked, const TFailure* failure) {
  std::string message = std::string(asked) + "() of a result that holds ";
  message += failure != nullptr ? "the failure \"" + failure->Text() + "\"" : "a value";
  throw EInvalidOperation(message);
}
