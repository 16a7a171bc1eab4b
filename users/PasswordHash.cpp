/*
 * Hashes a password together with its decimal salt and gives users salts from a random source,
 * drawing again on -1 because that value means no salt yet.
 */
#include "users/PasswordHash.h"

#include "foundation/crypt/Crypt.h"

std::string PasswordHash(std::string_view password, int64_t salt) {
  std::string text(password);
  text += std::to_string(salt);
  return TCipherKeySha256(text).ToString();
}

int64_t NewPasswordSalt(const TRandom& random) {
  int64_t salt = -1;
  while (salt == -1) {
    salt = random.NextInt64();
  }
  return salt;
}

void SetAndHashUserPassword(TUser& user, std::string_view plainText, const TRandom& random) {
  if (user.GetSalt() == -1) {
    user.SetSalt(NewPasswordSalt(random));
  }
  user.SetPassHash(PasswordHash(plainText, user.GetSalt()));
}
