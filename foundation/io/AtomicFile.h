#pragma once

#include <string>
#include <string_view>

// Whole-file reads and the crash-safe replacement that every data file of
// the service goes through.

// The whole file as bytes; EFOpenError when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Replaces the file with the given bytes so that, whatever happens, the path
// holds either the old or the new content in full: the bytes go into a new
// temporary file in the same folder (mode 0600), which is flushed to disk and
// then renamed over the path. EFCreateError on failure, the old file intact.
void ReplaceFileAtomically(const std::string& path, std::string_view bytes);
