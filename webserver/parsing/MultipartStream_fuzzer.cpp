// Feeds a body to the streaming multipart parser whole and in random-sized
// chunks: both must end with the same fields, files and error, never crash,
// hang or hold more than a bounded buffer.
//
// Input: one byte that seeds the chunk sizes, then the body (boundary "XyZ").
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/runtime/Exceptions.h"
#include "webserver/parsing/MultipartMIMEStream.h"

namespace {

struct TResult {
  std::string Error;
  TFormParameters Fields;
  std::vector<std::string> Files;  // name, file name, type and content in one text
  bool Complete = false;
  bool MaxFileSizeReached = false;

  bool operator==(const TResult&) const = default;
};

TResult Parse(const std::string& body, uint32_t seed) {
  TMultipartMIMEStream parser("XyZ");
  parser.SetMaxFileSize(200);
  parser.SetMaxFieldSize(300);
  parser.SetOnCreateFileStream(
      [](TMultipartMIMEStream&) { return std::make_unique<std::stringstream>(); });
  TResult result;
  size_t at = 0;
  try {
    while (at < body.size()) {
      size_t chunk = body.size() - at;
      if (seed != 0) {
        seed = seed * 1103515245u + 12345u;
        chunk = std::min<size_t>(chunk, 1 + (seed >> 16) % 64);
      }
      if (parser.Write(body.data() + at, chunk) != chunk) {
        std::abort();
      }
      at += chunk;
    }
  } catch (const Exception& e) {
    result.Error = e.what();
  }
  result.Fields = parser.GetFields();
  for (int i = 0; i < parser.GetFileCount(); ++i) {
    TMultipartFile& file = parser.GetFile(i);
    std::ostringstream content;
    content << file.GetStream()->rdbuf();
    result.Files.push_back(file.GetName() + "|" + file.GetFilename() + "|" + file.GetContentType() +
                           "|" + content.str());
    if (file.GetSize() > 200 || static_cast<size_t>(file.GetSize()) != content.str().size()) {
      std::abort();
    }
  }
  result.Complete = parser.IsComplete();
  result.MaxFileSizeReached = parser.GetMaxFileSizeReached();
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const uint32_t seed = data[0] | 0x100u;
  if (!(Parse(body, 0) == Parse(body, seed))) {
    std::abort();
  }
  return 0;
}
