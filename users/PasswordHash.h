#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/crypt/Random.h"
#include "users/Users.h"

// The stored form of a password: the SHA-256 digest of the password's UTF-8
// bytes followed by the salt in decimal ("secret" and 1234 hash "secret1234"),
// as 64 upper-case hexadecimal digits.
std::string PasswordHash(std::string_view password, int64_t salt);

// A random signed 64-bit salt; never -1, which marks "no salt yet".
int64_t NewPasswordSalt(const TRandom& random);

// Sets the user's hash for the plain-text password. A user without a salt
// (-1) first gets a new one from random; a user with a salt keeps it.
void SetAndHashUserPassword(TUser& user, std::string_view plainText,
                            const TRandom& random = TRandom());
