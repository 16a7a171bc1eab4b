// Parses arbitrary bytes. Whatever parses must serialise to printable ASCII
// and parse back to an equal value, in both layouts; anything else aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/json/JSON.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool IsWriterOutput(std::string_view text, bool pretty) {
  for (char c : text) {
    if (!((c >= ' ' && c <= '~') || (pretty && (c == '\r' || c == '\n')))) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  TJSONObjectPtr value;
  try {
    value = TJSONObject::Parse(input);
  } catch (const JSONException&) {
    return 0;
  } catch (const EConvertError&) {
    return 0;
  }
  Check(value != nullptr);
  for (bool pretty : {false, true}) {
    const std::string text = value->ToString(pretty);
    Check(IsWriterOutput(text, pretty));
    TJSONObjectPtr again = TJSONObject::Parse(text);
    Check(again->Equals(value.get()));
    Check(again->ToString(pretty) == text);
  }
  Check(value->Clone()->Equals(value.get()));
  return 0;
}
