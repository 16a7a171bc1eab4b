/*
 * Signs outgoing OAuth 1.0a requests with HMAC-SHA1. The constructor runs SetHTTPURL;
 * FromConsumerAndToken and any AddParameter or SetParameter calls then fill one ordered entry
 * list. Sign_Request sorts that list and has the method build the base string through
 * BuildBaseString and an HMAC over it. It then stores the query form. GetAuthorizationHeader reads
 * the same list, so it carries a signature only after Sign_Request. The TOAuthUtil helpers supply
 * encoded values, the signing key parts, the nonce and the timestamp.
 */
#include "twitter/OAuth.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "foundation/crypt/Base64.h"
#include "foundation/crypt/Md5.h"
#include "foundation/crypt/Random.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/TextCase.h"

namespace {

// Upper-case digits, so a byte is written as "%2B", never "%2b".
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The seven protocol parameters of the Authorization header, in its order.
constexpr const char* kHeaderParameters[] = {
    "oauth_consumer_key", "oauth_nonce", "oauth_signature", "oauth_signature_method",
    "oauth_timestamp",    "oauth_token", "oauth_version",
};

// Any byte outside this set, including every byte of 0x80 and above, is percent-encoded.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The -1 for a non-hex character lets urlDecodeRFC3986 keep a malformed escape as plain text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// The result is raw digest bytes, not text. A null return from OpenSSL becomes an Exception.
std::string HmacSha1(const std::string& key, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest,
           &length) == nullptr) {
    throw Exception("HMAC-SHA1 failed");
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// Entries are joined as stored, with no encoding here. With false, oauth_signature is left out, so
// a base string never contains a signature.
std::string JoinEntries(const std::vector<TOAuthRequest::TParameter>& entries, bool withSignature) {
  std::string text;
  for (const auto& [name, value] : entries) {
    if (!withSignature && name == "oauth_signature") {
      continue;
    }
    if (!text.empty()) {
      text += '&';
    }
    text += name + "=" + value;
  }
  return text;
}

}  // namespace

std::string TOAuthToken::AsString() const {
  return "oauth_token=" + FKey + "&oauth_token_secret=" + FSecret;
}

bool TOAuthSignatureMethod::check_signature(TOAuthRequest& request, const TOAuthConsumer& consumer,
                                            const TOAuthToken* token,
                                            const std::string& signature) const {
  // Recomputes through build_signature, which also overwrites the request's stored base string.
  // The comparison is with the Base64 text, not its percent-encoded form.
  return build_signature(request, consumer, token) == signature;
}

std::string TOAuthSignatureMethod_HMAC_SHA1::build_signature(TOAuthRequest& request,
                                                             const TOAuthConsumer& consumer,
                                                             const TOAuthToken* token) const {
  const std::string base = request.BuildBaseString();
  // With a null token the key ends in "&", so a consumer secret "cs" gives the key "cs&".
  const std::string key = TOAuthUtil::urlEncodeRFC3986(consumer.FSecret) + "&" +
                          (token ? TOAuthUtil::urlEncodeRFC3986(token->FSecret) : "");
  return Base64Encode(HmacSha1(key, base));
}

void TOAuthRequest::SetHTTPURL(const std::string& url) {
  FHTTPURL = url;
  const size_t query = url.find('?');
  const std::string withoutQuery = url.substr(0, query);
  FFields = query == std::string::npos ? "" : url.substr(query + 1);
  const size_t schemeEnd = withoutQuery.find("://");
  // Without "://", everything before the query becomes the path, and scheme and host are empty.
  if (schemeEnd == std::string::npos) {
    FScheme.clear();
    FHost.clear();
    FPath = withoutQuery;
    return;
  }
  FScheme = withoutQuery.substr(0, schemeEnd);
  // With no "/" after the host, pathStart is npos, so substr takes the rest as the host and the
  // path stays empty.
  const size_t pathStart = withoutQuery.find('/', schemeEnd + 3);
  FHost = withoutQuery.substr(schemeEnd + 3, pathStart - (schemeEnd + 3));
  FPath = pathStart == std::string::npos ? "" : withoutQuery.substr(pathStart);
}

void TOAuthRequest::FromConsumerAndToken(const TOAuthConsumer& consumer, const TOAuthToken* token) {
  // Clearing first means a second call drops every entry added before it, extra ones included.
  FParameters.clear();
  AddParameter("oauth_consumer_key", consumer.FKey);
  AddParameter("oauth_nonce", TOAuthUtil::GenerateNonce());
  AddParameter("oauth_timestamp", TOAuthUtil::GenerateTimestamp());
  if (token) {
    AddParameter("oauth_token", token->FKey);
  }
  AddParameter("oauth_version", FVersion);
}

void TOAuthRequest::AddParameter(std::string name, std::string value) {
  // Duplicate names are kept; only SetParameter replaces an existing entry.
  FParameters.emplace_back(std::move(name), std::move(value));
}

void TOAuthRequest::SetParameter(const std::string& name, std::string value) {
  for (auto& entry : FParameters) {
    if (entry.first == name) {
      entry.second = std::move(value);
      return;
    }
  }
  AddParameter(name, std::move(value));
}

// With the names in use (lower case, none the start of another) the order of
// the whole "name=value" texts is the order by name, then value.
void TOAuthRequest::Sign_Request(const TOAuthSignatureMethod& method,
                                 const TOAuthConsumer& consumer, const TOAuthToken* token) {
  // Removing both first makes a repeated Sign_Request replace these entries instead of doubling
  // them.
  std::erase_if(FParameters, [](const TParameter& entry) {
    return entry.first == "oauth_signature" || entry.first == "oauth_signature_method";
  });
  AddParameter("oauth_signature_method", method.get_name());
  std::stable_sort(
      FParameters.begin(), FParameters.end(), [](const TParameter& a, const TParameter& b) {
        // The stable sort keeps insertion order for equal texts. For example,
        // "contributor_details=x" sorts before "count=x" because 'n' < 'u' at the fourth
        // character.
        return LowerCase(a.first + "=" + a.second) < LowerCase(b.first + "=" + b.second);
      });
  // The signature is computed before oauth_signature is inserted, so where that entry lands has no
  // effect on the base string.
  const std::string signature = method.build_signature(*this, consumer, token);
  // The signature goes at index 3, or at the end when there are fewer than three entries, whatever
  // names the sort placed around it.
  const auto fourth = FParameters.begin() + std::min<size_t>(3, FParameters.size());
  // The signature is stored encoded, so the Base64 characters '+', '/' and '=' become escapes in
  // GetString and in the header.
  FParameters.insert(fourth, {"oauth_signature", TOAuthUtil::urlEncodeRFC3986(signature)});
  FGetString = JoinEntries(FParameters, true);
}

std::string TOAuthRequest::BuildBaseString() {
  // Every method other than POST is written as GET. The joined parameter text is encoded once more
  // as a whole, so a stored "%20" appears as "%2520".
  FBaseString = std::string(FMethod == TOAuthHttpMethod::POST ? "POST" : "GET") + "&" +
                TOAuthUtil::urlEncodeRFC3986(NormalizedURL()) + "&" +
                TOAuthUtil::urlEncodeRFC3986(JoinEntries(FParameters, false));
  return FBaseString;
}

std::string TOAuthRequest::GetAuthorizationHeader() const {
  std::string header = "OAuth ";
  bool first = true;
  for (const char* name : kHeaderParameters) {
    if (!first) {
      header += ", ";
    }
    first = false;
    // Parameter gives "" for an absent name, so without a token the header still carries
    // oauth_token="".
    header += std::string(name) + "=\"" + Parameter(name) + "\"";
  }
  return header;
}

std::string TOAuthRequest::Parameter(std::string_view name) const {
  for (const auto& [entryName, value] : FParameters) {
    if (entryName == name) {
      // When a name appears twice, the first entry wins.
      return value;
    }
  }
  return "";
}

std::string TOAuthUtil::urlEncodeRFC3986(std::string_view text) {
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    // The unsigned byte keeps byte >> 4 and byte & 0x0F in 0..15 for the table lookup.
    const auto byte = static_cast<unsigned char>(c);
    if (IsUnreserved(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHexDigits[byte >> 4];
      encoded += kHexDigits[byte & 0x0F];
    }
  }
  return encoded;
}

std::string TOAuthUtil::urlDecodeRFC3986(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound i + 2 < size makes sure both digits exist. In "100%" the final '%' is copied as it
    // is.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

std::string TOAuthUtil::GenerateNonce() {
  // All 16 bytes are read below, so NextBytes must return at least 16.
  const std::vector<uint8_t> bytes = TRandom().NextBytes(16);
  // The braced GUID text is 38 characters, plus the terminating NUL.
  char guid[39];
  std::snprintf(guid, sizeof guid,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return Md5Hex(guid);
}

std::string TOAuthUtil::GenerateTimestamp() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // duration_cast truncates, dropping the fraction of the current second.
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}
