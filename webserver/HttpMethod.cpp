/*
 * Turns a request command into a THttpMethod by scanning a fixed table of nine names, then
 * retrying once on a normalised copy.
 */
#include "webserver/HttpMethod.h"

#include <array>
#include <string>
#include <utility>

#include "foundation/runtime/TextCase.h"

namespace {

constexpr std::array<std::pair<std::string_view, THttpMethod>, 9> kCommands{{
    {"GET", THttpMethod::hmGET},
    {"POST", THttpMethod::hmPOST},
    {"HEAD", THttpMethod::hmHEAD},
    {"PUT", THttpMethod::hmPUT},
    {"DELETE", THttpMethod::hmDELETE},
    {"TRACE", THttpMethod::hmTRACE},
    {"OPTIONS", THttpMethod::hmOPTIONS},
    {"CONNECT", THttpMethod::hmCONNECT},
    {"PATCH", THttpMethod::hmPATCH},
}};

// The comparison is case-sensitive, so "get" misses here and is left to the normalised retry.
THttpMethod ExactMethod(std::string_view command) {
  for (const auto& [name, method] : kCommands) {
    if (name == command) {
      return method;
    }
  }
  return THttpMethod::hmUnknown;
}

}  // namespace

THttpMethod HttpMethodFromCommand(std::string_view command) {
  THttpMethod method = ExactMethod(command);
  if (method != THttpMethod::hmUnknown) {
    return method;
  }
  std::string normalised = UpperCase(Trim(command));
  // For example, " get" becomes "GET" and yields hmGET, while "BREW" is unchanged, so the repeat
  // scan is skipped and hmUnknown is returned.
  return normalised == command ? THttpMethod::hmUnknown : ExactMethod(normalised);
}
