#pragma once

#include <string>
#include <string_view>

// The MD5 digest of the bytes as 32 lower-case hexadecimal digits. Only for
// addresses that name a value (avatars), never for anything secret.
std::string Md5Hex(std::string_view bytes);
