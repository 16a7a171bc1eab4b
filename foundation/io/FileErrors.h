#pragma once

#include "foundation/runtime/Exceptions.h"

// A file that cannot be read, written, created or understood.
class EFileError : public Exception {
 public:
  using Exception::Exception;
};

// Opening an existing file failed (missing, no access, held by another process).
class EFOpenError : public EFileError {
 public:
  using EFileError::EFileError;
};

// Creating or replacing a file failed.
class EFCreateError : public EFileError {
 public:
  using EFileError::EFileError;
};

// EFOpenError "Cannot open file "<path>". <reason of errno>".
[[noreturn]] void ThrowOpenError(const std::string& path, int error);
// EFCreateError "Cannot create file "<path>". <reason of errno>".
[[noreturn]] void ThrowCreateError(const std::string& path, int error);
