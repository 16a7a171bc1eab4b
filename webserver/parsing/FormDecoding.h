#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Percent-decoding and application/x-www-form-urlencoded bodies.
//
// Every decoder comes in two forms. The lenient one keeps an invalid escape
// (a "%" not followed by two hexadecimal digits) as it is written. The checked
// one returns std::nullopt for it, so that the caller can answer 400 Bad
// Request instead of acting on a value the client did not mean. Decoded
// values are the raw bytes the client encoded (usually UTF-8); "%00" gives a
// NUL byte.

struct TFormParameter {
  std::string Name;
  std::string Value;

  bool operator==(const TFormParameter&) const = default;
};

// In the order of the body; a name may occur more than once.
using TFormParameters = std::vector<TFormParameter>;

// Decodes %XX escapes; "+" stays a plus sign.
std::string URLDecode(std::string_view text);
std::optional<std::string> URLDecodeChecked(std::string_view text);

// A decoded URL path made fit for a header such as Location: every byte but
// letters, digits, "/" and "-._~!$&'()*+,;=:@" becomes %XX (upper case), so
// that a space, "?", "#", "%" or a line break in a file name stays part of
// the path.
std::string URLEncodePath(std::string_view path);

// A form body: split at "&", each piece split at its first "=" into name and
// value (a piece without "=" is a name with an empty value; empty pieces are
// skipped), then in each "+" becomes a space and the escapes are decoded.
TFormParameters ParseFormUrlEncoded(std::string_view body);
std::optional<TFormParameters> ParseFormUrlEncodedChecked(std::string_view body);

// The first parameter of that name, compared without case; nullptr when absent.
const TFormParameter* FindFormParameter(const TFormParameters& parameters, std::string_view name);

// A form value read as a Boolean: false when absent, otherwise true unless
// the value, trimmed and lower-cased, is "false" (so "0" and "" are true).
bool FormBoolean(std::optional<std::string_view> value);
