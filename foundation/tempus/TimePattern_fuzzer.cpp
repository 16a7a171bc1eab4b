// Any pattern text must build a formatter, and the tokens must cover the
// text exactly; the hour parsers must accept or refuse any text cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/runtime/Exceptions.h"
#include "foundation/tempus/Hour.h"
#include "foundation/tempus/Tempus.h"
#include "foundation/tempus/TimePattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::string joined;
  for (const std::string_view token : TokenizeTimePattern(text)) {
    if (token.empty()) {
      std::abort();
    }
    joined += token;
  }
  if (joined != text) {
    std::abort();
  }

  TTimeFormatterBuilder builder{TTimeFormatSettings{}};
  builder.AppendPattern(text);
  builder.ToFormatter()->Format(EncodeDateTime(2026, 3, 7, 14, 5, 9, 7));

  try {
    const THour hour = THour::Parse(text);
    if (THour::Parse(hour.ToString()) != hour) {
      std::abort();
    }
  } catch (const Exception&) {
  }
  if (const auto hour = THour::ParseGeneric(text); hour && hour->GetHour() > 23) {
    std::abort();
  }
  return 0;
}
