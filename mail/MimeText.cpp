/*
 * Turns a TMailMessage into the text sent over SMTP. BuildMimeText writes the headers in a fixed
 * order through AppendHeader: address lists are rejoined by AddressList, the subject goes through
 * EncodeHeaderText, and the date through FormatRfc5322Date. A blank line follows, then the body
 * from EncodeQuotedPrintable. The stamp is a parameter made by NewMimeStamp, so a message built
 * twice with one stamp keeps its Date and Message-ID. Every header value built from the message
 * has CR, LF and NUL removed.
 */
#include "mail/MimeText.h"

#include <array>
#include <cstdio>

#include "foundation/crypt/Base64.h"
#include "foundation/misc/TextUtils.h"
#include "mail/MailMessage.h"

namespace {

constexpr std::string_view kCRLF = "\r\n";
// A header line should stay within 78 characters.
constexpr size_t kHeaderLineLimit = 78;
// Bytes of text per encoded-word: "=?UTF-8?B?" + 60 base64 characters + "?="
// is 72, within the limit of 75.
constexpr size_t kEncodedWordBytes = 45;
// A quoted-printable line may hold at most 76 characters, the "=" of a soft break included.
constexpr size_t kQuotedPrintableLine = 76;

bool IsLineBreakOrNul(char c) {
  return c == '\r' || c == '\n' || c == '\0';
}

bool IsPlainHeaderText(std::string_view text) {
  for (unsigned char c : text) {
    // Control characters and bytes above 0x7E, which include all non-ASCII UTF-8, force encoding;
    // "=?" would be read as the start of an encoded-word.
    if (c < 0x20 || c > 0x7E) {
      return false;
    }
  }
  return text.find("=?") == std::string_view::npos;
}

// Length of the UTF-8 sequence that starts with lead; 1 for a stray byte,
// so that ill-formed text is still cut somewhere.
size_t SequenceLength(unsigned char lead) {
  // A lead byte of 0xF8 or above, and a continuation byte 0x80 to 0xBF, each count as 1; 0xC3
  // gives 2 and 0xE2 gives 3.
  if (lead >= 0xF0 && lead <= 0xF7)
    return 4;
  if (lead >= 0xE0)
    return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0)
    return 2;
  return 1;
}

std::string Hex(unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {'=', kHex[c >> 4], kHex[c & 0x0F]};
}

// One line (without its end) in quoted-printable, with soft breaks.
void AppendQuotedLine(std::string_view line, std::string& out) {
  size_t lineLength = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    const bool last = i + 1 == line.size();
    // Space and tab are literal only inside the line; at its end they are encoded, as
    // quoted-printable requires.
    const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
    const std::string token = literal ? std::string(1, static_cast<char>(c)) : Hex(c);
    // Room for the token and a soft break's "=".
    if (lineLength + token.size() > kQuotedPrintableLine - 1) {
      out += "=";
      out += kCRLF;
      lineLength = 0;
    }
    out += token;
    lineLength += token.size();
  }
}

std::string AddressList(const std::string& list) {
  // Line breaks are removed before the list is split, and the parts are rejoined with ", ".
  return JoinStrings(SplitAddresses(StripLineBreaks(list)), ", ");
}

void AppendHeader(std::string& out, std::string_view name, const std::string& value) {
  out.append(name).append(": ").append(value).append(kCRLF);
}

}  // namespace

bool IsSafeHeaderValue(std::string_view value) {
  for (char c : value) {
    if (IsLineBreakOrNul(c)) {
      return false;
    }
  }
  return true;
}

std::string StripLineBreaks(std::string_view value) {
  std::string stripped;
  for (char c : value) {
    if (!IsLineBreakOrNul(c)) {
      stripped += c;
    }
  }
  return stripped;
}

std::string EncodeHeaderText(std::string_view text) {
  // "Subject: " comes before the text on its line.
  if (IsPlainHeaderText(text) && text.size() + 9 <= kHeaderLineLimit) {
    return std::string(text);
  }
  std::string encoded;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size()) {
      // Each step adds one whole UTF-8 sequence while the word stays within 45 bytes. Example: 50
      // bytes of two-byte characters give a 44-byte word, since a 23rd character would make 46,
      // then a 6-byte word.
      const size_t next = end + SequenceLength(static_cast<unsigned char>(text[end]));
      if (next - start > kEncodedWordBytes || next > text.size()) {
        break;
      }
      end = next;
    }
    // end stays at start only when the first sequence runs past the text; the rest is then encoded
    // as one word.
    if (end == start) {
      end = text.size();  // a truncated sequence at the end
    }
    if (!encoded.empty()) {
      // Every word after the first goes on a continuation line: CRLF plus a space.
      encoded += "\r\n ";
    }
    encoded += "=?UTF-8?B?" + Base64Encode(text.substr(start, end - start)) + "?=";
    start = end;
  }
  return encoded;
}

std::string EncodeQuotedPrintable(std::string_view body) {
  std::string out;
  size_t start = 0;
  // With <=, a body that ends in a line break, and an empty body, end with a call on an empty
  // line, which adds nothing.
  while (start <= body.size()) {
    size_t end = body.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      AppendQuotedLine(body.substr(start), out);
      break;
    }
    AppendQuotedLine(body.substr(start, end - start), out);
    out += kCRLF;
    // A CRLF ends one line, and so does a lone CR or LF; "a\nb" gives "a\r\nb".
    start = end + (body.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return out;
}

std::string FormatRfc5322Date(std::time_t time) {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&time, &local);
  // tm_gmtoff is seconds east of UTC: 3600 gives "+0100", and -19800 gives -330 minutes and
  // "-0530".
  const long offsetMinutes = local.tm_gmtoff / 60;
  const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[local.tm_wday], local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec, offsetMinutes < 0 ? '-' : '+',
                absolute / 60, absolute % 60);
  return text;
}

TMimeStamp NewMimeStamp(const std::string& from) {
  std::string domain = TextAfter("@", StripLineBreaks(from));
  // Only letters, digits, dots and hyphens pass as the domain; an empty domain or any other
  // character gives "localhost".
  const bool plain = !domain.empty() && domain.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789.-") == std::string::npos;
  return {std::time(nullptr), NewMailId() + "@" + (plain ? domain : "localhost")};
}

std::string BuildMimeText(const TMailMessage& message, const TMimeStamp& stamp) {
  std::string out;
  AppendHeader(out, "Date", FormatRfc5322Date(stamp.m_Time));
  AppendHeader(out, "From", AddressList(message.m_From));
  AppendHeader(out, "To", AddressList(message.m_Recipient));
  // Cc and Reply-To are written only when their lists hold an address.
  if (!SplitAddresses(message.m_CC).empty()) {
    AppendHeader(out, "Cc", AddressList(message.m_CC));
  }
  if (!SplitAddresses(message.m_ReplyTo).empty()) {
    AppendHeader(out, "Reply-To", AddressList(message.m_ReplyTo));
  }
  std::string messageId = StripLineBreaks(stamp.m_MessageId);
  messageId.insert(messageId.begin(), '<');
  messageId.push_back('>');
  AppendHeader(out, "Message-ID", messageId);
  AppendHeader(out, "Subject", EncodeHeaderText(StripLineBreaks(message.m_Subject)));
  AppendHeader(out, "MIME-Version", "1.0");
  AppendHeader(out, "Content-Type", "text/plain; charset=UTF-8");
  AppendHeader(out, "Content-Transfer-Encoding", "quoted-printable");
  out += kCRLF;
  out += EncodeQuotedPrintable(message.m_ContentBody);
  return out;
}
