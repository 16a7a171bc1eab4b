#pragma once

#include <string>
#include <string_view>

// HMAC-SHA256 of data under key: 32 bytes.
std::string HmacSha256(std::string_view key, std::string_view data);
