/*
 * Builds the two file exceptions from the action, the quoted path and the strerror text of the
 * errno value.
 */
#include "foundation/io/FileErrors.h"

#include <cstring>

namespace {

std::string Message(const char* what, const std::string& path, int error) {
  return std::string(what) + " \"" + path + "\". " + std::strerror(error);
}

}  // namespace

void ThrowOpenError(const std::string& path, int error) {
  throw EFOpenError(Message("Cannot open file", path, error));
}

void ThrowCreateError(const std::string& path, int error) {
  throw EFCreateError(Message("Cannot create file", path, error));
}
