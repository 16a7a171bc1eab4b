#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/runtime/Exceptions.h"

// What both multipart/form-data parsers read from content types and part
// headers.

// A multipart body that cannot be parsed. Raised from the parsers' writes
// and constructors; the request answers 400.
class EMultipartError : public Exception {
 public:
  using Exception::Exception;
};

// More file parts than the parser takes: each one holds an open file until
// the request ends. The request answers 413.
class EMultipartTooManyFiles : public EMultipartError {
 public:
  using EMultipartError::EMultipartError;
};

inline constexpr const char* kTooManyFiles = "Invalid Multipart content. Too many files";

// The longest part header line the parsers accept, without its CR LF.
constexpr size_t kMaxMultipartHeaderLine = 8192;
inline constexpr const char* kHeaderLineTooLong = "Invalid Multipart content. Header line too long";

// The boundary parameter (unquoted, trimmed) of a content type whose media
// type is multipart/form-data (any case); "" for any other type or when the
// parameter is missing.
std::string ExtractMultipartBoundary(std::string_view contentType);

// The value of a header line: the text after the first ":", trimmed (the
// whole line, trimmed, when it has no ":").
std::string_view HeaderLineValue(std::string_view line);

// A Content-Disposition value such as: form-data; name="photo"; filename="a.png"
struct TContentDisposition {
  bool IsFormData = false;  // the type, trimmed, is "form-data" in any case
  std::string Name;
  bool HasFilename = false;
  std::string Filename;  // as sent, folder part included
};

// Parameters are separated by ";" outside double quotes; names compare
// without case; a value in double quotes loses them (a backslash is an
// ordinary character: browsers send Windows paths unescaped).
TContentDisposition ParseContentDisposition(std::string_view value);
// Raises EMultipartError when the part's name or file name holds a NUL,
// which no file system and no form field takes.
void RefuseNulInNames(const TContentDisposition& disposition);

// The file name without any folder part: the text after the last "/" or "\".
// Still a name chosen by the client: never use it as a path without checking.
std::string FileNameWithoutFolder(std::string_view fileName);
