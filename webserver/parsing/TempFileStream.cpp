/*
 * Wraps the streambuf from CreateUnnamedTempFile in an iostream and raises EFCreateError when none
 * is returned.
 */
#include "webserver/parsing/TempFileStream.h"

#include "foundation/io/FileErrors.h"
#include "platform/os/PlatformFiles.h"

// The base gets nullptr because members are built after it; rdbuf attaches the file once it
// exists.
TTempFileStream::TTempFileStream() : std::iostream(nullptr), m_File(CreateUnnamedTempFile("DA")) {
  if (m_File == nullptr) {
    throw EFCreateError("Unable to create temporary file");
  }
  rdbuf(m_File.get());
}

TTempFileStream::~TTempFileStream() = default;

int64_t TTempFileStream::GetSize() {
  // Restoring the saved position lets reads and writes continue where they were.
  const auto here = m_File->pubseekoff(0, std::ios::cur);
  const auto end = m_File->pubseekoff(0, std::ios::end);
  m_File->pubseekpos(here);
  return static_cast<int64_t>(end);
}
