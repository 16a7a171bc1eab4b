/*
 * Tests percent-encoding round trips, nonce and timestamp form, URL splitting, the entry order
 * Sign_Request leaves and the Authorization header text. They also check base strings and
 * signatures against python3-oauthlib through ComputeOAuthReference. Most tests build a request
 * with FromConsumerAndToken, add entries and sign, then inspect Parameters, GetString or
 * BaseString.
 */
#include "twitter/OAuth.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "twitter/OAuthReference.h"

namespace {

// Collects entry names in list order, so a test can check the order signing produced.
std::vector<std::string> Names(const TOAuthRequest& request) {
  std::vector<std::string> names;
  for (const auto& entry : request.Parameters()) {
    names.push_back(entry.first);
  }
  return names;
}

struct TEncodingCase {
  const char* m_Description;
  std::string m_Plain;
  std::string m_Encoded;
};

TEST(OAuthUtilTest, PercentEncodingKeepsOnlyUnreservedCharacters) {
  const TEncodingCase cases[] = {
      {"blank", "a b", "a%20b"},
      {"plus sign", "a+b", "a%2Bb"},
      {"tilde stays", "a~b", "a~b"},
      {"unreserved marks stay", "A-z_0.9", "A-z_0.9"},
      {"e with acute accent as UTF-8", "\xC3\xA9", "%C3%A9"},
      {"reserved characters", "&=/?*%", "%26%3D%2F%3F%2A%25"},
      {"empty", "", ""},
  };
  // Each case is checked in both directions, so every encoded form must decode back to exactly its
  // plain text.
  for (const TEncodingCase& test : cases) {
    SCOPED_TRACE(test.m_Description);
    EXPECT_EQ(TOAuthUtil::urlEncodeRFC3986(test.m_Plain), test.m_Encoded);
    EXPECT_EQ(TOAuthUtil::urlDecodeRFC3986(test.m_Encoded), test.m_Plain);
  }
}

TEST(OAuthUtilTest, DecodingKeepsAPercentSignWithoutTwoHexDigits) {
  EXPECT_EQ(TOAuthUtil::urlDecodeRFC3986("100%"), "100%");
  // "%zz" has non-hex digits and "%4" has only one digit, so both stay literal.
  EXPECT_EQ(TOAuthUtil::urlDecodeRFC3986("%zz%4"), "%zz%4");
  // Lower-case hex digits decode as well as upper-case ones.
  EXPECT_EQ(TOAuthUtil::urlDecodeRFC3986("%2b%2B"), "++");
}

TEST(OAuthUtilTest, NoncesAreNewHexDigestsAndTimestampsAreSecondsSince1970) {
  const std::string first = TOAuthUtil::GenerateNonce();
  const std::string second = TOAuthUtil::GenerateNonce();
  EXPECT_NE(first, second);
  ASSERT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // Allows five seconds between the two clock reads.
  EXPECT_LE(std::llabs(std::stoll(TOAuthUtil::GenerateTimestamp()) - now), 5);
}

TEST(OAuthRequestTest, SplitsTheAddressFromItsQuery) {
  const TOAuthRequest request("https://api.example.test:8443/1.1/x.json?a=1&b=2");
  // The port stays in the normalized URL, because it is kept in the host.
  EXPECT_EQ(request.NormalizedURL(), "https://api.example.test:8443/1.1/x.json");
  EXPECT_EQ(request.Fields(), "a=1&b=2");
}

TEST(OAuthRequestTest, RequestTokenQueryListsTheSignatureFourth) {
  const TOAuthConsumer consumer("ck", "cs");
  TOAuthRequest request("https://api.example.test/oauth/request_token");
  request.FromConsumerAndToken(consumer, nullptr);
  request.Sign_Request(TOAuthSignatureMethod_HMAC_SHA1(), consumer, nullptr);
  // Sorting puts oauth_signature_method before oauth_timestamp ('s' < 't'), and the signature then
  // goes in at index 3, between them.
  EXPECT_EQ(Names(request),
            (std::vector<std::string>{"oauth_consumer_key", "oauth_nonce", "oauth_signature_method",
                                      "oauth_signature", "oauth_timestamp", "oauth_version"}));
  // rfind with position 0 returns 0 only when GetString starts with this prefix.
  EXPECT_EQ(request.GetString().rfind("oauth_consumer_key=ck&oauth_nonce=", 0), 0u)
      << request.GetString();
  EXPECT_NE(request.GetString().find("&oauth_signature_method=HMAC-SHA1&oauth_signature="),
            std::string::npos);
}

TEST(OAuthRequestTest, TimelineParametersBeginWithTheSignatureFourth) {
  const TOAuthConsumer consumer("ck", "cs");
  const TOAuthToken token{"tk", "ts"};
  TOAuthRequest request("https://api.example.test/1.1/statuses/user_timeline.json");
  request.FromConsumerAndToken(consumer, &token);
  // These names all sort before "oauth_", so the signature's fixed fourth place lands among them,
  // after include_entities and before include_rts.
  for (const char* name : {"contributor_details", "count", "include_entities", "include_rts",
                           "screen_name", "trim_user"}) {
    request.AddParameter(name, "x");
  }
  request.Sign_Request(TOAuthSignatureMethod_HMAC_SHA1(), consumer, &token);
  const std::vector<std::string> names = Names(request);
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
            (std::vector<std::string>{"contributor_details", "count", "include_entities",
                                      "oauth_signature", "include_rts"}));
}

TEST(OAuthRequestTest, HeaderCarriesTheSevenProtocolParametersInOrder) {
  const TOAuthConsumer consumer("ck", "cs");
  const TOAuthToken token{"tk", "ts"};
  TOAuthRequest request("https://api.example.test/1.1/statuses/user_timeline.json");
  request.FromConsumerAndToken(consumer, &token);
  request.AddParameter("screen_name", "someone");
  // A fixed nonce and timestamp leave the signature as the only unknown part of the expected
  // header.
  request.SetParameter("oauth_nonce", "n1");
  request.SetParameter("oauth_timestamp", "1218000000");
  request.Sign_Request(TOAuthSignatureMethod_HMAC_SHA1(), consumer, &token);
  // Rebuilding on the signed request gives the same base string, because JoinEntries skips
  // oauth_signature.
  const std::string signature = TOAuthUtil::urlEncodeRFC3986(
      TOAuthSignatureMethod_HMAC_SHA1().build_signature(request, consumer, &token));
  EXPECT_EQ(request.GetAuthorizationHeader(),
            "OAuth oauth_consumer_key=\"ck\", oauth_nonce=\"n1\", oauth_signature=\"" + signature +
                "\", oauth_signature_method=\"HMAC-SHA1\", oauth_timestamp=\"1218000000\", "
                "oauth_token=\"tk\", oauth_version=\"1.0\"");
  // The header lists only the seven protocol names, so other parameters stay out of it.
  EXPECT_EQ(request.GetAuthorizationHeader().find("screen_name"), std::string::npos);
}

TEST(OAuthRequestTest, SigningIsRepeatableAndCheckedByTheMethod) {
  const TOAuthConsumer consumer("ck", "cs");
  const TOAuthToken token{"tk", "ts"};
  TOAuthRequest request("https://api.example.test/x");
  request.FromConsumerAndToken(consumer, &token);
  const TOAuthSignatureMethod_HMAC_SHA1 method;
  // Signed without Sign_Request, so no oauth_signature_method entry is in the base string;
  // check_signature rebuilds it the same way.
  const std::string signature = method.build_signature(request, consumer, &token);
  EXPECT_TRUE(method.check_signature(request, consumer, &token, signature));
  const TOAuthToken otherSecret{"tk", "other"};
  // Another token secret changes the HMAC key, so the same signature no longer matches.
  EXPECT_FALSE(method.check_signature(request, consumer, &otherSecret, signature));
}

struct TReferenceCase {
  const char* m_Description;
  std::string m_Url;
  bool m_WithToken;
  std::vector<TOAuthRequest::TParameter> m_Extra;  // values as the client stores them
  std::string m_ConsumerSecret;
  std::string m_TokenSecret;
};

// The query form of every request, checked against python3-oauthlib.
TEST(OAuthRequestTest, SignaturesAgreeWithOauthlib) {
  // In the fourth case the literal is split after its last hex escape so the following letter is
  // not read as another hex digit. The value is encoded before adding, as TOAuthRequest expects.
  const TReferenceCase cases[] = {
      {"without token: the key ends in &",
       "https://api.example.test/oauth/request_token",
       false,
       {},
       "consumer-secret",
       ""},
      {"with token and verifier",
       "https://api.example.test/oauth/access_token",
       true,
       {{"oauth_verifier", "1234567"}},
       "cs",
       "request-token-secret"},
      {"secrets with reserved characters",
       "https://api.example.test:8443/a/b.json",
       true,
       {},
       "c&s=+ /~",
       "t&s%\xC3\xA9"},
      {"encoded values with blank and accent",
       "http://127.0.0.1:1234/1.1/x.json",
       true,
       {{"screen_name", TOAuthUtil::urlEncodeRFC3986("ana mar\xC3\xAD"
                                                     "a")},
        {"count", "10"}},
       "cs",
       "ts"},
  };
  for (const TReferenceCase& test : cases) {
    SCOPED_TRACE(test.m_Description);
    const TOAuthConsumer consumer("consumer-key", test.m_ConsumerSecret);
    const TOAuthToken token{"12-token", test.m_TokenSecret};
    const TOAuthToken* usedToken = test.m_WithToken ? &token : nullptr;
    TOAuthRequest request(test.m_Url);
    request.FromConsumerAndToken(consumer, usedToken);
    for (const auto& [name, value] : test.m_Extra) {
      request.AddParameter(name, value);
    }
    request.Sign_Request(TOAuthSignatureMethod_HMAC_SHA1(), consumer, usedToken);
    // The reference gets the query exactly as the client would send it, with no Authorization
    // header, so it must find every parameter in the URL.
    const TOAuthReference reference =
        ComputeOAuthReference("GET", request.NormalizedURL() + "?" + request.GetString(), "",
                              test.m_ConsumerSecret, test.m_TokenSecret);
    EXPECT_EQ(request.BaseString(), reference.m_BaseString);
    // The reference signature is raw Base64, so it is encoded before the search. The trailing "&"
    // always matches because oauth_signature sits fourth and at least two entries follow it in
    // every case.
    EXPECT_NE(request.GetString().find(
                  "oauth_signature=" + TOAuthUtil::urlEncodeRFC3986(reference.m_Signature) + "&"),
              std::string::npos)
        << request.GetString();
  }
}

}  // namespace
