#include "foundation/json/JSONText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "foundation/runtime/Exceptions.h"

namespace {

constexpr int GeneralPrecision = 15;

[[noreturn]] void ThrowInvalid(std::string_view text, const char* what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

// Only for texts from_chars found out of range: true when the value was too
// large, false when it was too small. The sign of the decimal exponent of the
// first significant digit decides, the two ranges being far apart.
bool MagnitudeIsLarge(std::string_view text) {
  std::size_t pos = text.find_first_not_of("+-");
  long exponent = 0;
  bool seenPoint = false;
  bool seenDigit = false;
  for (; pos < text.size() && text[pos] != 'e' && text[pos] != 'E'; ++pos) {
    if (text[pos] == '.') {
      seenPoint = true;
    } else if (seenDigit) {
      exponent += seenPoint ? 0 : 1;
    } else {
      seenDigit = text[pos] != '0';
      exponent -= seenPoint ? 1 : 0;
    }
  }
  if (!seenDigit) {
    return false;
  }
  long written = 0;
  bool negative = false;
  for (++pos; pos < text.size(); ++pos) {
    if (text[pos] == '-') {
      negative = true;
    } else if (text[pos] >= '0' && text[pos] <= '9') {
      written = std::min(written * 10 + (text[pos] - '0'), 1'000'000L);
    }
  }
  return exponent + (negative ? -written : written) > 0;
}

}  // namespace

void AppendGeneralFloat(std::string& out, double value) {
  // The largest doubles round up to 1.79769313486232E308, which lies beyond
  // the double range and would not read back: write them rounded down.
  if (std::fabs(value) >= 1.797693134862315e308) {
    out += value < 0 ? "-1.79769313486231E308" : "1.79769313486231E308";
    return;
  }
  char buffer[32];
  // Same choice of notation as printf("%.15G"); only the exponent is written
  // without "+" and without leading zeros.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                 GeneralPrecision);
  char* mark = std::find(buffer, end, 'e');
  out.append(buffer, mark);
  if (mark == end) {
    return;
  }
  out += 'E';
  char* digits = mark + 1;
  if (*digits == '-') {
    out += '-';
  }
  ++digits;  // past the sign, which to_chars always writes
  while (digits + 1 < end && *digits == '0') {
    ++digits;
  }
  out.append(digits, end);
}

int64_t TextToInt64(std::string_view text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    ThrowInvalid(text, "integer value");
  }
  return value;
}

double TextToFloat(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsNumberCharacter)) {
    ThrowInvalid(text, "floating point value");
  }
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) {
    ThrowInvalid(text, "floating point value");
  }
  if (ec == std::errc::result_out_of_range) {
    if (MagnitudeIsLarge(text)) {
      ThrowInvalid(text, "floating point value");
    }
    return text.front() == '-' ? -0.0 : 0.0;
  }
  if (ec != std::errc()) {
    ThrowInvalid(text, "floating point value");
  }
  return value;
}

std::string_view FirstCharacters(std::string_view text, std::size_t maxCharacters) {
  std::size_t characters = 0;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80 && characters++ == maxCharacters) {
      return text.substr(0, pos);
    }
  }
  return text;
}
