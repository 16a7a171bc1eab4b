/*
 * Wraps the platform's whole-file read and durable replace, turning a returned error code into
 * EFOpenError for reads and EFCreateError for writes.
 */
#include "foundation/io/AtomicFile.h"

#include "foundation/io/FileErrors.h"
#include "platform/os/PlatformFiles.h"

std::string ReadWholeFile(const std::string& path) {
  std::string content;
  if (const std::error_code error = ReadFileBytes(path, content)) {
    ThrowOpenError(path, error.value());
  }
  return content;
}

void ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  if (const std::error_code error = ReplaceFileDurably(path, bytes)) {
    ThrowCreateError(path, error.value());
  }
}
