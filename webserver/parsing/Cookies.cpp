/*
 * Reads the Cookie header and writes Set-Cookie values. ParseCookieHeader splits a header into
 * trimmed name/value pairs, and GetCookieValue picks the first pair of a name from that list.
 * Set-Cookie values go through CookieHeaderValue, which checks name, value and path before
 * appending expires, the optional path, HttpOnly and SameSite=Lax. FormatCookieDate writes the
 * expiry date, and IncMonth moves the current time 120 months forward for the default date or back
 * for a removal.
 */
#include "webserver/parsing/Cookies.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "foundation/runtime/Exceptions.h"
#include "webserver/parsing/ParsingText.h"

namespace {

// Ten years, used both as the default lifetime of a set cookie and as how far in the past a
// removal dates its expiry.
constexpr int kCookieLifetimeMonths = 120;

// Counts months from year 0 so that a carry into the year is a single division. For 29 Feb 2024
// plus 120: 24288 + 1 + 120 = 24409, which is year 2034, month index 1 (February), and the day is
// clamped to 28. A negative count works the same way while the index stays non-negative.
TDateTime IncMonth(TDateTime value, int months) {
  TDateTimeParts parts = DecodeDateTime(value);
  const int monthIndex = parts.Year * 12 + parts.Month - 1 + months;
  parts.Year = monthIndex / 12;
  parts.Month = monthIndex % 12 + 1;
  parts.Day = std::min(parts.Day, DaysInMonth(parts.Year, parts.Month));
  return EncodeDateTime(parts);
}

bool IsControl(char c) {
  // The unsigned cast keeps bytes from 0x80 up out of the control range; as signed chars they
  // would be negative and counted.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// An HTTP token has at least one character and no control or separator character, so "a b", "a;b"
// and "a=b" are refused as names.
bool IsTokenText(std::string_view text) {
  constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  return !text.empty() && std::none_of(text.begin(), text.end(), [&](char c) {
    return IsControl(c) || kSeparators.find(c) != std::string_view::npos;
  });
}

// Values and paths may be empty. Only control characters (CR and LF among them) and ";" are
// refused, since they would end the header or start a new attribute.
bool IsAttributeText(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return IsControl(c) || c == ';'; });
}

std::string CookieAttributes(TDateTime expires, std::string_view path, bool httpOnly) {
  std::string attributes = "; expires=" + FormatCookieDate(expires);
  if (!path.empty()) {
    attributes += "; path=";
    attributes += path;
  }
  if (httpOnly) {
    attributes += "; HttpOnly";
  }
  // Not sent with cross-site sub-requests or posts: a page of another site
  // cannot act with the user's log-in.
  attributes += "; SameSite=Lax";
  return attributes;
}

std::string CookieHeaderValue(std::string_view name, std::string_view value, std::string_view path,
                              TDateTime expires, bool httpOnly) {
  // The path is trimmed before it is checked and written, so " /nodrix " becomes "/nodrix" and a
  // blank path is left out; name and value are used as given.
  const std::string_view trimmedPath = Trim(path);
  if (!IsTokenText(name) || !IsAttributeText(value) || !IsAttributeText(trimmedPath)) {
    throw EInvalidOperation("Invalid character in cookie");
  }
  return std::string(name) + "=" + std::string(value) +
         CookieAttributes(expires, trimmedPath, httpOnly);
}

}  // namespace

std::vector<TCookie> ParseCookieHeader(std::string_view header) {
  std::vector<TCookie> cookies;
  for (const std::string_view pair : SplitFields(header, ";")) {
    // A pair is split at its first "=", so "eq=a=b" keeps "a=b" as the value.
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos) {
      continue;
    }
    TCookie cookie{std::string(Trim(pair.substr(0, equals))),
                   std::string(Trim(pair.substr(equals + 1)))};
    if (cookie.Name.empty()) {
      continue;
    }
    // The length check keeps a lone quote as the value rather than stripping it to nothing.
    if (cookie.Value.size() >= 2 && cookie.Value.front() == '"' && cookie.Value.back() == '"') {
      cookie.Value = cookie.Value.substr(1, cookie.Value.size() - 2);
    }
    cookies.push_back(std::move(cookie));
  }
  return cookies;
}

std::string GetCookieValue(std::string_view header, std::string_view name) {
  for (TCookie& cookie : ParseCookieHeader(header)) {
    if (cookie.Name == name) {
      // The parsed vector is a temporary, so its value can be moved out.
      return std::move(cookie.Value);
    }
  }
  return {};
}

std::string FormatCookieDate(TDateTime localTime) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The local date-time becomes an absolute time point and is then broken down in UTC, so the zone
  // offset in force at that date applies.
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(TimePointFromDateTime(localTime));
  std::tm gmt{};
  gmtime_r(&seconds, &gmt);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d-%s-%d %02d:%02d:%02d GMT", kDays[gmt.tm_wday],
                gmt.tm_mday, kMonths[gmt.tm_mon], gmt.tm_year + 1900, gmt.tm_hour, gmt.tm_min,
                gmt.tm_sec);
  return text;
}

std::string SetCookieHeaderValue(std::string_view name, std::string_view value,
                                 std::string_view path, TDateTime expires, bool httpOnly,
                                 TDateTime now) {
  // An expires of 0 means no date was given.
  if (expires == 0) {
    expires = IncMonth(now, kCookieLifetimeMonths);
  }
  return CookieHeaderValue(name, value, path, expires, httpOnly);
}

std::string RemoveCookieHeaderValue(std::string_view name, TDateTime now, std::string_view path) {
  // A removal always writes HttpOnly and an empty value. The name is still checked, so a name that
  // cannot be set cannot be removed either.
  return CookieHeaderValue(name, "", path, IncMonth(now, -kCookieLifetimeMonths), true);
}
