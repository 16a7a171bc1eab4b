// The log-in over HTTP, as the login page and a browser do it.
#include "webapp/LoginActions.h"

#include <gmock/gmock.h>

#include "webapp/RecoveryCode.h"
#include "webapp/WebAppTestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each test sets the administrator "admin" with a password holding a non-ASCII character, then
// starts the app. Challenge returns the salt and the token from prelogin as a pair.
class LoginTest : public WebAppTest {
 protected:
  LoginTest() {
    SetPassword("admin", "s3cret ñ");
    StartApp();
  }
};

// The fixture's salt has 19 digits, more than a JavaScript number holds exactly, so it must arrive
// as text; each prelogin issues a different token, even for the same client.
TEST_F(LoginTest, PreloginAnswersTheSaltAsTextAndAFreshToken) {
  TTestClient client = Client();
  auto [salt, token] = Challenge(client, "ADMIN");
  EXPECT_EQ(salt, "1234567890123456789") << "the name compares without case";
  EXPECT_EQ(token.size(), TLoginTokens::kTokenLength);
  EXPECT_NE(Challenge(client, "admin").second, token);
}

// The administrator's salt is the same at every call; so is that of a name
// nobody has, else asking twice would tell which names exist.
TEST_F(LoginTest, PreloginOfAnUnknownNameAnswersTheSameSaltEachTime) {
  // The salt of an unknown name depends only on the lowered name and a stored key. Asking again,
  // or in another case, gives the same value; another name gives another. It still parses as a
  // 64-bit number like the real one.
  TTestClient client = Client();
  const std::string first = Challenge(client, "nobody").first;
  EXPECT_EQ(Challenge(client, "nobody").first, first);
  EXPECT_EQ(Challenge(client, "NOBODY").first, first);
  EXPECT_NE(Challenge(client, "somebody").first, first);
  EXPECT_NE(first, "1234567890123456789");
  EXPECT_NO_THROW(std::stoll(first)) << first;
}

TEST_F(LoginTest, RightPasswordOpensTheDashboard) {
  TTestClient client = Client();
  // Without a session, the dashboard redirects to login.do. After the log-in, the same client,
  // holding the session cookie, gets the dashboard, and login.do sends it on.
  EXPECT_EQ(client.Get("/nodrix/dashboard.do").Header("Location"), "/nodrix/login.do")
      << "no session yet";
  TTestReply reply = LogIn(client, "Admin", "s3cret ñ");
  ASSERT_EQ(reply.m_Status, 302) << reply.m_Body;
  EXPECT_EQ(reply.Header("Location"), "dashboard.do");
  TTestReply dashboard = client.Get("/nodrix/dashboard.do");
  EXPECT_EQ(dashboard.m_Status, 200);
  EXPECT_THAT(dashboard.m_Body, HasSubstr("page=dashboard"));
  EXPECT_EQ(client.Get("/nodrix/login.do").Header("Location"), "dashboard.do")
      << "a logged-in user skips the login page";
}

// Each case gets a new client and a new challenge, so only the form differs. A wrong password
// fails the hash; "root" is not the account's name; a well-formed token that was never issued
// fails Consume; a 3-character hash fails the length guard; an empty form fails everything. Each
// answer is the login page again, with status 200 and no session.
TEST_F(LoginTest, WrongAnswersShowTheLoginPageAgainWithTheError) {
  const struct {
    const char* description;
    std::function<std::string(const std::string& salt, const std::string& token)> form;
  } cases[] = {
      {"wrong password",
       [](const std::string& salt, const std::string& token) {
         return LoginForm("admin", "secret", salt, token);
       }},
      {"unknown user",
       [](const std::string& salt, const std::string& token) {
         return LoginForm("root", "s3cret ñ", salt, token);
       }},
      {"token not issued here",
       [](const std::string& salt, const std::string&) {
         // Shaped like a real token, eight hex digits and then more hex, but never issued by this
         // service.
         const std::string token = "0000FFFF" + std::string(64, 'A');
         return LoginForm("admin", "s3cret ñ", salt, token);
       }},
      {"short hash",
       [](const std::string&, const std::string& token) {
         return "username=admin&passwdhash=ABC&token=" + token;
       }},
      {"no fields", [](const std::string&, const std::string&) { return std::string(); }},
  };
  for (const auto& c : cases) {
    TTestClient client = Client();
    auto [salt, token] = Challenge(client, "admin");
    TTestReply reply = client.Post("/nodrix/login.do", c.form(salt, token), kFormType);
    EXPECT_EQ(reply.m_Status, 200) << c.description;
    EXPECT_THAT(reply.m_Body, HasSubstr("error=error")) << c.description;
    EXPECT_EQ(client.Get("/nodrix/dashboard.do").m_Status, 302) << c.description;
  }
  // The log names the administrator but never any other typed name, which could be a password
  // typed into the wrong field.
  EXPECT_TRUE(m_Capture.Contains("Failed log-in as 'admin' from 127.0.0.1"));
  EXPECT_TRUE(m_Capture.Contains("Failed log-in with an unknown user name from 127.0.0.1"));
  for (const std::string& line : m_Capture.Handler().Messages()) {
    EXPECT_THAT(line, Not(HasSubstr("root"))) << "another name may be a mistyped password";
    EXPECT_THAT(line, Not(HasSubstr("passwdhash"))) << "no password field in the log";
  }
}

// In the event log too, with the administrator's name but no other, and a
// run of them as one count.
TEST_F(LoginTest, FailedLogInsAreInTheEventLog) {
  // The sequence is a failure as admin; 61 s later, one with an unknown name; 5 s after that,
  // another as admin; 61 s later, a success. The third failure falls within a minute of the second
  // and is folded into a count. Newest first, the list shows the count, then the unknown-name
  // failure, then the named one, all as warnings.
  TTestClient client = Client();
  EXPECT_EQ(LogIn(client, "admin", "guess").m_Status, 200);
  m_Clock.AdvanceSeconds(61);
  EXPECT_EQ(LogIn(client, "root", "s3cret ñ").m_Status, 200);
  m_Clock.AdvanceSeconds(5);
  EXPECT_EQ(LogIn(client, "Admin", "guess again").m_Status, 200);
  m_Clock.AdvanceSeconds(61);
  // The page writes the count once its minute is over.
  ASSERT_EQ(LogIn(client, "admin", "s3cret ñ").m_Status, 302);
  TJSONObjectPtr list =
      TJSONObject::Parse(client.Post("/nodrix/getLogPage.do", "page=0", kFormType).m_Body);
  const TJSONObject& lines = *list->GetValue("l");
  std::vector<std::string> texts;
  for (int i = 0; i < lines.Count(); ++i) {
    texts.push_back(lines.GetArrayItem(i).GetValueString("de"));
    EXPECT_EQ(lines.GetArrayItem(i).GetValueString("co"), "w") << texts.back();
  }
  EXPECT_THAT(texts, ::testing::ElementsAre("Failed log-ins from 127.0.0.1: 1 more",
                                            "Failed log-in from 127.0.0.1",
                                            "Failed log-in as admin from 127.0.0.1"));
}

// The successful log-in uses up the token, so the same form posted by another client fails. A
// token left unused for 16 minutes is refused as too old.
TEST_F(LoginTest, ATokenWorksOnceAndForFifteenMinutes) {
  TTestClient client = Client();
  auto [salt, token] = Challenge(client, "admin");
  const std::string form = LoginForm("admin", "s3cret ñ", salt, token);
  EXPECT_EQ(client.Post("/nodrix/login.do", form, kFormType).m_Status, 302);
  TTestClient replayer = Client();
  EXPECT_THAT(replayer.Post("/nodrix/login.do", form, kFormType).m_Body, HasSubstr("error=error"))
      << "replayed";

  auto [salt2, oldToken] = Challenge(replayer, "admin");
  m_Clock.AdvanceSeconds(16 * 60);
  EXPECT_THAT(
      replayer.Post("/nodrix/login.do", LoginForm("admin", "s3cret ñ", salt2, oldToken), kFormType)
          .m_Body,
      HasSubstr("error=error"))
      << "older than 15 minutes";
}

// Ten failures from one address within a minute reach the limit. The next attempts get 429 even
// with the right password, the warning is logged once for the run, and 61 s later the address may
// log in again.
TEST_F(LoginTest, TenFailuresAMinuteThenTooManyRequests) {
  TTestClient client = Client();
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(LogIn(client, "admin", "guess" + std::to_string(i)).m_Status, 200) << i;
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(LogIn(client, "admin", "s3cret ñ").m_Status, 429);
  }
  const auto messages = m_Capture.Handler().Messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "Too many failed log-ins from 127.0.0.1, refusing for now"),
            1)
      << "a run of refusals is logged once";
  m_Clock.AdvanceSeconds(61);
  EXPECT_EQ(LogIn(client, "admin", "s3cret ñ").m_Status, 302) << "a minute later";
}

TEST_F(LoginTest, RecoveryCodeOpensTheSettingsOnce) {
  // The code file ends with a newline, removed here. The code goes into the user-name field, with
  // any password, and leads to settings.do; a second use fails because the code has been replaced.
  std::string code = ReadFileText(m_Dir.File(TRecoveryCode::kFileName));
  code.pop_back();
  TTestClient client = Client();
  auto [salt, token] = Challenge(client, code);
  TTestReply reply =
      client.Post("/nodrix/login.do", LoginForm(code, "anything", salt, token), kFormType);
  EXPECT_EQ(reply.Header("Location"), "settings.do");
  EXPECT_EQ(client.Get("/nodrix/dashboard.do").m_Status, 200);
  TTestClient again = Client();
  EXPECT_THAT(LogIn(again, code, "anything").m_Body, HasSubstr("error=error")) << "used up";
}

TEST_F(LoginTest, RememberMeKeepsTheLogInAfterTheBrowserCloses) {
  // With remember-me, the NodrixSID cookie is set and the log-in survives EndBrowserSession.
  // Without it, the client is sent back to log in once its browser session ends.
  TTestClient client = Client();
  ASSERT_EQ(LogIn(client, "admin", "s3cret ñ", true).m_Status, 302);
  EXPECT_FALSE(client.Cookies()["NodrixSID"].empty());
  client.EndBrowserSession();
  EXPECT_EQ(client.Get("/nodrix/dashboard.do").m_Status, 200);

  TTestClient forgetful = Client();
  ASSERT_EQ(LogIn(forgetful, "admin", "s3cret ñ", false).m_Status, 302);
  forgetful.EndBrowserSession();
  EXPECT_EQ(forgetful.Get("/nodrix/dashboard.do").m_Status, 302);
}

TEST_F(LoginTest, TamperedCookiesLeadToTheLoginPage) {
  TTestClient client = Client();
  ASSERT_EQ(LogIn(client, "admin", "s3cret ñ", true).m_Status, 302);
  // One extra character in either cookie is enough for the server to refuse it and redirect to the
  // login page.
  for (const char* cookie : {"NodrixSID", "WXSESSIONID"}) {
    TTestClient tampered = Client();
    tampered.SetCookie(cookie, client.Cookies()[cookie] + "x");
    EXPECT_EQ(tampered.Get("/nodrix/dashboard.do").Header("Location"), "/nodrix/login.do")
        << cookie;
  }
}

// Once logoff.do has redirected to login.do, the client's cookies no longer open the dashboard.
TEST_F(LoginTest, LogoffEndsTheSession) {
  TTestClient client = Client();
  ASSERT_EQ(LogIn(client, "admin", "s3cret ñ", true).m_Status, 302);
  EXPECT_EQ(client.Get("/nodrix/logoff.do").Header("Location"), "login.do");
  EXPECT_EQ(client.Get("/nodrix/dashboard.do").Header("Location"), "/nodrix/login.do");
}

// The login page gets the prepared parameters: the computer name cut to 15 characters, an empty
// error class, the avatar image and the marker that a log-in is required.
TEST_F(LoginTest, LoginPageGetsThePageParameters) {
  TTestClient client = Client();
  TTestReply page = client.Get("/nodrix/login.do");
  EXPECT_THAT(page.m_Body, HasSubstr("version=1.2.3.4"));
  EXPECT_THAT(page.m_Body, HasSubstr("computer=a-computer-with\n")) << "15 characters at most";
  EXPECT_THAT(page.m_Body, HasSubstr("help=/help/Introduction/Welcome.htm"));
  EXPECT_THAT(page.m_Body, HasSubstr("jquery=1.9.1"));
  EXPECT_THAT(page.m_Body, HasSubstr("avatar=images/who.png"));
  EXPECT_THAT(page.m_Body, HasSubstr("login required"));
  EXPECT_THAT(page.m_Body, HasSubstr("error=\n"));
}

// Before the log-in, only the data of "login" and "offline" is served; the other pages answer 403
// until a session exists.
TEST_F(LoginTest, PageDataOnlyForTheLoggedInUser) {
  TTestClient client = Client();
  for (const char* page : {"login", "offline"}) {
    EXPECT_EQ(client.Get(std::string("/nodrix/resources.js.do?p=") + page).m_Status, 200) << page;
  }
  for (const char* page : {"dashboard", "log", "settings", "edit"}) {
    EXPECT_EQ(client.Get(std::string("/nodrix/resources.js.do?p=") + page).m_Status, 403) << page;
  }
  ASSERT_EQ(LogIn(client, "admin", "s3cret ñ").m_Status, 302);
  EXPECT_EQ(client.Get("/nodrix/resources.js.do?p=dashboard").m_Status, 200);
}

// No password is set here. login.do redirects straight to the dashboard, which opens without a
// session, while the bare application path still goes through login.do.
class LoginNotRequiredTest : public WebAppTest {
 protected:
  LoginNotRequiredTest() { StartApp(); }
};

TEST_F(LoginNotRequiredTest, LoginPageLeadsStraightToTheDashboard) {
  TTestClient client = Client();
  EXPECT_EQ(client.Get("/nodrix/login.do").Header("Location"), "dashboard.do");
  EXPECT_EQ(client.Get("/nodrix/dashboard.do").m_Status, 200);
  EXPECT_EQ(client.Get("/nodrix").Header("Location"), "/nodrix/login.do");
}

}  // namespace
