#pragma once

#include <string_view>

// "fd00::1", "::ffff:10.0.0.1": groups of at most four hexadecimal digits, an
// IPv4 address last, at most one "::" (no brackets, no zone).
bool IsIPv6Address(std::string_view text);

// A name a computer can be reached under, or an address: letters, digits,
// "-" and "." (at most 253 characters, no empty label; a final "." allowed),
// an IPv4 address, or an IPv6 address with or without brackets.
bool IsHostNameOrAddress(std::string_view text);
