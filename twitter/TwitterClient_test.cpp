/*
 * Runs the client against a local test HTTP server that stands in for the API. Each test sets
 * canned answers per path, calls one operation, then checks both the returned status and the
 * request the server recorded. Signatures are checked by recomputing them with
 * ComputeOAuthReference from the recorded target and Authorization header, then looking for that
 * value in the query or the header. Log content is checked by capturing the "twitter" logger.
 * Settings tests read TTwitterSettings from a configuration and from defaults.
 */
#include "twitter/TwitterClient.h"

#include <gtest/gtest.h>

#include <string>

#include "config/Configuration.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/logging/Logger.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/TestHttpServer.h"
#include "twitter/OAuth.h"
#include "twitter/OAuthReference.h"

namespace {

// In the HMAC-SHA1 key the "+" must be percent-encoded, so a signature only matches the reference
// if the secret is encoded.
constexpr const char* kConsumerSecret = "consumer+secret";

// Builds a canned answer from a status, a reason phrase and a body.
TTestHttpResponse Answer(int status, const char* reason, std::string body) {
  TTestHttpResponse response;
  response.m_Status = status;
  response.m_Reason = reason;
  response.m_Body = std::move(body);
  return response;
}

// A client of a test server on 127.0.0.1 that stands in for the API.
class TwitterClientTest : public ::testing::Test {
 protected:
  // m_Server is declared before m_Client, so it already exists when its base address goes into the
  // client's settings.
  TwitterClientTest() : m_Client(Settings(m_Server.Url(""))) {}

  static TTwitterSettings Settings(const std::string& apiUrl) {
    TTwitterSettings settings;
    settings.m_ApiUrl = apiUrl;
    settings.m_ConsumerKey = "consumer-key";
    settings.m_ConsumerSecret = kConsumerSecret;
    return settings;
  }

  // The last request as sent, with the signature oauthlib computes for it.
  void ExpectSignedByOauthlib(const std::string& tokenSecret) {
    const std::vector<TTestHttpRequest> requests = m_Server.Requests();
    ASSERT_FALSE(requests.empty());
    const TTestHttpRequest& sent = requests.back();
    const std::string authorization = sent.Header("Authorization");
    // The reference uses the full URL of the recorded target and whatever Authorization header was
    // sent; that header is empty for the query form.
    const TOAuthReference reference = ComputeOAuthReference(
        "GET", m_Server.Url(sent.m_Target), authorization, kConsumerSecret, tokenSecret);
    // Encoded because both forms carry the signature percent-encoded.
    const std::string signature = TOAuthUtil::urlEncodeRFC3986(reference.m_Signature);
    // The query form, or the header form with its quotes.
    const std::string carried = authorization.empty() ? sent.m_Target : authorization;
    // In the query form the signature must be followed by "&", so it is expected not to be the
    // last parameter.
    const std::string wanted = authorization.empty() ? "oauth_signature=" + signature + "&"
                                                     : "oauth_signature=\"" + signature + "\"";
    EXPECT_NE(carried.find(wanted), std::string::npos) << carried << "\nwanted " << signature;
  }

  // The most recent request the server recorded.
  TTestHttpRequest LastRequest() const { return m_Server.Requests().back(); }

  TTestHttpServer m_Server;
  TTwitterClient m_Client;
};

TEST_F(TwitterClientTest, RequestTokenBecomesTheClientsTokenAndNamesTheAuthorisationPage) {
  // The unknown field x=y must be ignored.
  m_Server.SetResponse("/oauth/request_token",
                       Answer(200, "OK", "oauth_token=req-1&oauth_token_secret=req-secret&x=y"));
  std::string url;
  const TTwitterStatus status = m_Client.RequestRequestToken(url);
  EXPECT_TRUE(status.m_Success) << status.ToString();
  EXPECT_EQ(url, m_Server.Url("/oauth/authorize?oauth_token=req-1"));
  EXPECT_EQ(m_Client.GetOAuthToken(), "req-1");
  EXPECT_EQ(m_Client.GetOAuthTokenSecret(), "req-secret");
  // The request-token call is signed by the consumer alone, with no token and no callback in the
  // query.
  EXPECT_EQ(LastRequest().m_Target.find("oauth_token="), std::string::npos);
  EXPECT_EQ(LastRequest().m_Target.find("oauth_callback"), std::string::npos);
  // Without SetUserAgent, the member's default user agent is sent.
  EXPECT_EQ(LastRequest().Header("User-Agent"), "Vantiro Nodrix");
  // An empty token secret, since no token went into the key.
  ExpectSignedByOauthlib("");
}

TEST_F(TwitterClientTest, AccessTokenIsSignedWithTheRequestTokenAndCarriesThePin) {
  // Stands for a request token obtained earlier; the screen name stays at its default, empty.
  m_Client.SetCredentials("req-1", "req-secret");
  m_Server.SetResponse(
      "/oauth/access_token",
      Answer(200, "OK", "oauth_token=acc-1&oauth_token_secret=acc-secret&screen_name=nodrix_fan"));
  const TTwitterStatus status = m_Client.RequestAccessToken("0123456");
  EXPECT_TRUE(status.m_Success) << status.ToString();
  // The PIN travels in the query as oauth_verifier, next to the request token.
  EXPECT_NE(LastRequest().m_Target.find("oauth_verifier=0123456"), std::string::npos);
  EXPECT_NE(LastRequest().m_Target.find("oauth_token=req-1"), std::string::npos);
  // The request token's secret must be part of the signing key.
  ExpectSignedByOauthlib("req-secret");
  EXPECT_EQ(m_Client.GetOAuthToken(), "acc-1");
  EXPECT_EQ(m_Client.GetOAuthTokenSecret(), "acc-secret");
  EXPECT_EQ(m_Client.GetScreenName(), "nodrix_fan");
}

TEST_F(TwitterClientTest, RefusedTokenRequestsKeepTheCredentialsAndTheirSecretsOutOfTheLog) {
  // Captures everything written to the "twitter" logger for the rest of the test.
  TScopedCapture log(*TLogger::GetLogger("twitter", true));
  m_Client.SetCredentials("req-1", "req-secret");
  m_Server.SetResponse("/oauth/access_token", Answer(401, "Unauthorized", "bad pin"));
  const TTwitterStatus refused = m_Client.RequestAccessToken("999");
  EXPECT_FALSE(refused.m_Success);
  // A refusal keeps the HTTP code and reason, and the stored pair stays as it was.
  EXPECT_EQ(refused.m_RespCode, 401);
  EXPECT_EQ(refused.m_RespText, "Unauthorized");
  EXPECT_EQ(m_Client.GetOAuthToken(), "req-1");
  EXPECT_EQ(m_Client.GetOAuthTokenSecret(), "req-secret");
  EXPECT_TRUE(log.Contains("GET failed: 401:Unauthorized"));

  // A 200 answer without oauth_token_secret is still a failure and changes nothing.
  m_Server.SetResponse("/oauth/access_token", Answer(200, "OK", "oauth_token=acc-1"));
  EXPECT_FALSE(m_Client.RequestAccessToken("999").m_Success) << "an answer without its secret";
  EXPECT_EQ(m_Client.GetOAuthToken(), "req-1");

  m_Server.SetResponse("/oauth/access_token",
                       Answer(200, "OK", "oauth_token=acc-1&oauth_token_secret=acc-secret"));
  EXPECT_TRUE(m_Client.RequestAccessToken("999").m_Success);
  // In each line, the first "secret=" must be followed by "***"; both finds give npos when a line
  // has none.
  for (const std::string& message : log.Handler().Messages()) {
    EXPECT_EQ(message.find("secret="), message.find("secret=***")) << message;
    // The new access token must appear in no log line.
    EXPECT_EQ(message.find("acc-1"), std::string::npos) << message;
  }
}

TEST_F(TwitterClientTest, VerifyCredentialsAnswers) {
  const struct {
    const char* m_Description;
    TTestHttpResponse m_Answer;
    bool m_Success;
    int m_Code;
    const char* m_Json;  // the status's JSON, compact
  } cases[] = {
      {"the account", Answer(200, "OK", R"({"screen_name":"nodrix_fan"})"), true, 200,
       R"({"screen_name":"nodrix_fan"})"},
      {"no JSON still succeeds", Answer(200, "OK", "<html>"), true, 200, "null"},
      {"refused token", Answer(401, "Unauthorized", R"({"errors":[]})"), false, 401, "null"},
  };
  // The same stored pair signs every case.
  m_Client.SetCredentials("acc-1", "acc-secret");
  for (const auto& test : cases) {
    SCOPED_TRACE(test.m_Description);
    m_Server.SetResponse("/1.1/account/verify_credentials.json", test.m_Answer);
    const TTwitterStatus status = m_Client.VerifyCredentials();
    EXPECT_EQ(status.m_Success, test.m_Success);
    EXPECT_EQ(status.m_RespCode, test.m_Code);
    // Even failures carry a JSON value: a null one when nothing was parsed.
    ASSERT_TRUE(status.m_ResponseJson);
    EXPECT_EQ(status.m_ResponseJson->Serialize(), test.m_Json);
    // Get adds the JSON Accept header to every verification.
    EXPECT_EQ(LastRequest().Header("Accept"), "application/json");
    ExpectSignedByOauthlib("acc-secret");
  }
}

TEST(TwitterClientFailureTest, UnreachableOrRefusedApiAnswersAConnectionError) {
  // A port that was just free: nothing listens on it any more.
  int port = 0;
  {
    // The server is destroyed at the end of this block, so nothing listens on its port afterwards.
    TTestHttpServer gone;
    port = gone.Port();
  }
  // A closed local port and an address where no server is expected must both come out as -100 and
  // "Connection error".
  for (const std::string& api :
       {"http://127.0.0.1:" + std::to_string(port), std::string("http://192.0.2.1")}) {
    SCOPED_TRACE(api);
    TTwitterSettings settings;
    settings.m_ApiUrl = api;
    settings.m_ConsumerKey = "k";
    settings.m_ConsumerSecret = "s";
    TTwitterClient client(settings);
    const TTwitterStatus status = client.VerifyCredentials();
    EXPECT_FALSE(status.m_Success);
    EXPECT_EQ(status.m_RespCode, -100);
    EXPECT_EQ(status.m_RespText, "Connection error");
    std::string url;
    // A failed token request leaves the output URL untouched, here still empty.
    EXPECT_FALSE(client.RequestRequestToken(url).m_Success);
    EXPECT_EQ(url, "");
  }
}

TEST_F(TwitterClientTest, TimelineQueryAndHeaderForms) {
  const struct {
    const char* m_Description;
    std::string m_ScreenName;
    int64_t m_SinceId;
    std::string m_Query;
  } cases[] = {
      {"since id 0 adds none", "nodrix_fan", 0,
       "contributor_details=false&count=10&include_entities=false&include_rts=false"
       "&screen_name=nodrix_fan&trim_user=false"},
      {"since id", "nodrix_fan", 1234567890123456789,
       "contributor_details=false&count=10&include_entities=false&include_rts=false"
       "&screen_name=nodrix_fan&since_id=1234567890123456789&trim_user=false"},
      {"blank and accent",
       "ana mar\xC3\xAD"
       "a",
       0,
       "contributor_details=false&count=10&include_entities=false&include_rts=false"
       "&screen_name=ana%20mar%C3%ADa&trim_user=false"},
  };
  m_Client.SetCredentials("acc-1", "acc-secret");
  // An empty array answer means success with an empty list.
  m_Server.SetResponse("/1.1/statuses/user_timeline.json", Answer(200, "OK", "[]"));
  for (const auto& test : cases) {
    SCOPED_TRACE(test.m_Description);
    std::unique_ptr<TTwitterMessageList> messages;
    const TTwitterStatus status =
        m_Client.GetUserTimeline(test.m_ScreenName, test.m_SinceId, messages);
    EXPECT_TRUE(status.m_Success) << status.ToString();
    ASSERT_TRUE(messages);
    EXPECT_EQ(messages->GetCount(), 0);
    const TTestHttpRequest sent = LastRequest();
    // The target must match the expected query exactly, order and percent-encoding included.
    EXPECT_EQ(sent.m_Target, "/1.1/statuses/user_timeline.json?" + test.m_Query);
    const std::string header = sent.Header("Authorization");
    // The header must start with the consumer key and then the nonce, so the protocol parameters
    // appear in name order.
    EXPECT_EQ(header.rfind("OAuth oauth_consumer_key=\"consumer-key\", oauth_nonce=\"", 0), 0u)
        << header;
    // The token must be followed directly by the version, the last parameter.
    EXPECT_NE(header.find("oauth_token=\"acc-1\", oauth_version=\"1.0\""), std::string::npos);
    ExpectSignedByOauthlib("acc-secret");
  }
}

TEST_F(TwitterClientTest, TimelineAnswersBecomeMessagesInTheirOrder) {
  // The first tweet is complete; the second lacks both user and created_at.
  m_Server.SetResponse("/1.1/statuses/user_timeline.json",
                       Answer(200, "OK",
                              R"([{"id": 9007199254740993, "text": "Shut it DOWN",
                                   "created_at": "Wed Aug 27 13:08:45 +0000 2008",
                                   "user": {"screen_name": "nodrix_fan"}},
                                  {"id": 5, "text": "older"}])"));
  std::unique_ptr<TTwitterMessageList> messages;
  const TTwitterStatus status = m_Client.GetUserTimeline("nodrix_fan", 0, messages);
  ASSERT_TRUE(status.m_Success) << status.ToString();
  ASSERT_TRUE(messages);
  ASSERT_EQ(messages->GetCount(), 2);
  // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the id must come through
  // as a 64-bit integer.
  EXPECT_EQ(messages->GetItem(0).m_Id, 9007199254740993);
  EXPECT_EQ(messages->GetItem(0).m_Text, "Shut it DOWN");
  EXPECT_EQ(messages->GetItem(0).m_User, "nodrix_fan");
  EXPECT_NE(messages->GetItem(0).m_Created, 0);
  EXPECT_EQ(messages->GetItem(1).m_Id, 5);
  // The missing user gives an empty name, and the missing created_at gives time 0.
  EXPECT_EQ(messages->GetItem(1).m_User, "");
  EXPECT_EQ(messages->GetItem(1).m_Created, 0);
  EXPECT_NE(messages->ToString().find("Id=9007199254740993, User=nodrix_fan, Text=Shut it DOWN"),
            std::string::npos);
  // Sorting keeps the tweet with a real time ahead of the one whose time is 0.
  messages->Sort();
  EXPECT_EQ(messages->GetItem(0).m_Id, 9007199254740993) << "newest first";
}

TEST_F(TwitterClientTest, FailedTimelinesGiveNoMessages) {
  const struct {
    const char* m_Description;
    TTestHttpResponse m_Answer;
    int m_Code;
    const char* m_JsonStart;
  } cases[] = {
      {"no JSON", Answer(200, "OK", "not json"), 200, "\"Exception JSONException"},
      {"no list", Answer(200, "OK", R"({"errors": []})"), 200, "\"Exception JSONException"},
      {"refused token", Answer(401, "Unauthorized", "{}"), 401, "null"},
      {"server error", Answer(503, "Service Unavailable", ""), 503, "null"},
  };
  TScopedCapture log(*TLogger::GetLogger("twitter", true));
  for (const auto& test : cases) {
    SCOPED_TRACE(test.m_Description);
    m_Server.SetResponse("/1.1/statuses/user_timeline.json", test.m_Answer);
    std::unique_ptr<TTwitterMessageList> messages;
    // A sinceId of 3 also sends since_id on every failing request.
    const TTwitterStatus status = m_Client.GetUserTimeline("nodrix_fan", 3, messages);
    EXPECT_FALSE(status.m_Success);
    EXPECT_EQ(status.m_RespCode, test.m_Code);
    // No list is handed out on any failure.
    EXPECT_FALSE(messages);
    ASSERT_TRUE(status.m_ResponseJson);
    // rfind at position 0 tests that the serialised JSON starts with the expected text.
    EXPECT_EQ(status.m_ResponseJson->Serialize().rfind(test.m_JsonStart, 0), 0u)
        << status.m_ResponseJson->Serialize();
  }
  // An unparsable body logs the raw answer, while an HTTP refusal logs only the code and reason.
  EXPECT_TRUE(log.Contains("Twitter statuses/user_timeline invalid response: not json"));
  EXPECT_TRUE(log.Contains("Twitter connection error: 401:Unauthorized"));
}

TEST(TwitterSettingsTest, ReadFromTheTopLevelKeys) {
  TFileIOManager files;
  TConfigurationFile config(files);
  // An empty configuration gives the default API URL.
  EXPECT_EQ(TTwitterSettings::FromConfiguration(config).m_ApiUrl, "https://api.twitter.com");
  // The trailing slash in this value must be dropped on reading.
  config.SetValueString("twitter.api.url", "https://api.example.test/");
  config.SetValueString("twitter.consumer.key", "k");
  config.SetValueString("twitter.consumer.secret", "s");
  config.SetValueString("twitter.ca.file", "/etc/ca.pem");
  const TTwitterSettings settings = TTwitterSettings::FromConfiguration(config);
  EXPECT_EQ(settings.m_ApiUrl, "https://api.example.test") << "no slash before the paths";
  EXPECT_EQ(settings.m_ConsumerKey, "k");
  EXPECT_EQ(settings.m_ConsumerSecret, "s");
  EXPECT_EQ(settings.m_CaFile, "/etc/ca.pem");
}

TEST(TwitterSettingsTest, ConfiguredOnlyWithKeyAndSecret) {
  TTwitterSettings settings;
  EXPECT_EQ(settings.m_ApiUrl, "https://api.twitter.com");
  // Default settings have neither key nor secret, so they are not configured.
  EXPECT_FALSE(settings.IsConfigured());
  settings.m_ConsumerKey = "k";
  // A key alone is not enough.
  EXPECT_FALSE(settings.IsConfigured());
  settings.m_ConsumerSecret = "s";
  EXPECT_TRUE(settings.IsConfigured());
}

}  // namespace
