#pragma once

#include <ctime>
#include <string>
#include <string_view>

class TMailMessage;

// The text of a message as it goes over SMTP: RFC 5322 headers and a
// text/plain UTF-8 body in quoted-printable, so that long lines and
// non-ASCII text arrive intact through any relay.

// True when value may stand in a header field: no CR, LF or NUL, which
// would let it start headers of its own. Callers refuse input that fails.
bool IsSafeHeaderValue(std::string_view value);
// value without CR, LF and NUL.
std::string StripLineBreaks(std::string_view value);

// The text as it is when it is plain ASCII that fits a header line,
// otherwise RFC 2047 encoded-words (UTF-8, base64) folded onto lines of
// their own, each word whole UTF-8 characters.
std::string EncodeHeaderText(std::string_view text);
// The body in quoted-printable with CRLF line ends (CR, LF or CRLF in the
// input end a line); output lines are at most 76 characters.
std::string EncodeQuotedPrintable(std::string_view body);
// "Sun, 13 Dec 2026 10:05:09 +0100" in the local zone.
std::string FormatRfc5322Date(std::time_t time);

// What makes one sending of a message unique.
struct TMimeStamp {
  std::time_t m_Time;
  std::string m_MessageId;  // without the angle brackets
};
// A stamp for now, with a new Message-ID in the sender's domain.
TMimeStamp NewMimeStamp(const std::string& from);

// Headers and body. Bcc is not among the headers (only in the envelope);
// CR and LF in header values are dropped.
std::string BuildMimeText(const TMailMessage& message, const TMimeStamp& stamp);
