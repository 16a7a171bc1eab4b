#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>

// What the data files and the documents folder need of the file system beyond
// the C++ standard library. Errors come back as the system's error codes
// (std::system_category), so callers keep the system's reason in their messages.

// The whole file as bytes.
std::error_code ReadFileBytes(const std::string& path, std::string& bytes);

// Puts bytes at path so that, whatever happens, the path holds either the old
// or the new content in full: a new temporary file in the same folder (mode
// 0600), flushed to disk, renamed over the path, and the folder flushed too.
std::error_code ReplaceFileDurably(const std::string& path, std::string_view bytes);

// Creates path (mode 0600) with the given bytes; std::errc::file_exists when
// it is there already, which is left as it is.
std::error_code CreateNewPrivateFile(const std::string& path, std::string_view bytes);

// Opens path (created with mode 0600 when create is set) as a stream of the
// given fopen mode, holding an exclusive lock on it until the stream is
// closed; std::errc::operation_would_block when another open file holds it.
// Nothing of the file is cut before the lock is held.
std::FILE* OpenLockedFile(const std::string& path, const char* mode, bool create,
                          std::error_code& error);
// Cuts an open file to nothing.
std::error_code TruncateFile(std::FILE* file);

// A new file in the system's temporary folder ($TMPDIR, else /tmp), mode
// 0600, named prefix + six random characters and removed at once, as a
// buffer for reading, writing and seeking; nullptr when it cannot be made.
std::unique_ptr<std::streambuf> CreateUnnamedTempFile(const std::string& prefix);

// The identity, size, kind and change times of a file.
struct TFileStatus {
  uint64_t m_Device = 0;
  uint64_t m_Inode = 0;
  int64_t m_Size = 0;
  bool m_Regular = false;
  bool m_Link = false;
  std::chrono::system_clock::time_point m_Modified;  // the content
  std::chrono::system_clock::time_point m_Changed;   // the content or the attributes

  bool operator==(const TFileStatus& other) const = default;
};

// The status of the file path leads to (links followed), or nullopt.
std::optional<TFileStatus> FileStatus(const std::string& path);
// The status of path itself (a link is not followed), or nullopt.
std::optional<TFileStatus> LinkStatus(const std::string& path);

// The bytes of the file at path, never through a link in its place, with the
// status of the file that was read.
std::error_code ReadFileNoFollow(const std::string& path, std::string& bytes, TFileStatus& status);
