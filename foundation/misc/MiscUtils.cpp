/*
 * Helpers for dates, text hashing, tokens, address checks and placeholder formatting. For date
 * texts, ReadNumbers splits at a separator and reads each piece with ReadNumber. ReadDate and
 * ReadTime then fill a TDateTimeParts, which EncodeDateTime turns into a TDateTime; the Format
 * functions go the other way through DecodeDateTime. FormatPlaceholders converts each variant
 * value with PlaceholderText and substitutes it with ReplaceAll.
 */
#include "foundation/misc/MiscUtils.h"

#include <charconv>
#include <cstdio>
#include <optional>

#include "foundation/crypt/Crypt.h"
#include "foundation/crypt/Random.h"
#include "foundation/runtime/Unicode.h"

namespace {

// A run of decimal digits only; no sign, no blanks.
std::optional<int> ReadNumber(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  // from_chars would accept a leading "-", so both signs are refused here; on overflow from_chars
  // reports an error.
  if (text.empty() || text[0] == '+' || text[0] == '-') {
    return std::nullopt;
  }
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // stop != end rejects trailing text, as in "12a".
  if (error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return value;
}

// The numbers of a text split at separator: between minCount and maxCount of
// them, all readable; otherwise nothing.
std::optional<std::vector<int>> ReadNumbers(std::string_view text, char separator, size_t minCount,
                                            size_t maxCount) {
  std::vector<int> numbers;
  size_t start = 0;
  while (true) {
    const size_t stop = text.find(separator, start);
    // When stop is npos, stop - start wraps around and substr takes the rest of the text.
    const auto number = ReadNumber(text.substr(start, stop - start));
    // The count is tested before storing, so "1-2-3-4" with maxCount 3 fails on the fourth number.
    if (!number || numbers.size() == maxCount) {
      return std::nullopt;
    }
    numbers.push_back(*number);
    if (stop == std::string_view::npos) {
      break;
    }
    start = stop + 1;
  }
  if (numbers.size() < minCount) {
    return std::nullopt;
  }
  return numbers;
}

// Days since 1899-12-30 of a "yyyy-mm-dd" text.
std::optional<TDateTimeParts> ReadDate(std::string_view text) {
  const auto numbers = ReadNumbers(text, '-', 3, 3);
  if (!numbers || !IsValidDate((*numbers)[0], (*numbers)[1], (*numbers)[2])) {
    return std::nullopt;
  }
  TDateTimeParts parts;
  parts.Year = (*numbers)[0];
  parts.Month = (*numbers)[1];
  parts.Day = (*numbers)[2];
  return parts;
}

// "hh:nn" or "hh:nn:ss" into the time fields of parts.
bool ReadTime(std::string_view text, TDateTimeParts& parts) {
  const auto numbers = ReadNumbers(text, ':', 2, 3);
  if (!numbers) {
    return false;
  }
  const int hour = (*numbers)[0];
  const int minute = (*numbers)[1];
  // Seconds default to 0 when only "hh:nn" is given; "24:00" fails the range test.
  const int second = numbers->size() == 3 ? (*numbers)[2] : 0;
  if (hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  parts.Hour = hour;
  parts.Minute = minute;
  parts.Second = second;
  return true;
}

bool IsEmailCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string PlaceholderText(const TPlaceholderValue& value) {
  struct {
    std::string operator()(int32_t v) const { return std::to_string(v); }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    // true gives "-1" and false gives "0".
    std::string operator()(bool v) const { return v ? "-1" : "0"; }
    std::string operator()(char v) const { return std::string(1, v); }
    std::string operator()(const std::string& v) const { return v; }
  } const toText;
  return std::visit(toText, value);
}

// Every occurrence, left to right; the inserted text is not searched again.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  size_t start = 0;
  // The search resumes after each match, so replacing "a" with "aa" in "aa" gives "aaaa" instead
  // of looping.
  for (size_t found; (found = text.find(from, start)) != std::string_view::npos;) {
    result.append(text.substr(start, found - start)).append(to);
    start = found + from.size();
  }
  return result.append(text.substr(start));
}

}  // namespace

// Zero-pads every field, with "T" between date and time, the form ParseISODateTime reads.
std::string FormatISODateTime(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                p.Minute, p.Second);
  return text;
}

std::string FormatISODate(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  char text[32];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d", p.Year, p.Month, p.Day);
  return text;
}

TDateTime ParseISODateTime(std::string_view text) {
  const size_t t = text.find('T');
  const std::string_view datePart = text.substr(0, t);
  const std::string_view timePart = t == std::string_view::npos ? "" : text.substr(t + 1);
  // Day 0 of the scale is 1899-12-30, the default of the parts.
  TDateTimeParts parts = ReadDate(datePart).value_or(TDateTimeParts{});
  ReadTime(timePart, parts);
  return EncodeDateTime(parts);
}

std::optional<TDateTime> ParseISODate(std::string_view text) {
  const std::optional<TDateTimeParts> parts = ReadDate(text);
  // Years below kFirstFourDigitYear are refused even when the date itself is valid.
  if (!parts || parts->Year < kFirstFourDigitYear) {
    return std::nullopt;
  }
  return EncodeDateTime(*parts);
}

uint32_t HashText(std::string_view text) {
  uint32_t hash = 0;
  for (const char16_t unit : Utf8ToUtf16(text)) {
    // Each UTF-16 unit is added after a 4-bit shift. The top four bits are then folded into bits 4
    // to 7 and cleared, so the hash stays below 2^28. For "AB": 65, then 65*16 + 66 = 1106.
    hash = (hash << 4) + static_cast<uint32_t>(unit);
    const uint32_t high = hash & 0xF0000000u;
    if (high != 0) {
      hash ^= high >> 24;
    }
    hash &= ~high;
  }
  return hash;
}

std::string GenerateToken(const TCipherKeySha256& key) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const TRandom random;
  std::string token = key.SaveToBase64();
  // Each of the three Base64 signs is replaced by one letter or digit, indexed into the 62
  // characters by random.NextByte(62) and used for all of that sign's occurrences.
  for (char special : {'/', '+', '='}) {
    const char replacement = kAlphabet[random.NextByte(62)];
    for (char& c : token) {
      if (c == special) {
        c = replacement;
      }
    }
  }
  return token;
}

bool IsIPv4Address(std::string_view text) {
  const std::vector<std::string> pieces = SplitAtAnyOf(".", text);
  size_t count = 0;
  for (const std::string& piece : pieces) {
    // Empty pieces are skipped, and the count at the end needs four numeric pieces.
    if (piece.empty()) {
      continue;
    }
    if (piece.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    // Leading zeros are allowed; a long run of other digits is out of range.
    const size_t significant = piece.find_first_not_of('0');
    if (significant != std::string::npos &&
        (piece.size() - significant > 3 || std::stoi(piece.substr(significant)) > 255)) {
      return false;
    }
    ++count;
  }
  return count == 4;
}

bool IsEmailAddress(std::string_view text) {
  size_t atCount = 0;
  for (char c : text) {
    if (c == '@') {
      ++atCount;
    } else if (!IsEmailCharacter(c)) {
      return false;
    }
  }
  const size_t at = text.find('@');
  if (atCount != 1 || at == 0) {
    return false;
  }
  const std::string_view domain = text.substr(at + 1);
  const size_t dot = domain.find('.');
  return dot != std::string_view::npos && dot != 0 && dot != domain.size() - 1;
}

std::string FormatPlaceholders(std::string_view pattern,
                               const std::vector<TPlaceholderValue>& values) {
  std::string text(pattern);
  for (size_t i = 0; i < values.size(); ++i) {
    // Placeholders are numbered from 1, so values[0] fills "{1}". Later passes search the text
    // earlier values inserted, so a value containing "{2}" is replaced as well.
    text = ReplaceAll(text, '{' + std::to_string(i + 1) + '}', PlaceholderText(values[i]));
  }
  return text;
}
