#pragma once

#include <array>
#include <string_view>

// One route of the JSON API: a method and a path below the API's base
// ("/nodrix/api/v1"), written as the API's document writes it, with
// "{id}" or "{name}" for a path segment.
struct TApiRoute {
  std::string_view m_Method;  // "GET", "POST", "PUT", "DELETE"
  std::string_view m_Path;    // "/switches/{id}"
};

// The base of every route.
inline constexpr std::string_view kApiBase = "/nodrix/api/v1";

// Every route the API answers; the API's document lists the same.
inline constexpr std::array<TApiRoute, 16> kApiRoutes = {{
    {"GET", "/status"},
    {"GET", "/switches"},
    {"POST", "/switches"},
    {"GET", "/switches/{id}"},
    {"PUT", "/switches/{id}"},
    {"DELETE", "/switches/{id}"},
    {"POST", "/actions"},
    {"DELETE", "/actions"},
    {"GET", "/events"},
    {"GET", "/peers"},
    {"POST", "/wake-on-lan"},
    {"GET", "/tokens"},
    {"POST", "/tokens"},
    {"DELETE", "/tokens/{name}"},
    {"GET", "/wake"},
    {"PUT", "/wake"},
}};
