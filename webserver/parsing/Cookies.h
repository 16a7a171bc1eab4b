#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/runtime/DateTime.h"

// The Cookie request header and the Set-Cookie response header.

struct TCookie {
  std::string Name;
  std::string Value;

  bool operator==(const TCookie&) const = default;
};

// The name=value pairs of a Cookie header, in order. Pairs are separated by
// ";"; blanks around names and values are dropped and a value in double
// quotes loses its quotes. A pair without "=" or with an empty name is
// skipped; an empty value is kept.
std::vector<TCookie> ParseCookieHeader(std::string_view header);

// The value of the first cookie of that name (names compare with case, as
// browsers do); empty when absent.
std::string GetCookieValue(std::string_view header, std::string_view name);

// A local date-time as a cookie expiry date in GMT: "Tue, 5-Mar-2024 14:07:09 GMT"
// (English names, day without leading zero). The zone offset is the one in
// force at that date in the process's time zone.
std::string FormatCookieDate(TDateTime localTime);

// The Set-Cookie value: name=value; expires=<date>[; path=<path>][; HttpOnly]; SameSite=Lax.
// An expires of 0 means 120 months after now; the path is left out when it
// is blank. Raises EInvalidOperation "Invalid character in cookie" for an
// empty name, a name that is not an HTTP token, or a control character or
// ";" in the value or path, which would change the header's meaning.
std::string SetCookieHeaderValue(std::string_view name, std::string_view value,
                                 std::string_view path, TDateTime expires, bool httpOnly,
                                 TDateTime now);

// The Set-Cookie value that makes the browser drop the cookie: an empty
// value that expired 120 months before now. A cookie set with a path is only
// removed with the same path.
std::string RemoveCookieHeaderValue(std::string_view name, TDateTime now,
                                    std::string_view path = {});
