/*
 * Screens a request head before any of its body is read, returning either a refusal status or the
 * declared body length. Small helpers check each part: the method against a fixed list, header
 * names against token characters, values and the target for control bytes, and Content-Length as a
 * plain decimal. ScreenRequestHead walks the headers once, counting Host and Transfer-Encoding,
 * keeping the Content-Length and noting a URL-encoded Content-Type, then applies the remaining
 * checks in a fixed order where the first failure decides. That order matters: a chunked GET is
 * refused as a body on a bodyless method (400) before the chunked rule (411) is reached.
 */
#include "webserver/RequestFraming.h"

#include <array>
#include <charconv>
#include <optional>

#include "foundation/runtime/TextCase.h"

namespace {

// Compared exactly, so "get" is refused as an unknown method.
constexpr std::array<std::string_view, 9> kMethods{"GET",     "HEAD",  "POST",  "PUT",    "DELETE",
                                                   "OPTIONS", "PATCH", "TRACE", "CONNECT"};

// Methods whose requests carry no body: a body there is a smuggling attempt.
constexpr std::array<std::string_view, 4> kBodylessMethods{"GET", "HEAD", "TRACE", "CONNECT"};

template <size_t N>
bool IsOneOf(std::string_view text, const std::array<std::string_view, N>& list) {
  for (std::string_view entry : list) {
    if (entry == text) {
      return true;
    }
  }
  return false;
}

// Letters, digits and the listed specials; a space, colon or any byte above 127 makes a name no
// token.
bool IsTokenChar(unsigned char c) {
  static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         kSpecials.find(static_cast<char>(c)) != std::string_view::npos;
}

// An empty name is refused as well.
bool IsToken(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (char c : text) {
    if (!IsTokenChar(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

// C0 control bytes and DEL; bytes from 128 up pass.
bool IsControl(unsigned char byte) {
  return byte < 0x20 || byte == 0x7f;
}

// Visible characters, spaces and tabs, and bytes above 127 (old encodings).
bool IsFieldValue(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    // Tab is the only control byte allowed, so NUL, a lone CR or LF gives 400, as in "a\rb".
    if (IsControl(byte) && byte != '\t') {
      return false;
    }
  }
  return true;
}

// The library splits the request line at its last spaces, so a target may
// reach us holding spaces; no client sends those, nor control characters,
// unencoded.
bool IsTarget(std::string_view target) {
  for (char c : target) {
    auto byte = static_cast<unsigned char>(c);
    if (IsControl(byte) || byte == ' ') {
      return false;
    }
  }
  return true;
}

// Trims only spaces and tabs, not CR or LF.
std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// from_chars takes no sign and no leading space, so "+3" and " 3" fail; "3, 40" stops at the comma
// and fails the end check; a value above 2^64 - 1 gives result_out_of_range.
std::optional<uint64_t> DecimalNumber(std::string_view text) {
  uint64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

// Only the media type before ";" counts, trimmed, so "application/x-www-form-urlencoded;
// charset=utf-8" qualifies.
bool IsUrlEncodedType(std::string_view contentType) {
  std::string_view mediaType = TrimSpaces(contentType.substr(0, contentType.find(';')));
  return SameText(mediaType, "application/x-www-form-urlencoded");
}

}  // namespace

TRequestFraming ScreenRequestHead(std::string_view method, std::string_view version,
                                  std::string_view target, const THttpHeaderList& headers,
                                  const THttpListenerLimits& limits) {
  TRequestFraming framing;
  // Returns a copy of the framing, with any length already recorded.
  auto refuse = [&framing](int status) {
    framing.m_Refusal = status;
    return framing;
  };
  if (!IsOneOf(method, kMethods)) {
    return refuse(400);
  }
  // Checked before the target's bytes, so an overlong target gets 414 even if it also holds a
  // space.
  if (target.size() > kMaxRequestTargetLength) {
    return refuse(414);
  }
  if (!IsTarget(target)) {
    return refuse(400);
  }
  int hosts = 0;
  int transferEncodings = 0;
  bool urlEncodedBody = false;
  std::optional<uint64_t> contentLength;
  for (const auto& [name, value] : headers) {
    if (!IsToken(name) || !IsFieldValue(value)) {
      return refuse(400);
    }
    if (SameText(name, "Host")) {
      ++hosts;
    } else if (SameText(name, "Content-Length")) {
      // A repeated Content-Length with the same value is accepted; a different one, or one that is
      // no number, gives 400.
      std::optional<uint64_t> length = DecimalNumber(TrimSpaces(value));
      if (!length || (contentLength && *contentLength != *length)) {
        return refuse(400);
      }
      contentLength = length;
    } else if (SameText(name, "Transfer-Encoding")) {
      ++transferEncodings;
      // The trimmed value decides the coding, so "gzip" and "gzip, chunked" give 501; only then is
      // the exact untrimmed value required, so "chunked\t" gives 400.
      if (!SameText(TrimSpaces(value), "chunked")) {
        return refuse(501);
      }
      // White space around the word is how requests are smuggled past
      // parsers that disagree on it: a malformed head (400), like a coding
      // given twice, rather than a chunked body that lacks a length (411).
      if (!SameText(value, "chunked")) {
        return refuse(400);
      }
    } else if (SameText(name, "Content-Type")) {
      // Only the last Content-Type header counts.
      urlEncodedBody = IsUrlEncodedType(value);
    }
  }
  // HTTP/1.1 needs exactly one Host; other versions, such as HTTP/1.0, may omit it but not repeat
  // it.
  if ((version == "HTTP/1.1" && hosts != 1) || hosts > 1) {
    return refuse(400);
  }
  const bool chunked = transferEncodings > 0;
  // Recorded before the remaining checks, so later refusals still carry the declared length.
  framing.m_ContentLength = contentLength.value_or(0);
  if (transferEncodings > 1 || (chunked && contentLength)) {
    return refuse(400);
  }
  // "Content-Length: 0" on GET is no body and passes.
  const bool body = chunked || framing.m_ContentLength > 0;
  if (body && IsOneOf(method, kBodylessMethods)) {
    return refuse(400);
  }
  if (chunked) {
    return refuse(411);
  }
  // The URL-encoded limit applies only when Content-Type named that type; every body is held to
  // m_MaxBodySize.
  if (framing.m_ContentLength > limits.m_MaxBodySize ||
      (urlEncodedBody && framing.m_ContentLength > limits.m_MaxUrlEncodedBodySize)) {
    return refuse(413);
  }
  return framing;
}
