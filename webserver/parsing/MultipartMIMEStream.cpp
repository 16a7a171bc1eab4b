#include "webserver/parsing/MultipartMIMEStream.h"

#include <algorithm>

#include "foundation/runtime/TextCase.h"
#include "webserver/parsing/ParsingText.h"
#include "webserver/parsing/TempFileStream.h"

namespace {

constexpr std::string_view kCRLF = "\r\n";
constexpr std::string_view kEndMark = "--";
constexpr const char* kUnableToWrite = "Unable to write the uploaded file";

}  // namespace

TMultipartFile::TMultipartFile(std::string name, std::string filename, std::string contentType,
                               std::unique_ptr<std::iostream> stream, int64_t size)
    : m_Filename(std::move(filename)),
      m_Name(std::move(name)),
      m_ContentType(std::move(contentType)),
      m_Stream(std::move(stream)),
      m_Size(size) {}

TMultipartMIMEStream::TMultipartMIMEStream(std::string_view boundary)
    : m_Boundary("--" + std::string(boundary)),
      m_BoundaryEnd(m_Boundary + "--"),
      m_BoundaryLength(m_Boundary.size()),
      m_Delimiter(std::string(kCRLF) + m_Boundary) {
  if (boundary.empty()) {
    throw EMultipartError("Invalid Multipart content. Missing boundary");
  }
}

size_t TMultipartMIMEStream::Write(const void* data, size_t count) {
  if (m_Error) {
    std::rethrow_exception(m_Error);
  }
  m_Written += static_cast<int64_t>(count);
  m_StreamPos += static_cast<int64_t>(count);
  m_StreamSize = std::max(m_StreamSize, m_StreamPos);
  if (m_MaxFileSizeReached) {
    return count;
  }
  m_Buffer.append(static_cast<const char*>(data), count);
  try {
    while (!Pending().empty() && Step()) {
    }
  } catch (...) {
    // The body is unusable from here on: free what it holds and refuse the rest.
    m_Error = std::current_exception();
    m_CurrentFile.reset();
    m_Buffer.clear();
    m_BufferStart = 0;
    throw;
  }
  // Everything consumed goes at once, so that a chunk of many small parts
  // costs one move, not one per part.
  m_Buffer.erase(0, m_BufferStart);
  m_BufferStart = 0;
  return count;
}

size_t TMultipartMIMEStream::Read(void*, size_t) {
  throw EInvalidOperation("Reading from TMultipartMIMEStream not supported");
}

int64_t TMultipartMIMEStream::Seek(int64_t offset, std::ios::seekdir origin) {
  const int64_t base = origin == std::ios::beg   ? 0
                       : origin == std::ios::cur ? m_StreamPos
                                                 : m_StreamSize;
  m_StreamPos = base + offset;
  return m_StreamPos;
}

TMultipartFile& TMultipartMIMEStream::GetFile(int index) const {
  if (index < 0 || index >= GetFileCount()) {
    ThrowListIndexError(index);
  }
  return *m_Files[static_cast<size_t>(index)];
}

std::string TMultipartMIMEStream::GetFieldValue(std::string_view name) const {
  const TFormParameter* field = FindFormParameter(m_Fields, name);
  return field ? field->Value : std::string();
}

std::string_view TMultipartMIMEStream::Pending() const {
  return std::string_view(m_Buffer).substr(m_BufferStart);
}

void TMultipartMIMEStream::Fail(const std::string& message) {
  throw EMultipartError(message);
}

bool TMultipartMIMEStream::Step() {
  switch (m_State) {
    case TMultipartStates::msInitial:
      return ReadFirstBoundary();
    case TMultipartStates::msBoundaryRead:
      return ReadContentDisposition();
    case TMultipartStates::msContentDispRead:
      return ReadContentType();
    case TMultipartStates::msContentTypeRead:
      return ReadHeaderEnd();
    case TMultipartStates::msReadingFile:
      return ReadContent();
    case TMultipartStates::msEnd:
      return SkipEndLine();
  }
  return false;
}

bool TMultipartMIMEStream::ReadFirstBoundary() {
  const std::string_view pending = Pending();
  if (pending.size() < m_BoundaryLength + kCRLF.size()) {
    return false;
  }
  if (!pending.starts_with(m_Boundary)) {
    Fail("Invalid Multipart content. Expected boundary: --" + m_Boundary);
  }
  // A body without parts is only the termination mark.
  if (pending.starts_with(m_BoundaryEnd)) {
    Consume(m_BoundaryEnd.size());
    m_State = TMultipartStates::msEnd;
    return true;
  }
  Consume(m_BoundaryLength);
  if (Pending().starts_with(kCRLF)) {
    Consume(kCRLF.size());
  }
  m_State = TMultipartStates::msBoundaryRead;
  return true;
}

// Takes the line up to CR LF once it and bytesAfterLine more bytes are
// there. A line may not grow beyond the header line limit.
bool TMultipartMIMEStream::ReadHeaderLine(std::string& line, size_t bytesAfterLine) {
  const std::string_view pending = Pending();
  const size_t end = pending.find(kCRLF);
  if (end == std::string_view::npos) {
    // One byte more may still be the CR of a line of the longest length.
    if (pending.size() > kMaxMultipartHeaderLine + 1) {
      Fail(kHeaderLineTooLong);
    }
    return false;
  }
  if (end > kMaxMultipartHeaderLine) {
    Fail(kHeaderLineTooLong);
  }
  if (pending.size() < end + kCRLF.size() + bytesAfterLine) {
    return false;
  }
  line = pending.substr(0, end);
  Consume(end + kCRLF.size());
  return true;
}

// The Content-Disposition line; a second header line (Content-Type) makes
// the part a file.
bool TMultipartMIMEStream::ReadContentDisposition() {
  if (!ReadHeaderLine(m_ContentDisposition, kCRLF.size())) {
    return false;
  }
  m_IsFile = !Pending().starts_with(kCRLF);
  if (m_IsFile) {
    m_State = TMultipartStates::msContentDispRead;
  } else {
    m_ContentType.clear();
    m_State = TMultipartStates::msContentTypeRead;
  }
  return true;
}

bool TMultipartMIMEStream::ReadContentType() {
  if (!ReadHeaderLine(m_ContentType, 0)) {
    return false;
  }
  m_State = TMultipartStates::msContentTypeRead;
  return true;
}

bool TMultipartMIMEStream::ReadHeaderEnd() {
  const std::string_view pending = Pending();
  if (pending.size() < kCRLF.size() + 1) {
    return false;
  }
  if (!pending.starts_with(kCRLF)) {
    Fail("Invalid Multipart content. Expected CRLF");
  }
  Consume(kCRLF.size());
  OpenPart();
  m_State = TMultipartStates::msReadingFile;
  return true;
}

// Content up to CR LF + boundary; that line then ends with CR LF (another
// part follows) or "--" (the termination mark). Content that may still be
// the start of a delimiter stays in the buffer.
bool TMultipartMIMEStream::ReadContent() {
  const std::string_view pending = Pending();
  const size_t found = pending.find(m_Delimiter);
  if (found == std::string_view::npos) {
    if (pending.size() > m_Delimiter.size()) {
      const size_t count = pending.size() - m_Delimiter.size();
      if (AppendContent(pending.substr(0, count))) {
        Consume(count);
      }
    }
    return false;
  }
  const size_t after = found + m_Delimiter.size();
  if (pending.size() < after + kCRLF.size()) {
    // The delimiter is complete, what follows it is not: wait with the
    // delimiter at the start of the buffer.
    if (AppendContent(pending.substr(0, found))) {
      Consume(found);
    }
    return false;
  }
  // The content goes first, as it would have when the delimiter came in a
  // later chunk: the outcome must not depend on the chunking.
  if (!AppendContent(pending.substr(0, found))) {
    return false;
  }
  const std::string_view follows = pending.substr(after, kCRLF.size());
  if (follows != kCRLF && follows != kEndMark) {
    Fail("Invalid Multipart content. Expected CRLF");
  }
  ClosePart();
  Consume(after + kCRLF.size());
  m_State = follows == kEndMark ? TMultipartStates::msEnd : TMultipartStates::msBoundaryRead;
  return true;
}

// After the termination mark only its CR LF may come.
bool TMultipartMIMEStream::SkipEndLine() {
  while (m_EndLineMatched < kCRLF.size() && Pending().starts_with(kCRLF[m_EndLineMatched])) {
    Consume(1);
    ++m_EndLineMatched;
  }
  if (!Pending().empty()) {
    Fail("Invalid Multipart content. Reached termination mark");
  }
  return false;
}

void TMultipartMIMEStream::OpenPart() {
  m_CurrentField.clear();
  m_CurrentFileSize = 0;
  if (!m_IsFile) {
    return;
  }
  if (m_MaxFileCount > 0 && GetFileCount() >= m_MaxFileCount) {
    throw EMultipartTooManyFiles(kTooManyFiles);
  }
  m_CurrentFile = m_OnCreateFileStream ? m_OnCreateFileStream(*this) : nullptr;
  if (!m_CurrentFile) {
    m_CurrentFile = std::make_unique<TTempFileStream>();
  }
}

bool TMultipartMIMEStream::AppendContent(std::string_view data) {
  if (!m_IsFile) {
    if (m_CurrentField.size() + data.size() > m_MaxFieldSize) {
      Fail("Invalid Multipart content. Field too large");
    }
    m_CurrentField += data;
    return true;
  }
  const auto size = static_cast<int64_t>(data.size());
  if (m_MaxFileSize > 0 && m_CurrentFileSize + size > m_MaxFileSize) {
    // A cut file is worse than none: it is dropped, and the flag tells why.
    m_MaxFileSizeReached = true;
    m_CurrentFile.reset();
    m_Buffer.clear();
    m_BufferStart = 0;
    return false;
  }
  m_CurrentFile->write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!*m_CurrentFile) {
    throw Exception(kUnableToWrite);
  }
  m_CurrentFileSize += size;
  return true;
}

void TMultipartMIMEStream::ClosePart() {
  const TContentDisposition disposition =
      ParseContentDisposition(HeaderLineValue(m_ContentDisposition));
  RefuseNulInNames(disposition);
  std::unique_ptr<std::iostream> file = std::move(m_CurrentFile);
  if (!disposition.IsFormData) {
    return;
  }
  if (!m_IsFile) {
    m_Fields.push_back({ValidUtf8(disposition.Name), ValidUtf8(m_CurrentField)});
    m_CurrentField.clear();
    return;
  }
  if (!file->flush()) {
    throw Exception(kUnableToWrite);
  }
  if (!file->seekg(0)) {
    file->clear();  // a stream of the caller's that cannot seek
  }
  m_Files.push_back(std::make_unique<TMultipartFile>(
      ValidUtf8(disposition.Name), ValidUtf8(FileNameWithoutFolder(disposition.Filename)),
      ValidUtf8(HeaderLineValue(m_ContentType)), std::move(file), m_CurrentFileSize));
}
