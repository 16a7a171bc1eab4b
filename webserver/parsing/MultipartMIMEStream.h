#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "webserver/parsing/FormDecoding.h"
#include "webserver/parsing/MultipartHeaders.h"

// One uploaded file of a multipart body.
class TMultipartFile {
 public:
  TMultipartFile(std::string name, std::string filename, std::string contentType,
                 std::unique_ptr<std::iostream> stream, int64_t size);

  // The file name without folder, valid UTF-8; chosen by the client.
  const std::string& GetFilename() const { return m_Filename; }
  // The form field name.
  const std::string& GetName() const { return m_Name; }
  const std::string& GetContentType() const { return m_ContentType; }
  // The file's bytes, positioned at the start; nullptr after CloseStream.
  std::iostream* GetStream() const { return m_Stream.get(); }
  // The bytes received, also after CloseStream.
  int64_t GetSize() const { return m_Size; }
  // Frees the stream (a temporary file disappears with it).
  void CloseStream() { m_Stream.reset(); }

 private:
  std::string m_Filename;
  std::string m_Name;
  std::string m_ContentType;
  std::unique_ptr<std::iostream> m_Stream;
  int64_t m_Size;
};

enum class TMultipartStates {
  msInitial,          // before the first boundary
  msBoundaryRead,     // a boundary line was read: the Content-Disposition line follows
  msContentDispRead,  // the Content-Type line of a file part follows
  msContentTypeRead,  // the empty line that ends the part headers follows
  msReadingFile,      // the part's content, up to the next boundary
  msEnd               // the termination mark was read
};

class TMultipartMIMEStream;

// Supplies the stream that receives a file part, or nullptr for a temporary
// file. Called when the part's headers are complete (GetContentDisposition
// and GetContentType describe it).
using TCreateFileStreamEvent =
    std::function<std::unique_ptr<std::iostream>(TMultipartMIMEStream& parser)>;

// Parses a multipart/form-data body while it is received: the server writes
// each chunk as it arrives; fields are kept in memory, files go to streams.
// The result does not depend on how the body is cut into chunks.
//
// Malformed content raises EMultipartError from Write with one of the
// messages "Invalid Multipart content. Expected boundary: --" + boundary
// line, "Invalid Multipart content. Expected CRLF", "Invalid Multipart
// content. Reached termination mark", "Invalid Multipart content. Header
// line too long" (kMaxMultipartHeaderLine), "Invalid Multipart content.
// Field too large" (GetMaxFieldSize) or, as EMultipartTooManyFiles,
// "Invalid Multipart content. Too many files" (GetMaxFileCount). A file that cannot be created or
// written raises EFCreateError "Unable to create temporary file" or Exception
// "Unable to write the uploaded file". After an error every later Write
// raises the same error again. Memory use is bounded by the
// chunk size, one header line and one field value.
//
// A file larger than the maximum file size is dropped (it is not listed),
// GetMaxFileSizeReached turns true and the rest of the body is ignored.
//
// Not thread-safe: it belongs to the request that receives the body.
class TMultipartMIMEStream {
 public:
  // boundary: the content type's boundary parameter (ExtractMultipartBoundary);
  // raises EMultipartError "Invalid Multipart content. Missing boundary" when empty.
  explicit TMultipartMIMEStream(std::string_view boundary);
  TMultipartMIMEStream(const TMultipartMIMEStream&) = delete;
  TMultipartMIMEStream& operator=(const TMultipartMIMEStream&) = delete;

  // 0 = no limit.
  void SetMaxFileSize(int64_t bytes) { m_MaxFileSize = bytes; }
  int64_t GetMaxFileSize() const { return m_MaxFileSize; }
  // File parts kept at most (0 = no limit); one more raises
  // EMultipartTooManyFiles before its file is opened.
  void SetMaxFileCount(int count) { m_MaxFileCount = count; }
  int GetMaxFileCount() const { return m_MaxFileCount; }
  void SetMaxFieldSize(size_t bytes) { m_MaxFieldSize = bytes; }
  size_t GetMaxFieldSize() const { return m_MaxFieldSize; }
  void SetOnCreateFileStream(TCreateFileStreamEvent event) {
    m_OnCreateFileStream = std::move(event);
  }

  // Parses the chunk; always reports the whole count as written.
  size_t Write(const void* data, size_t count);
  size_t Write(std::string_view chunk) { return Write(chunk.data(), chunk.size()); }
  // Raises EInvalidOperation "Reading from TMultipartMIMEStream not supported".
  [[noreturn]] size_t Read(void* data, size_t count);
  // Seeking and resizing only move the virtual position and size.
  int64_t Seek(int64_t offset, std::ios::seekdir origin);
  void SetSize(int64_t size) { m_StreamSize = size; }
  int64_t GetPosition() const { return m_StreamPos; }
  int64_t GetSize() const { return m_StreamSize; }
  // Bytes received by Write.
  int64_t GetWritten() const { return m_Written; }

  TMultipartStates GetState() const { return m_State; }
  // The termination mark was read: the body is complete.
  bool IsComplete() const { return m_State == TMultipartStates::msEnd; }
  bool GetMaxFileSizeReached() const { return m_MaxFileSizeReached; }
  // The header lines of the part being received.
  const std::string& GetContentDisposition() const { return m_ContentDisposition; }
  const std::string& GetContentType() const { return m_ContentType; }

  int GetFileCount() const { return static_cast<int>(m_Files.size()); }
  // Raises EListError for an index out of range.
  TMultipartFile& GetFile(int index) const;
  int GetValueCount() const { return static_cast<int>(m_Fields.size()); }
  // The value of the first field of that name (any case); empty when absent.
  std::string GetFieldValue(std::string_view name) const;
  // Names and values in the order received, valid UTF-8.
  const TFormParameters& GetFields() const { return m_Fields; }

 private:
  std::string_view Pending() const;
  void Consume(size_t count) { m_BufferStart += count; }
  [[noreturn]] void Fail(const std::string& message);
  // Each step returns false when it needs more bytes.
  bool Step();
  bool ReadFirstBoundary();
  bool ReadHeaderLine(std::string& line, size_t bytesAfterLine);
  bool ReadContentDisposition();
  bool ReadContentType();
  bool ReadHeaderEnd();
  bool ReadContent();
  bool SkipEndLine();
  void OpenPart();
  // False when the file grew beyond the maximum and was dropped.
  bool AppendContent(std::string_view data);
  void ClosePart();

  const std::string m_Boundary;     // "--" + boundary
  const std::string m_BoundaryEnd;  // m_Boundary + "--"
  const size_t m_BoundaryLength;
  const std::string m_Delimiter;  // CR LF + m_Boundary: the end of a part's content
  int64_t m_Written = 0;
  std::unique_ptr<std::iostream> m_CurrentFile;
  int64_t m_CurrentFileSize = 0;
  std::string m_CurrentField;
  std::string m_Buffer;  // bytes from m_BufferStart on are not consumed yet
  size_t m_BufferStart = 0;
  int64_t m_StreamPos = 0;
  int64_t m_StreamSize = 0;
  std::string m_ContentDisposition;
  std::string m_ContentType;
  std::vector<std::unique_ptr<TMultipartFile>> m_Files;
  TFormParameters m_Fields;
  TMultipartStates m_State = TMultipartStates::msInitial;
  bool m_IsFile = false;
  size_t m_EndLineMatched = 0;  // bytes of the CR LF after the termination mark
  TCreateFileStreamEvent m_OnCreateFileStream;
  int64_t m_MaxFileSize = 0;
  int m_MaxFileCount = 0;
  size_t m_MaxFieldSize = 1024 * 1024;
  bool m_MaxFileSizeReached = false;
  std::exception_ptr m_Error;  // the error raised, raised again by later writes
};
