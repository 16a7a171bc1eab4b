#pragma once

#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "webserver/parsing/TempFileStream.h"

class TLogger;

// The files of a multipart/form-data body that was received whole: each
// part with a filename parameter becomes a temporary file. Form fields are
// not kept (the request's form parameters carry them). Steps are traced on
// the "http" logger.
//
// Not thread-safe: it belongs to the request that received the body.
class THttpRequestMultipartMIME {
 public:
  // Reads body from its start when contentType is multipart/form-data with
  // a boundary; holds no files otherwise. body must be seekable (a memory
  // stream or a TTempFileStream). Raises EMultipartError "Invalid Multipart
  // content. Header line too long" for a part header line beyond
  // kMaxMultipartHeaderLine, EMultipartTooManyFiles "Invalid Multipart
  // content. Too many files" for more than maxFileCount files (0 = no
  // limit), EFCreateError "Unable to create temporary file".
  THttpRequestMultipartMIME(std::istream& body, std::string_view contentType, int maxFileCount = 0);

  int GetFileCount() const { return static_cast<int>(m_Files.size()); }
  // These raise EListError for an index out of range. File names are
  // without folder, valid UTF-8, and chosen by the client.
  const std::string& GetFileName(int index) const;
  // The file's bytes; read it from position 0.
  std::iostream& GetFileData(int index) const;
  const std::string& GetContentType(int index) const;

 private:
  struct TFile {
    std::string FileName;
    std::string ContentType;
    std::unique_ptr<TTempFileStream> Data;
  };

  void Parse(std::istream& body, const std::string& delimiter);
  void ParsePart(std::iostream& piece, int64_t size);
  const TFile& File(int index) const;

  TLogger* m_Logger;
  // Read once: the trace texts are built only when someone reads them.
  const bool m_Trace;
  const int m_MaxFileCount;
  std::vector<TFile> m_Files;  // in the order of the body
};
