/*
 * Extracts the uploaded files from a multipart/form-data body held in a seekable stream. The
 * constructor derives the delimiter "--" plus boundary. Parse copies the body into temporary files
 * piece by piece, cutting at each delimiter, and hands every non-empty piece to ParsePart.
 * ParsePart reads the part's headers up to the blank line. For a form-data part with a filename,
 * it copies the content without its closing CR LF into a new temporary file appended to m_Files.
 * The accessors go through File, which checks the index.
 */
#include "webserver/parsing/HttpRequestMultipartMIME.h"

#include <algorithm>

#include "foundation/io/StreamHelpers.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/TextCase.h"
#include "webserver/parsing/MultipartHeaders.h"
#include "webserver/parsing/ParsingText.h"

namespace {

constexpr size_t kCopyBlockSize = 10240;

// One header line of a part, ended by LF (a CR before it is dropped); false
// when the piece ends before the line does.
bool ReadHeaderLine(std::istream& in, int64_t& remaining, std::string& line) {
  line.clear();
  while (remaining > 0) {
    // remaining bounds the read to the piece, so a header never runs into the next part. Reaching
    // that bound or the end of the stream without an LF returns false.
    const int c = in.get();
    if (c == std::char_traits<char>::eof()) {
      break;
    }
    --remaining;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      // The CR is dropped first, so a line of exactly kMaxMultipartHeaderLine characters plus CR
      // LF passes. One character more throws either here or in the loop below.
      if (line.size() > kMaxMultipartHeaderLine) {
        throw EMultipartError(kHeaderLineTooLong);
      }
      return true;
    }
    // Room for the longest line and its CR; anything longer stops here.
    if (line.size() > kMaxMultipartHeaderLine) {
      throw EMultipartError(kHeaderLineTooLong);
    }
    line += static_cast<char>(c);
  }
  return false;
}

// count bytes from position at (fewer at the end of the stream).
std::string ReadBytesAt(std::istream& in, int64_t at, size_t count) {
  std::string bytes(count, '\0');
  in.seekg(at);
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(in.gcount()));
  // A read past the end sets failbit; clearing it lets the caller seek in the piece again.
  in.clear();
  return bytes;
}

void CopyBytes(std::istream& from, std::ostream& to, int64_t count) {
  char block[kCopyBlockSize];
  while (count > 0) {
    const auto wanted = static_cast<std::streamsize>(std::min<int64_t>(count, sizeof block));
    from.read(block, wanted);
    const std::streamsize got = from.gcount();
    to.write(block, got);
    // A short read means the source ended early, and the bytes already written are kept.
    if (got < wanted) {
      break;
    }
    count -= got;
  }
  // Flushing turns a failed write to the temporary file into an Exception rather than a silently
  // short file.
  if (!to.flush()) {
    throw Exception("Unable to write the uploaded file");
  }
}

}  // namespace

THttpRequestMultipartMIME::THttpRequestMultipartMIME(std::istream& body,
                                                     std::string_view contentType, int maxFileCount)
    : m_Logger(TLogger::GetLogger("http", true)),
      m_Trace(m_Logger->IsTraceEnabled()),
      m_MaxFileCount(maxFileCount) {
  const std::string boundary = ExtractMultipartBoundary(contentType);
  // Without a usable boundary nothing is parsed and GetFileCount stays 0.
  if (!boundary.empty()) {
    Parse(body, "--" + boundary);
  }
}

const std::string& THttpRequestMultipartMIME::GetFileName(int index) const {
  return File(index).FileName;
}

std::iostream& THttpRequestMultipartMIME::GetFileData(int index) const {
  return *File(index).Data;
}

const std::string& THttpRequestMultipartMIME::GetContentType(int index) const {
  return File(index).ContentType;
}

const THttpRequestMultipartMIME::TFile& THttpRequestMultipartMIME::File(int index) const {
  if (index < 0 || index >= GetFileCount()) {
    ThrowListIndexError(index);
  }
  return m_Files[static_cast<size_t>(index)];
}

// The body is cut at each delimiter; every piece between two is one part.
// The piece before the first delimiter (a preamble) is normally empty.
void THttpRequestMultipartMIME::Parse(std::istream& body, const std::string& delimiter) {
  // Rewinds regardless of the caller's position or stream state, so the body is always read from
  // its start.
  body.clear();
  body.seekg(0);
  TStreamReader reader(body);
  for (;;) {
    TTempFileStream piece;
    bool found = false;
    reader.CopyUntil(delimiter, piece, kCopyBlockSize, found);
    const int64_t size = piece.GetSize();
    if (m_Trace) {
      m_Logger->trace("Data read size: " + std::to_string(size));
    }
    // The empty piece before a leading delimiter is skipped here. A non-empty preamble goes
    // through ParsePart, which finds no form-data header in it and drops it.
    if (size > 0) {
      ParsePart(piece, size);
    }
    if (!found) {
      return;
    }
    reader.SkipForward(static_cast<int64_t>(delimiter.size()));
    if (m_Trace) {
      m_Logger->trace("boundary found: " + PrintableText(delimiter));
    }
    std::string next;
    // The two bytes after the delimiter decide what follows. "--" ends the body, and anything
    // else, normally CR LF, stays at the start of the next piece, where ParsePart drops it. A body
    // without the "--" mark stops once no further delimiter is found.
    reader.ReadAhead(2, next);
    if (next == "--") {
      if (m_Trace) {
        m_Logger->trace("boundary end mark found: " + PrintableText(delimiter + next));
      }
      return;
    }
    if (m_Trace) {
      m_Logger->trace("next line: " + PrintableText(next));
    }
  }
}

void THttpRequestMultipartMIME::ParsePart(std::iostream& piece, int64_t size) {
  // The line end after the delimiter comes first, then the headers.
  const std::string start = ReadBytesAt(piece, 0, 2);
  // "\r\n" gives 2 and a bare "\n" gives 1. Anything else gives 0, as for a preamble that does not
  // start with a line end.
  const int64_t lineEnd = start == "\r\n" ? 2 : start.starts_with('\n') ? 1 : 0;
  piece.seekg(lineEnd);
  int64_t remaining = size - lineEnd;
  std::string disposition;
  std::string contentType;
  std::string line;
  for (;;) {
    if (!ReadHeaderLine(piece, remaining, line)) {
      return;  // no empty line: the part has no content
    }
    if (line.empty()) {
      break;
    }
    // A line without ":" uses its whole text as the name. A header sent twice keeps its last
    // value, and other headers are ignored.
    const size_t colon = line.find(':');
    const std::string name = LowerCase(Trim(std::string_view(line).substr(0, colon)));
    const std::string value(HeaderLineValue(line));
    if (m_Trace) {
      m_Logger->trace('[' + PrintableText(name) + "] -> [" + PrintableText(value) + ']');
    }
    if (name == "content-disposition") {
      disposition = value;
    } else if (name == "content-type") {
      contentType = value;
    }
  }
  const TContentDisposition parsed = ParseContentDisposition(disposition);
  // The NUL check runs for every part, also those without a filename, so a NUL in a plain field's
  // name aborts the whole body.
  RefuseNulInNames(parsed);
  if (!parsed.IsFormData || !parsed.HasFilename) {
    return;
  }
  // Checked before copying, so with a maximum of 3 the fourth file part throws and no fourth
  // temporary file is filled.
  if (m_MaxFileCount > 0 && GetFileCount() >= m_MaxFileCount) {
    throw EMultipartTooManyFiles(kTooManyFiles);
  }
  // The CR LF before the next delimiter belongs to the delimiter.
  const auto contentStart = piece.tellg();
  // remaining >= 2 keeps the test inside the content. With content "A\r\n", remaining is 3 and 1
  // byte is copied; truncated content "AB" has no CR LF, so both bytes are kept.
  const bool endsWithLine = remaining >= 2 && ReadBytesAt(piece, size - 2, 2) == "\r\n";
  piece.seekg(contentStart);
  TFile file{ValidUtf8(FileNameWithoutFolder(parsed.Filename)), ValidUtf8(contentType),
             std::make_unique<TTempFileStream>()};
  CopyBytes(piece, *file.Data, endsWithLine ? remaining - 2 : remaining);
  // Rewound so that GetFileData's caller reads from position 0.
  file.Data->seekg(0);
  if (m_Trace) {
    m_Logger->trace("Multipart file: " + PrintableText(file.FileName) + ", " +
                    PrintableText(file.ContentType) + ", " + std::to_string(file.Data->GetSize()) +
                    "bytes");
  }
  m_Files.push_back(std::move(file));
}
