// Linking a Twitter account over HTTP against a stand-in for the API on
// 127.0.0.1, and what the linked account does for the editor and the
// settings page.
#include "webapp/TwitterActions.h"

#include <gmock/gmock.h>

#include "foundation/i18n/ResourceManager.h"
#include "switch/ProgrammedSwitch.h"
#include "switch/SwitchConditions.h"
#include "tests/support/TestHttpServer.h"
#include "webapp/WebAppTestSupport.h"

namespace {

using ::testing::HasSubstr;

// Builds a canned HTTP answer for the test API server.
TTestHttpResponse Answer(int status, const char* reason, std::string body) {
  TTestHttpResponse response;
  response.m_Status = status;
  response.m_Reason = reason;
  response.m_Body = std::move(body);
  return response;
}

// The resource text for language id 1, which the tests compare errMsg answers against.
std::string Text(const char* resourceId) {
  return TResourceManager::Instance().GetString(resourceId, 1);
}

class TwitterLinkTest : public WebAppTest {
 protected:
  // Default API answers: a request token req-1 is always handed out, the access-token step is
  // refused with 401 until a test replaces it, and credential checks succeed.
  TwitterLinkTest() {
    m_Api.SetResponse("/oauth/request_token",
                      Answer(200, "OK", "oauth_token=req-1&oauth_token_secret=req-secret"));
    m_Api.SetResponse("/oauth/access_token", Answer(401, "Unauthorized", ""));
    m_Api.SetResponse("/1.1/account/verify_credentials.json", Answer(200, "OK", "{}"));
  }

  // Errors are answered as JSON errMsg with HTTP status 200, so every post, failing or not,
  // expects 200 and returns the parsed body.
  TJSONObjectPtr Post(const std::string& action, const std::string& form = "") {
    TTestClient client = Client();
    TTestReply reply = client.Post("/nodrix/" + action + ".do", form, kFormType);
    EXPECT_EQ(reply.m_Status, 200) << reply.m_Body;
    return TJSONObject::Parse(reply.m_Body);
  }

  // Fetches the script data the given page receives from resources.js.do.
  TJSONObjectPtr ScriptData(const std::string& page) {
    TTestClient client = Client();
    return PageData(client.Get("/nodrix/resources.js.do?p=" + page).m_Body);
  }

  // Links "nodrix_fan" with the PIN 4321 through both steps.
  void Link() {
    // An ASSERT inside a helper only ends this helper, so callers continue after a failed link.
    ASSERT_TRUE(Post("authorizeTwitter")->HasValue("twurl"));
    // Swapped in between the two steps so that the PIN step succeeds.
    m_Api.SetResponse("/oauth/access_token",
                      Answer(200, "OK",
                             "oauth_token=acc-1&oauth_token_secret=acc-secret&"
                             "screen_name=nodrix_fan"));
    ASSERT_EQ(Post("enableTwitter", "pin=4321")->GetValueString("twitteraccount", ""),
              "nodrix_fan");
  }

  // The full target of the latest request the API server received, query string included, so OAuth
  // parameters can be checked.
  std::string LastTarget() const { return m_Api.Requests().back().m_Target; }

  TTestHttpServer m_Api;
};

TEST_F(TwitterLinkTest, ThePinFlowLinksTheAccountAndAWrongPinKeepsTheRequestToken) {
  UseTwitterApi(m_Api.Url(""));
  StartApp();
  TJSONObjectPtr authorized = Post("authorizeTwitter");
  // The authorisation address is the API's authorize page carrying the request token req-1 from
  // the fixture's answer.
  EXPECT_EQ(authorized->GetValueString("twurl", ""),
            m_Api.Url("/oauth/authorize?oauth_token=req-1"));
  EXPECT_FALSE(ScriptData("settings")->HasValue("twitterAccount")) << "not linked yet";

  // The form value decodes to " 1111 "; the action trims it, so the verifier is 1111, and the
  // fixture's 401 makes it a refused PIN.
  TJSONObjectPtr wrongPin = Post("enableTwitter", "pin=%201111%20");
  EXPECT_EQ(wrongPin->GetValueString("errMsg", ""), Text("twitter.access.authorization.error"));
  EXPECT_THAT(LastTarget(), HasSubstr("oauth_verifier=1111&"));
  EXPECT_THAT(LastTarget(), HasSubstr("oauth_token=req-1&"));

  m_Api.SetResponse(
      "/oauth/access_token",
      Answer(200, "OK", "oauth_token=acc-1&oauth_token_secret=acc-secret&screen_name=nodrix_fan"));
  TJSONObjectPtr linked = Post("enableTwitter", "pin=2222");
  // The second attempt still carries req-1 because the refused PIN left the request token in
  // place.
  EXPECT_THAT(LastTarget(), HasSubstr("oauth_token=req-1&")) << "the request token stayed";
  EXPECT_EQ(linked->GetValueString("twitteraccount", ""), "nodrix_fan");
  EXPECT_EQ(linked->GetValueString("twitterlink", ""), "https://twitter.com/nodrix_fan");

  TJSONObjectPtr settings = ScriptData("settings");
  EXPECT_TRUE(settings->GetValueBoolean("twitterConfigured", false));
  EXPECT_EQ(settings->GetValueString("twitterAccount", ""), "nodrix_fan");
  EXPECT_EQ(settings->GetValueString("twitterLink", ""), "https://twitter.com/nodrix_fan");
  // The editor names the linked account too, while no tweet switch exists.
  EXPECT_EQ(ScriptData("edit")->GetValueString("verifiedtwitter", ""), "nodrix_fan");
  // The page never sees the tokens.
  TTestClient client = Client();
  // The access tokens in this test start with "acc-", so that prefix must not appear anywhere in
  // the raw script.
  EXPECT_THAT(client.Get("/nodrix/resources.js.do?p=settings").m_Body,
              ::testing::Not(HasSubstr("acc-")));
}

TEST_F(TwitterLinkTest, FailuresAnswerTheirTexts) {
  // Each row sets up a fresh app, either with or without the API settings, and expects the given
  // error text for the action.
  const struct {
    const char* m_Description;
    bool m_Configured;
    TTestHttpResponse m_RequestToken;
    const char* m_Action;
    const char* m_Text;
  } cases[] = {
      {"no consumer key", false, Answer(200, "OK", ""), "authorizeTwitter",
       "twitter.access.not.configured"},
      {"no consumer key, PIN step", false, Answer(200, "OK", ""), "enableTwitter",
       "twitter.access.not.configured"},
      {"request token refused", true, Answer(401, "Unauthorized", ""), "authorizeTwitter",
       "twitter.access.connection.error"},
      {"API down", true, Answer(503, "Service Unavailable", ""), "authorizeTwitter",
       "twitter.access.connection.error"},
      {"answer without token", true, Answer(200, "OK", "x=y"), "authorizeTwitter",
       "twitter.access.connection.error"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.m_Description);
    // The app and server are torn down and the configuration cleared, so no settings or linked
    // state from the previous row remain.
    m_App.reset();
    m_Server.reset();
    m_Config.Clear();
    // Port 0 is set again because Clear removed it along with everything else.
    m_Config.SetValueInt64("server.port", 0);
    if (test.m_Configured) {
      // Rows without this call have no API settings, which is the "not configured" case.
      UseTwitterApi(m_Api.Url(""));
    }
    m_Api.SetResponse("/oauth/request_token", test.m_RequestToken);
    StartApp();
    // The PIN-step row posts without a pin, which still gets the not-configured text because that
    // check comes first.
    EXPECT_EQ(Post(test.m_Action)->GetValueString("errMsg", ""), Text(test.m_Text));
    TJSONObjectPtr settings = ScriptData("settings");
    // The default is true, so the unconfigured rows only pass when the key is actually written as
    // false.
    EXPECT_EQ(settings->GetValueBoolean("twitterConfigured", true), test.m_Configured);
    EXPECT_EQ(settings->HasValue("twitterSetup"), !test.m_Configured);
    EXPECT_EQ(ScriptData("edit")->HasValue("twitterSetup"), !test.m_Configured)
        << "the editor says it where a tweet switch is made";
  }
}

TEST_F(TwitterLinkTest, NewTweetSwitchesTakeTheLinkedAccountAndTheFirstTweetSwitchNamesIt) {
  UseTwitterApi(m_Api.Url(""));
  StartApp();
  Link();
  // The form names the account "boss", yet the stored condition is expected to carry the linked
  // account's tokens.
  ASSERT_TRUE(Post("saveSwitch", "name=Off&condition=tweet&tweetAccount=boss&tweetText=off")
                  ->GetValueBoolean("ok"));
  // Saving verifies the credentials against the API, and that request uses the linked access token
  // acc-1.
  EXPECT_THAT(LastTarget(), HasSubstr("/1.1/account/verify_credentials.json?"));
  EXPECT_THAT(LastTarget(), HasSubstr("oauth_token=acc-1&"));
  const TProgrammedSwitchPtr saved = m_Engine.GetSwitchByName("Off");
  ASSERT_TRUE(saved);
  const auto& stored = dynamic_cast<const TSwitchConditionTweet&>(saved->GetCondition());
  EXPECT_EQ(stored.GetOAuthToken(), "acc-1");
  EXPECT_EQ(stored.GetOAuthTokenSecret(), "acc-secret");
  // The first tweet switch now names the linked account.
  EXPECT_EQ(ScriptData("edit")->GetValueString("verifiedtwitter", ""), "boss");

  // Now the credential check fails, so the next save must be refused with "twitterAuth" and must
  // store nothing.
  m_Api.SetResponse("/1.1/account/verify_credentials.json", Answer(401, "Unauthorized", "{}"));
  EXPECT_EQ(Post("saveSwitch", "name=Other&condition=tweet&tweetAccount=x&tweetText=y")
                ->GetValueString("fail", ""),
            "twitterAuth");
  EXPECT_FALSE(m_Engine.GetSwitchByName("Other"));

  Post("deleteSwitch", "clear-all=true");
  // The default "?" makes a missing key fail the check.
  EXPECT_EQ(ScriptData("edit")->GetValueString("verifiedtwitter", "?"), "boss")
      << "without tweet switches the linked account stays";

  // A new PIN step leaves the linked account alone until the PIN is good.
  m_Api.SetResponse("/oauth/access_token", Answer(401, "Unauthorized", ""));
  Post("authorizeTwitter");
  Post("enableTwitter", "pin=9999");
  EXPECT_EQ(ScriptData("settings")->GetValueString("twitterAccount", ""), "boss");
}

// Uses default settings without a consumer key and checks both gated calls without any HTTP
// server.
TEST(TwitterLinkWithoutKeyTest, ConditionsReadNothingAndWarnOnce) {
  TScopedCapture log(*TLogger::GetLogger("twitter", true));
  TTwitterLink link{TTwitterSettings()};
  TSwitchConditionTweet condition;
  condition.SetTweetAccount("nodrix_fan");
  condition.SetOAuthToken("token");
  condition.SetOAuthTokenSecret("secret");
  // Two rounds of ReadTweets and VerifyCredentials, four gated calls in all, must log the warning
  // once.
  for (int read = 0; read < 2; ++read) {
    const TTweetTimeline timeline = link.ReadTweets(condition);
    EXPECT_FALSE(timeline.m_Success);
    EXPECT_FALSE(timeline.m_HasMessages);
    EXPECT_FALSE(link.VerifyCredentials(condition));
  }
  int warnings = 0;
  for (const std::string& line : log.Handler().Lines()) {
    warnings += line.find("Twitter is not set up") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(warnings, 1);
}

}  // namespace
