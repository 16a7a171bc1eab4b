// Any text must decode, split and classify without crashing, and the checked
// decoders must agree with the lenient ones wherever they accept the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/runtime/Exceptions.h"
#include "webserver/parsing/BrowserInfo.h"
#include "webserver/parsing/Cookies.h"
#include "webserver/parsing/FormDecoding.h"
#include "webserver/parsing/MultipartHeaders.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::string decoded = URLDecode(text);
  Check(decoded.size() <= text.size());
  if (const auto checked = URLDecodeChecked(text)) {
    Check(*checked == decoded);
  }
  const TFormParameters parameters = ParseFormUrlEncoded(text);
  if (const auto checked = ParseFormUrlEncodedChecked(text)) {
    Check(*checked == parameters);
  }
  for (const TFormParameter& parameter : parameters) {
    Check(FindFormParameter(parameters, parameter.Name) != nullptr);
  }

  for (const TCookie& cookie : ParseCookieHeader(text)) {
    Check(!cookie.Name.empty() && cookie.Name.find(';') == std::string::npos);
  }
  // The first half names a cookie, the rest is its value: either refused or
  // a header value without line breaks that names that cookie first.
  const std::string name = text.substr(0, size / 2);
  try {
    const std::string header =
        SetCookieHeaderValue(name, text.substr(size / 2), "/", 45000.5, true, 45000);
    Check(header.find_first_of("\r\n") == std::string::npos);
    const std::vector<TCookie> cookies = ParseCookieHeader(header);
    Check(!cookies.empty() && cookies[0].Name == name);
  } catch (const EInvalidOperation&) {
  }

  const TBrowserInfo browser(text);
  Check(browser.GetIsMainBrowser() == (browser.GetProduct() != TBrowserProduct::bpUnknown));
  browser.IsIphone();

  ExtractMultipartBoundary(text);
  const TContentDisposition disposition = ParseContentDisposition(text);
  Check(FileNameWithoutFolder(disposition.Filename).find_first_of("/\\") == std::string::npos);
  return 0;
}
