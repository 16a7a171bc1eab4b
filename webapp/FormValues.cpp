/*
 * Turns form text into numbers without ever throwing. WholeNumber takes only a complete signed
 * decimal that fits in 64 bits, and FormInt64 and LenientBoolean build on it.
 */
#include "webapp/FormValues.h"

#include <charconv>

#include "foundation/runtime/TextCase.h"
#include "webserver/HttpRequest.h"

std::optional<int64_t> WholeNumber(std::string_view text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so stop != end rejects "12a". Leading
  // blanks, "+" and overflow already set an error.
  if (text.empty() || error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return value;
}

int64_t FormInt64(const THttpRequest& request, const std::string& field, int64_t fallback) {
  return WholeNumber(request.GetFormParameter(field)).value_or(fallback);
}

bool LenientBoolean(std::string_view text) {
  const std::string_view trimmed = Trim(text);
  // "false" and other words fall through to WholeNumber, which fails, so they give false.
  if (SameText(trimmed, "true")) {
    return true;
  }
  const std::optional<int64_t> number = WholeNumber(trimmed);
  return number.has_value() && *number != 0;
}
