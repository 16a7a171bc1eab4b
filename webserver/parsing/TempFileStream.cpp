#include "webserver/parsing/TempFileStream.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/io/FileErrors.h"

namespace {

[[noreturn]] void ThrowUnableToCreate() {
  throw EFCreateError("Unable to create temporary file");
}

// The descriptor of a new temporary file whose name is already removed.
int CreateUnnamedTempFile() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) {
    ThrowUnableToCreate();
  }
  std::string path = (folder / "DAXXXXXX").string();
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) {
    ThrowUnableToCreate();
  }
  unlink(path.c_str());
  return fd;
}

}  // namespace

TTempFileStream::TTempFileStream()
    : std::iostream(nullptr),
      m_File(CreateUnnamedTempFile(), std::ios::in | std::ios::out | std::ios::binary) {
  if (!m_File.is_open()) {
    ThrowUnableToCreate();
  }
  rdbuf(&m_File);
}

TTempFileStream::~TTempFileStream() = default;

int64_t TTempFileStream::GetSize() {
  const auto here = m_File.pubseekoff(0, std::ios::cur);
  const auto end = m_File.pubseekoff(0, std::ios::end);
  m_File.pubseekpos(here);
  return static_cast<int64_t>(end);
}
