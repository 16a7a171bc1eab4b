/*
 * Converts between UTF-8 bytes, code points and UTF-16 units. DecodeUtf8 is the single validator:
 * IsWellFormedUtf8, Utf16Length and Utf8ToUtf16 all walk the text with it. The last two step one
 * byte past any ill-formed spot, so bad input never stops the scan. AppendUtf8 is the encoder,
 * which Utf16ToUtf8 feeds after pairing surrogates.
 */
#include "foundation/runtime/Unicode.h"

#include <algorithm>

std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& codePoint) {
  // Indexes relative to pos; callers must pass pos below text.size(), since byte(0) is read
  // without a check.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  std::size_t length;
  unsigned char low = 0x80;  // the bounds of the second byte depend on the lead
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
    high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong forms
    high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  // The length is checked before byte(1) is read; narrowing the second byte alone rejects
  // overlong, surrogate and too-large values, because the lead already fixes the rest.
  if (text.size() - pos < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return 0;
    }
    // For E2 82 AC the lead gives 2, then (2<<6)|2 = 130, then (130<<6)|0x2C = 0x20AC.
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  return length;
}

void AppendUtf8(std::string& out, char32_t codePoint) {
  auto put = [&](unsigned value) { out += static_cast<char>(value); };
  if (codePoint < 0x80) {
    put(codePoint);
  } else if (codePoint < 0x800) {
    // U+00E9 becomes C3 A9: 0xC0|(0xE9>>6) and 0x80|(0xE9&0x3F).
    put(0xC0 | (codePoint >> 6));
    put(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    put(0xE0 | (codePoint >> 12));
    put(0x80 | ((codePoint >> 6) & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  } else {
    put(0xF0 | (codePoint >> 18));
    put(0x80 | ((codePoint >> 12) & 0x3F));
    put(0x80 | ((codePoint >> 6) & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  }
}

bool IsWellFormedUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t codePoint;
    const std::size_t length = DecodeUtf8(text, pos, codePoint);
    if (length == 0) {
      return false;
    }
    pos += length;
  }
  return true;
}

std::size_t Utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t codePoint = 0;
    std::size_t length = DecodeUtf8(text, pos, codePoint);
    units += length != 0 && codePoint >= 0x10000 ? 2 : 1;
    // An ill-formed byte counts one unit and moves the scan one byte, so this count matches the
    // length of Utf8ToUtf16's result.
    pos += std::max<std::size_t>(length, 1);
  }
  return units;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string units;
  // UTF-16 never needs more units than UTF-8 has bytes, so this reserve covers the whole result.
  units.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t codePoint = 0;
    const std::size_t length = DecodeUtf8(text, pos, codePoint);
    if (length == 0) {
      codePoint = ReplacementCharacter;
    }
    if (codePoint >= 0x10000) {
      // For U+1F600, 0xF600>>10 = 0x3D gives D83D and 0xF600&0x3FF = 0x200 gives DE00.
      units += static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(codePoint);
    }
    pos += std::max<std::size_t>(length, 1);
  }
  return units;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      unit = ReplacementCharacter;
    }
    AppendUtf8(out, unit);
  }
  return out;
}
