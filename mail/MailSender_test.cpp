/*
 * Integration tests that send real messages through TMailSender to a local Python SMTP server and
 * check what it received. The server's per-message JSON metadata shows TLS, authentication and the
 * envelope, and the raw text shows the headers and body. They cover each transport and
 * authentication, certificate checks, required STARTTLS, server refusals, unreachable servers, an
 * unreadable CA file, unusable recipients and the abort flag. Certificates come from
 * TestCertificates: "server" is signed by the test CA in ca.pem, and "rogue" stands for a
 * self-signed one.
 */
#include "mail/MailSender.h"

#include <gtest/gtest.h>

#include "foundation/logging/Logger.h"
#include "mail/MailMessage.h"
#include "mail/MailTestSupport.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/LocalSmtpServer.h"
#include "tests/support/TestCertificates.h"

namespace {

constexpr const char* kUser = "mailer";
constexpr const char* kPassword = "s3cr3t-Pa55";

// What a failed send said, for the messages of failed checks.
std::string Reason(const TResult<void>& sent) {
  // A failed result gives its error text, for the message of a failed assertion.
  return sent ? "sent" : sent.error().Text();
}

TMailMessage Message() {
  TMailMessage message;
  message.m_From = "nodrix@example.org";
  message.m_Recipient = "ana@example.org, luis@example.org";
  message.m_BCC = "hidden@example.org";
  message.m_Subject = "Nodrix activado - Oficina ñ";
  // A line far longer than SMTP's 998 and text outside ASCII.
  message.m_ContentBody = "Hola,\r\n\r\nAcción: Apagado\r\n" + std::string(1500, 'x') + "\r\n.";
  return message;
}

TSmtpAccount AccountFor(const TLocalSmtpServer& server, bool ssl, bool withAuth) {
  TSmtpAccount account;
  // Always the loopback address, with the port the server reported.
  account.m_Host = "127.0.0.1";
  account.m_Port = server.Port();
  account.m_SSL = ssl;
  if (withAuth) {
    account.m_Username = kUser;
    account.m_Password = kPassword;
  }
  return account;
}

TSmtpServerOptions ServerOptions(const char* mode, const char* auth, const char* certName) {
  TSmtpServerOptions options;
  options.m_Mode = mode;
  options.m_Auth = auth;
  options.m_User = kUser;
  options.m_Password = kPassword;
  // The key and certificate names follow the pattern "<name>.pem" and "<name>.key" in the
  // certificate folder.
  options.m_Cert = TestCertificates() + certName + ".pem";
  options.m_Key = TestCertificates() + certName + ".key";
  return options;
}

TEST(MailSenderTest, DeliversOverEveryTransportAndAuthentication) {
  struct TCase {
    const char* m_Name;
    const char* m_Mode;
    const char* m_Auth;
    bool m_ImplicitTls;
  };
  const TCase cases[] = {
      {"plain, no authentication", "plain", "", false},
      {"plain, AUTH LOGIN", "plain", "LOGIN", false},
      {"plain, AUTH PLAIN", "plain", "PLAIN", false},
      {"STARTTLS, AUTH LOGIN", "starttls", "LOGIN", false},
      {"STARTTLS, AUTH PLAIN", "starttls", "PLAIN", false},
      {"implicit TLS, AUTH PLAIN", "tls", "PLAIN", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    TLocalSmtpServer server(ServerOptions(c.m_Mode, c.m_Auth, "server"));
    // Both "starttls" and "tls" count as SSL. Only "plain" runs in clear.
    const bool ssl = std::string(c.m_Mode) != "plain";
    TSmtpAccount account = AccountFor(server, ssl, c.m_Auth[0] != '\0');
    account.m_CAFile = TestCertificates() + "ca.pem";
    if (c.m_ImplicitTls) {
      account.m_ImplicitTlsPort = server.Port();
    }
    TMailSender sender(account);
    const TMailMessage message = Message();
    const TResult<void> sent = sender.SendMessage(message);
    ASSERT_TRUE(sent) << Reason(sent);
    EXPECT_EQ(sender.GetLastErrorType(), TMailErrorType::meNone);

    const std::vector<TReceivedMail> mails = server.WaitForMessages(1);
    ASSERT_EQ(mails.size(), 1U);
    const TJSONObjectPtr meta = TJSONObject::Parse(mails[0].m_Meta);
    EXPECT_EQ(meta->GetValueBoolean("tls"), ssl);
    const TJSONObject* auth = meta->GetValue("auth");
    // The metadata's auth member is null when no mechanism was used, which matches the empty
    // m_Auth.
    EXPECT_EQ(auth->IsNull() ? "" : auth->AsString(), c.m_Auth);
    EXPECT_EQ(meta->GetValueString("from"), "nodrix@example.org");
    const TJSONObject* to = meta->GetValue("to");
    // Two To addresses and the BCC make three envelope recipients, the BCC last.
    ASSERT_EQ(to->Count(), 3);
    EXPECT_EQ(to->GetArrayString(2), "hidden@example.org");

    const std::string& text = mails[0].m_Text;
    EXPECT_EQ(DecodeEncodedWords(HeaderOf(text, "Subject")), message.m_Subject);
    EXPECT_EQ(HeaderOf(text, "To"), "ana@example.org, luis@example.org");
    // The BCC address must appear only in the envelope, never in the message text.
    EXPECT_EQ(text.find("hidden@example.org"), std::string::npos);
    // The decoded body must match exactly, apart from one CR LF added at the end, despite the
    // 1500-character line and the text outside ASCII.
    EXPECT_EQ(DecodeQuotedPrintable(BodyOf(text)), message.m_ContentBody + "\r\n");
  }
}

TEST(MailSenderTest, RefusesCertificatesThatDoNotVerify) {
  struct TCase {
    const char* m_Name;
    const char* m_Mode;
    const char* m_Cert;
    const char* m_CAFile;  // in the certificates' folder; "" for none
  };
  const TCase cases[] = {
      {"self-signed, STARTTLS", "starttls", "rogue", "ca.pem"},
      {"self-signed, implicit TLS", "tls", "rogue", "ca.pem"},
      {"private CA not trusted", "starttls", "server", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    TLocalSmtpServer server(ServerOptions(c.m_Mode, "", c.m_Cert));
    TSmtpAccount account = AccountFor(server, true, false);
    // An empty CA file leaves only the system's CAs, which do not include the test CA.
    account.m_CAFile = c.m_CAFile[0] == '\0' ? "" : TestCertificates() + c.m_CAFile;
    if (std::string(c.m_Mode) == "tls") {
      account.m_ImplicitTlsPort = server.Port();
    }
    TMailSender sender(account);
    const TResult<void> sent = sender.SendMessage(Message());
    ASSERT_FALSE(sent);
    EXPECT_EQ(sender.GetLastErrorType(), TMailErrorType::meConnection);
    // Each refusal must be a connection error whose message mentions the certificate, and nothing
    // may arrive.
    EXPECT_NE(sent.error().m_Message.find("certificate"), std::string::npos) << Reason(sent);
    EXPECT_TRUE(server.Received().empty());
  }
}

// SSL on a port other than the implicit TLS one demands STARTTLS. A plain server cannot give it,
// so the send fails before the password or message go out.
TEST(MailSenderTest, WithSslOnAServerWithoutStartTlsIsNotSentTheMessageInClear) {
  TLocalSmtpServer server(ServerOptions("plain", "PLAIN", "server"));
  TMailSender sender(AccountFor(server, true, true));
  EXPECT_FALSE(sender.SendMessage(Message()));
  EXPECT_EQ(sender.GetLastErrorType(), TMailErrorType::meConnection);
  EXPECT_TRUE(server.Received().empty());
}

TEST(MailSenderTest, ReportsServerRepliesWithTheirEnhancedCode) {
  TSmtpServerOptions options = ServerOptions("plain", "LOGIN", "server");
  // The server refuses this one address, which gives the "unknown recipient" case.
  options.m_Reject = {"nobody@example.org"};
  TLocalSmtpServer server(options);
  struct TCase {
    const char* m_Name;
    const char* m_Password;
    const char* m_To;
    const char* m_Code;
  };
  const TCase cases[] = {
      {"unknown recipient", kPassword, "nobody@example.org", "5.1.1"},
      {"wrong password", "wrong-password", "ana@example.org", "5.7.8"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    TSmtpAccount account = AccountFor(server, false, true);
    account.m_Password = c.m_Password;
    TMailSender sender(account);
    TMailMessage message = Message();
    message.m_Recipient = c.m_To;
    message.m_BCC.clear();
    // The log is captured anew for each case, to check the SMTP log line and that the password
    // never appears in it.
    TScopedCapture log(*TLogger::GetLogger("email", true));
    const TResult<void> sent = sender.SendMessage(message);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sender.GetLastErrorType(), TMailErrorType::meSMTP);
    EXPECT_EQ(sender.GetLastErrorEnhancedCode(), c.m_Code);
    EXPECT_EQ(sent.error().m_Kind, "ESmtpReplyError");
    EXPECT_FALSE(sent.error().m_Message.empty());
    EXPECT_TRUE(log.Contains("Could not send email, it will be discarded. SMTP error"));
    EXPECT_FALSE(log.Contains(c.m_Password));
  }
  EXPECT_TRUE(server.Received().empty());
}

TEST(MailSenderTest, ReportsServersThatCannotBeReached) {
  int port = 0;
  {
    // The server is stopped as soon as its port is known, so nothing listens there.
    TLocalSmtpServer gone;
    port = gone.Port();
  }
  TSmtpAccount account;
  account.m_Host = "127.0.0.1";
  account.m_Port = port;
  account.m_Username = kUser;
  account.m_Password = kPassword;
  TScopedCapture log(*TLogger::GetLogger("email", true));
  TMailSender sender(account);
  // A 5-second timeout keeps the failing connection short.
  const TResult<void> sent = sender.SendMessage(Message(), 5);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sender.GetLastErrorType(), TMailErrorType::meConnection);
  EXPECT_FALSE(sent.error().m_Message.empty());
  // A non-SMTP failure logs "Could not send email: <kind> - <message>".
  EXPECT_TRUE(log.Contains("Could not send email: " + sent.error().m_Kind + " - " +
                           sent.error().m_Message));
  EXPECT_FALSE(log.Contains(kPassword));
}

TEST(MailSenderTest, AnUnreadableCaFileIsReported) {
  TLocalSmtpServer server(ServerOptions("starttls", "", "server"));
  TSmtpAccount account = AccountFor(server, true, false);
  // A CA file that does not exist must give ETLSError, with the file's name in the message.
  account.m_CAFile = TestCertificates() + "missing.pem";
  TMailSender sender(account);
  const TResult<void> sent = sender.SendMessage(Message());
  ASSERT_FALSE(sent);
  EXPECT_EQ(sender.GetLastErrorType(), TMailErrorType::meConnection);
  EXPECT_EQ(sent.error().m_Kind, "ETLSError");
  EXPECT_NE(sent.error().m_Message.find("missing.pem"), std::string::npos) << Reason(sent);
}

TEST(MailSenderTest, MessagesWithoutUsableRecipientsAreNotSent) {
  TLocalSmtpServer server;
  struct TCase {
    const char* m_Name;
    const char* m_To;
    const char* m_BCC;
  };
  const TCase cases[] = {
      {"no recipient", " , ", ""},
      // It would end the RCPT command and start one of its own.
      {"line break in a recipient", "ana@example.org", "x@example.org>\r\nRCPT TO:<y@example.org"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    TMailSender sender(AccountFor(server, false, false));
    TMailMessage message = Message();
    message.m_Recipient = c.m_To;
    message.m_BCC = c.m_BCC;
    const TResult<void> sent = sender.SendMessage(message);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sender.GetLastErrorType(), TMailErrorType::meGenericError);
    EXPECT_EQ(sent.error().m_Kind, "EInvalidAddress");
  }
  // Neither case may reach the server.
  EXPECT_TRUE(server.Received().empty());
}

}  // namespace

namespace {

TEST(MailSenderTest, TheAbortFlagEndsASend) {
  TLocalSmtpServer server;
  // A flag that is true before the send makes it fail, and a false one lets it through. So exactly
  // one message arrives.
  for (const bool abort : {true, false}) {
    SCOPED_TRACE(abort ? "aborted" : "not aborted");
    const std::atomic<bool> flag{abort};
    TMailSender sender(AccountFor(server, false, false), &flag);
    const TResult<void> sent = sender.SendMessage(Message());
    EXPECT_EQ(static_cast<bool>(sent), !abort) << Reason(sent);
  }
  EXPECT_EQ(server.WaitForMessages(1).size(), 1U);
}

}  // namespace
