// Reads arbitrary bytes as a switch body of the API. A body is refused
// (TApiError, or the JSON reader's exceptions) or read; a switch read must
// write out as a body that reads back to the same switch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/json/JSON.h"
#include "foundation/runtime/Exceptions.h"
#include "webapp/api/ApiError.h"
#include "webapp/api/ApiSwitchJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte says whether this computer's sleep hibernates.
  const bool hibernates = (data[0] & 1) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  TJSONObjectPtr body;
  TProgrammedSwitchPtr read;
  try {
    body = TJSONObject::Parse(input);
    read = ReadApiSwitch(*body, hibernates);
  } catch (const TApiError&) {
    return 0;
  } catch (const JSONException&) {
    return 0;
  } catch (const EConvertError&) {
    return 0;
  }
  const TJSONObjectPtr written = ApiSwitchJson(*read, hibernates);
  const TProgrammedSwitchPtr again = ReadApiSwitch(*written, hibernates);
  if (ApiSwitchJson(*again, hibernates)->Serialize() != written->Serialize()) {
    std::abort();
  }
  return 0;
}
