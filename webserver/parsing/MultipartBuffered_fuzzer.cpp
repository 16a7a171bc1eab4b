// Any body must parse into files or raise EMultipartError, never crash or
// hang; the files together are never larger than the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "webserver/parsing/HttpRequestMultipartMIME.h"
#include "webserver/parsing/MultipartHeaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::stringstream body(std::string(reinterpret_cast<const char*>(data), size));
  try {
    const THttpRequestMultipartMIME parser(body, "multipart/form-data; boundary=XyZ");
    size_t total = 0;
    for (int i = 0; i < parser.GetFileCount(); ++i) {
      std::ostringstream content;
      content << parser.GetFileData(i).rdbuf();
      total += content.str().size();
      parser.GetFileName(i);
      parser.GetContentType(i);
    }
    if (total > size) {
      std::abort();
    }
  } catch (const EMultipartError&) {
  }
  return 0;
}
