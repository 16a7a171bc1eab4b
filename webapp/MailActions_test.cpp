// The test e-mail of the settings page over HTTP, against a local SMTP
// server: sent, and the reasons when it is not.
#include "webapp/MailActions.h"

#include <gmock/gmock.h>

#include "mail/MailTestSupport.h"
#include "tests/support/LocalSmtpServer.h"
#include "webapp/WebAppTestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Builds on WebAppTest, whose running app, settings, captured output and client these tests use.
class MailActionsTest : public WebAppTest {
 protected:
  TJSONObjectPtr TestMail(const std::string& form, const THttpHeaderList& headers = {}) {
    TTestClient client = Client();
    // Every answer, a failed send included, must come back with status 200 and carry its outcome
    // in the JSON body.
    TTestReply reply = client.Post("/nodrix/testNotification.do", form, kFormType, headers);
    EXPECT_EQ(reply.m_Status, 200) << reply.m_Body;
    return TJSONObject::Parse(reply.m_Body);
  }

  // The settings form's SMTP values (URL-encoded) with a server on port.
  static std::string Form(int port, const std::string& to = "admin%40example.org",
                          const std::string& from = "nodrix%40example.org") {
    // The addresses come URL-encoded, and the user and password match the credentials that the
    // authenticating servers below demand.
    return "smtpServer=127.0.0.1&smtpPort=" + std::to_string(port) +
           "&smtpUser=mailer&smtpPwd=s3cr3t&smtpSsl=false&smtpFrom=" + from + "&smtpTo=" + to;
  }
};

TEST_F(MailActionsTest, SendsTheTestMailWithTheFormsValues) {
  TSmtpServerOptions options;
  // The server requires a PLAIN login with these credentials, so a send succeeds only when the
  // form's user and password reach it.
  options.m_Auth = "PLAIN";
  options.m_User = "mailer";
  options.m_Password = "s3cr3t";
  TLocalSmtpServer server(options);
  StartApp();
  struct TCase {
    const char* m_Language;
    const char* m_Answer;
    const char* m_Subject;
  };
  // Accept-Language picks both the answer text and the subject language of the mail.
  const TCase cases[] = {
      {"en", "Test email sent! Remember to save your changes!", "Vantiro Nodrix - Test Email"},
      {"es", "¡Correo de prueba enviado! ¡Recuerda guardar los cambios!",
       "Vantiro Nodrix - Correo de prueba"},
  };
  size_t sent = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.m_Language);
    const TJSONObjectPtr answer =
        TestMail(Form(server.Port()), {{"Accept-Language", c.m_Language}});
    EXPECT_TRUE(answer->GetValueBoolean("ok")) << answer->Serialize();
    EXPECT_EQ(answer->GetValueString("msg"), c.m_Answer);
    // The count grows by one per case, so waiting for that many mails makes mails.back() this
    // case's mail.
    const auto mails = server.WaitForMessages(++sent);
    ASSERT_EQ(mails.size(), sent);
    const std::string& text = mails.back().m_Text;
    EXPECT_EQ(DecodeEncodedWords(HeaderOf(text, "Subject")), c.m_Subject);
    EXPECT_EQ(HeaderOf(text, "From"), "nodrix@example.org");
    EXPECT_EQ(HeaderOf(text, "To"), "admin@example.org");
    // The body is quoted-printable. Decoded, it must name the web address that the fixture
    // supplies.
    EXPECT_THAT(DecodeQuotedPrintable(BodyOf(text)),
                HasSubstr(std::string("Vantiro Nodrix,\r\n") + kWebAddress));
  }
  // Nothing of the form was saved.
  EXPECT_EQ(m_Settings.Get(&TSettingsValues::m_SmtpServer), "");
}

TEST_F(MailActionsTest, AnswersTheReasonWhenTheMailIsNotSent) {
  TSmtpServerOptions options;
  // This server refuses that recipient, which gives the SMTP-error case with its enhanced code.
  options.m_Reject = {"nobody@example.org"};
  TLocalSmtpServer server(options);
  int closedPort = 0;
  {
    // A server started and destroyed within the block leaves a port that nothing listens on, for
    // the connection case.
    TLocalSmtpServer gone;
    closedPort = gone.Port();
  }
  StartApp();
  struct TCase {
    const char* m_Name;
    std::string m_Form;
    const char* m_Start;
    const char* m_End;
  };
  const TCase cases[] = {
      {"server down", Form(closedPort), "Unable to connect to email server: ", ""},
      {"recipient refused", Form(server.Port(), "nobody%40example.org"),
       "Unable to send email: ", "Mailbox unknown (5.1.1)"},
      {"line break in the recipient",
       Form(server.Port(), "admin%40example.org%0D%0ABcc%3A+victim%40example.org"),
       "Unable to send email: ", "line breaks are not allowed"},
      {"line break in the sender",
       Form(server.Port(), "admin%40example.org", "a%40example.org%0ASubject%3A+x"),
       "Unable to send email: ", "line breaks are not allowed"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    const TJSONObjectPtr answer = TestMail(c.m_Form);
    EXPECT_FALSE(answer->GetValueBoolean("ok"));
    const std::string message = answer->GetValueString("msg");
    EXPECT_THAT(message, StartsWith(c.m_Start));
    EXPECT_TRUE(message.ends_with(c.m_End)) << message;
    // Each answer must carry a reason after its prefix, even where the expected end is empty.
    EXPECT_GT(message.size(), std::string(c.m_Start).size()) << "the reason is missing";
  }
  // None of the cases delivers: one cannot connect, one is refused and two stop at the line-break
  // check.
  EXPECT_TRUE(server.Received().empty());
  // The form's password must not show up anywhere in the captured output.
  EXPECT_FALSE(m_Capture.Contains("s3cr3t"));
}

TEST_F(MailActionsTest, ThePlaceholderStandsForTheStoredPasswordOfTheStoredAccount) {
  TSmtpServerOptions options;
  options.m_Auth = "PLAIN";
  options.m_User = "mailer";
  options.m_Password = "s3cr3t";
  TLocalSmtpServer server(options);
  m_Settings.Update([](TSettingsValues& values) {
    values.m_SmtpServer = "127.0.0.1";
    values.m_SmtpUsername = "mailer";
    values.m_SmtpPassword = "s3cr3t";
  });
  StartApp();
  // The page's placeholder, URL-encoded, is posted in place of the password.
  const std::string placeholder = "smtpPwd=****%C9%8F****";
  std::string form = Form(server.Port());
  form.replace(form.find("smtpPwd=s3cr3t"), std::string("smtpPwd=s3cr3t").size(), placeholder);
  EXPECT_TRUE(TestMail(form)->GetValueBoolean("ok")) << "the stored password";
  ASSERT_EQ(server.WaitForMessages(1).size(), 1u);

  // Another user (or server) never gets the stored password.
  std::string otherUser = form;
  otherUser.replace(otherUser.find("smtpUser=mailer"), std::string("smtpUser=mailer").size(),
                    "smtpUser=mailer2");
  // For user mailer2 the password resolves to empty, so the login fails and the server still holds
  // only the first mail.
  EXPECT_FALSE(TestMail(otherUser)->GetValueBoolean("ok"));
  EXPECT_EQ(server.Received().size(), 1u);
}

}  // namespace
