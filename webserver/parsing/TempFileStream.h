#pragma once

#include <cstdint>
#include <iostream>
#include <memory>
#include <streambuf>

// A request body or uploaded file kept on disk: a new file in the system's
// temporary folder ($TMPDIR, else /tmp) named "DA" + six random characters,
// mode 0600, open for reading, writing and seeking. Its name is removed at
// once, so no other process can open it and the system frees the space when
// the stream is closed, also when the program ends abnormally.
class TTempFileStream : public std::iostream {
 public:
  // Raises EFCreateError "Unable to create temporary file".
  TTempFileStream();
  ~TTempFileStream() override;
  TTempFileStream(const TTempFileStream&) = delete;
  TTempFileStream& operator=(const TTempFileStream&) = delete;

  // The file's size in bytes (written data not yet flushed included).
  int64_t GetSize();

 private:
  std::unique_ptr<std::streambuf> m_File;
};
