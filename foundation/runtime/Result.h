#pragma once

#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

// Why an operation failed, kept up to the place that logs or answers it.
struct TFailure {
  // What names the failure where something does: an exception's class
  // ("EFOpenError"); empty for a system error, whose m_Code names it.
  std::string m_Kind;
  // The system's reason (an errno value) where there is one.
  std::error_code m_Code;
  // What failed and why, as a log line shows it ("Cannot listen on
  // 127.0.0.1 port 2388: Address already in use").
  std::string m_Message;

  // "<kind>: <message>", or the message alone when there is no kind.
  std::string Text() const;

  // what, then the system's words for code.
  static TFailure FromSystem(std::error_code code, const std::string& what);
  // The same for an errno value (saved before anything else can change it).
  static TFailure FromErrno(int error, const std::string& what);
  // The exception's class and message: Text() is DescribeException(e).
  static TFailure FromException(const std::exception& e);
};

// Throws EInvalidOperation: value() of a failure or error() of a success.
[[noreturn]] void ThrowWrongResultSide(const char* asked, const TFailure* failure);

// Either a value or the failure that stands in its place (what
// std::expected<T, TFailure> gives in later C++). value() of a failure and
// error() of a success throw EInvalidOperation.
template <class T>
class [[nodiscard]] TResult {
  static_assert(!std::is_same_v<std::decay_t<T>, TFailure>, "a failure is not a value");

 public:
  TResult(T value) : m_State(std::in_place_index<0>, std::move(value)) {}
  TResult(TFailure failure) : m_State(std::in_place_index<1>, std::move(failure)) {}

  bool has_value() const { return m_State.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return Value(*this); }
  const T& value() const& { return Value(*this); }
  T&& value() && { return std::move(Value(*this)); }

  const TFailure& error() const {
    if (has_value()) {
      ThrowWrongResultSide("error", nullptr);
    }
    return std::get<1>(m_State);
  }

 private:
  template <class TSelf>
  static auto& Value(TSelf& self) {
    if (!self.has_value()) {
      ThrowWrongResultSide("value", &std::get<1>(self.m_State));
    }
    return std::get<0>(self.m_State);
  }

  std::variant<T, TFailure> m_State;
};

// Success without a value, or the failure.
template <>
class [[nodiscard]] TResult<void> {
 public:
  TResult() = default;
  TResult(TFailure failure) : m_Failure(std::move(failure)) {}

  bool has_value() const { return !m_Failure.has_value(); }
  explicit operator bool() const { return has_value(); }

  // Nothing to hand out; throws for a failure like the valued form.
  void value() const {
    if (m_Failure) {
      ThrowWrongResultSide("value", &*m_Failure);
    }
  }
  const TFailure& error() const {
    if (!m_Failure) {
      ThrowWrongResultSide("error", nullptr);
    }
    return *m_Failure;
  }

 private:
  std::optional<TFailure> m_Failure;
};
