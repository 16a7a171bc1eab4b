/*
 * Tests the notice and test-mail builders and TSwitchNotifier. A fixture supplies United States
 * date formats, the shared resource manager and a shutdown switch that acted at 22:30. The notice
 * is checked line by line in English and Spanish. The test mail's fixed text and
 * WebInterfaceAddress are checked. The notifier is run against a local SMTP server with notices
 * off, then on.
 */
#include "mail/NotificationMail.h"

#include <gtest/gtest.h>

#include "foundation/i18n/DateTimeSettings.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/runtime/DateTime.h"
#include "mail/MailService.h"
#include "mail/MailTestSupport.h"
#include "switch/ProgrammedSwitch.h"
#include "switch/SwitchConditions.h"
#include "switch/SwitchPeriod.h"
#include "switch/SwitchSettings.h"
#include "switch/SwitchTexts.h"
#include "tests/support/LocalSmtpServer.h"

namespace {

constexpr const char* kComputer = "WORKSTATION-OFFICE-7";  // 20 characters
constexpr const char* kWeb = "http://192.168.1.20:2388/nodrix";

class NotificationMailTest : public ::testing::Test {
 protected:
  // United States formats are why both languages show the activation as "03/07/2026 10:30 PM".
  std::unique_ptr<TDateTimeSettings> m_Time = TDateTimeSettings::CreateUnitedStates();
  TSwitchTexts m_SwitchTexts{TResourceManager::Instance(), *m_Time};
  // m_Texts refers to m_SwitchTexts and *m_Time, so these members must be declared, and so built,
  // first.
  TMailTexts m_Texts{TResourceManager::Instance(), m_SwitchTexts, *m_Time};

  // Every case shares the same addresses; only the language changes.
  static TSettingsValues Settings(int64_t language) {
    TSettingsValues values;
    values.m_EmailNotificationsOn = true;
    // Line breaks a stored value should never have: they are dropped.
    values.m_SmtpFrom = "nodrix@example.org\n";
    values.m_EmailNotifRecipient = "admin@example.org\r\n";
    values.m_LanguageAuto = language;
    return values;
  }

  // No period is set, which the English notice shows as "Date: Always". The time condition reads
  // "At 10:30 PM".
  static std::unique_ptr<TProgrammedSwitch> BackupSwitch() {
    auto activated = std::make_unique<TProgrammedSwitch>();
    activated->SetName("Backup");
    activated->SetAction(TSwitchActionType::actionShutdown);
    auto condition = std::make_unique<TSwitchConditionTime>();
    condition->SetHour(THour(22, 30, 0));
    activated->SetCondition(std::move(condition));
    activated->SetLastActivation(EncodeDateTime(2026, 3, 7, 22, 30, 0, 0));
    return activated;
  }
};

TEST_F(NotificationMailTest, TheNoticeSaysWhatActedInTheSettingsLanguage) {
  const auto spanishSwitch = BackupSwitch();
  spanishSwitch->SetName("Copia ñ");
  spanishSwitch->SetAction(TSwitchActionType::actionReboot);
  auto period = std::make_unique<TSwitchPeriod>();
  period->SetPeriod(TSwitchPeriodType::spWeekdays);
  // Days "1,5" appear in the Spanish notice as "Lunes y Viernes".
  period->SetDaysOfWeek(TDayOfWeekSet::FromText("1,5"));
  spanishSwitch->SetPeriod(std::move(period));
  auto process = std::make_unique<TSwitchConditionProcess>();
  process->SetProcessId("backup.exe");
  process->SetRunning(true);
  spanishSwitch->SetCondition(std::move(process));

  struct TCase {
    const char* m_Name;
    int64_t m_Language;
    // A reference, so the cases use the switches made above without copying them; both outlive the
    // loop.
    const TProgrammedSwitch& m_Switch;
    const char* m_Subject;
    const char* m_Body;
  };
  const auto englishSwitch = BackupSwitch();
  const TCase cases[] = {
      {"English", 1, *englishSwitch, "Nodrix Activated - Backup",
       "Hi,\r\n\r\n"
       "A switch was recently activated on WORKSTATION-OFF, see the details below:\r\n\r\n"
       "Name: Backup\r\n"
       "Date: Always\r\n"
       "Action: Shutdown\r\n"
       "Conditions: At 10:30 PM\r\n"
       "Activation: 03/07/2026 10:30 PM\r\n\r\n"
       "Vantiro Nodrix,\r\n"
       "http://192.168.1.20:2388/nodrix"},
      {"language 0 counts as English", 0, *englishSwitch, "Nodrix Activated - Backup", nullptr},
      {"Spanish", 2, *spanishSwitch, "Nodrix activado - Copia ñ",
       "Hola,\r\n\r\n"
       "Se ha activado un interruptor en WORKSTATION-OFF; estos son los detalles:\r\n\r\n"
       "Nombre: Copia ñ\r\n"
       "Fecha: Lunes y Viernes\r\n"
       "Acción: Reinicio\r\n"
       "Condiciones: Si backup.exe está en ejecución\r\n"
       "Activación: 03/07/2026 10:30 PM\r\n\r\n"
       "Vantiro Nodrix,\r\n"
       "http://192.168.1.20:2388/nodrix"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    const TMailMessagePtr message =
        BuildSwitchNotification(m_Texts, Settings(c.m_Language), c.m_Switch, kComputer, kWeb);
    // The trailing LF and CRLF of the stored addresses are gone.
    EXPECT_EQ(message->m_From, "nodrix@example.org");
    EXPECT_EQ(message->m_Recipient, "admin@example.org");
    EXPECT_EQ(message->m_Subject, c.m_Subject);
    if (c.m_Body != nullptr) {
      EXPECT_EQ(message->m_ContentBody, c.m_Body);
    } else {
      EXPECT_TRUE(message->m_ContentBody.starts_with("Hi,\r\n")) << message->m_ContentBody;
    }
  }
}

TEST_F(NotificationMailTest, TheTestMailHasTheFormsAddresses) {
  const TMailMessagePtr message =
      BuildTestMail(TResourceManager::Instance(), 1, "me@example.org", "you@example.org", kWeb);
  EXPECT_EQ(message->m_From, "me@example.org");
  EXPECT_EQ(message->m_Recipient, "you@example.org");
  EXPECT_EQ(message->m_Subject, "Vantiro Nodrix - Test Email");
  EXPECT_EQ(message->m_ContentBody,
            "Hi,\r\n\r\n"
            "This is just a test. If you receive this email it means your settings are OK.\r\n"
            "Have a good day.\r\n\r\n"
            "Vantiro Nodrix,\r\n"
            "http://192.168.1.20:2388/nodrix");
  EXPECT_EQ(WebInterfaceAddress("10.0.0.5", 2390), "http://10.0.0.5:2390/nodrix");
  EXPECT_EQ(WebInterfaceAddress("10.0.0.5", 2389, true), "https://10.0.0.5:2389/nodrix");
}

TEST_F(NotificationMailTest, TheNotifierSendsOnlyWhenNoticesAreOn) {
  TLocalSmtpServer server;
  TSettings settings(Settings(1));
  // The account provider points the service at the local test server, on a port it chose.
  TMailService mail([&server] {
    TSmtpAccount account;
    account.m_Host = "127.0.0.1";
    account.m_Port = server.Port();
    return account;
  });
  TSwitchNotifier notifier(
      mail, settings, m_Texts, [] { return std::string(kComputer); },
      [] { return std::string(kWeb); });
  // A name with a line break cannot add a header.
  const auto activated = BackupSwitch();
  activated->SetName("Backup\r\nBcc: victim@example.org");

  settings.Set(&TSettingsValues::m_EmailNotificationsOn, false);
  notifier.Notify(*activated);
  EXPECT_EQ(mail.QueuedCount(), 0U);

  settings.Set(&TSettingsValues::m_EmailNotificationsOn, true);
  notifier.Notify(*activated);
  // Waits until the server has received one message.
  const auto mails = server.WaitForMessages(1);
  ASSERT_EQ(mails.size(), 1U);
  // The line break is gone from the subject, so the Bcc text stays part of the subject value.
  EXPECT_EQ(HeaderOf(mails[0].m_Text, "Subject"),
            "Nodrix Activated - BackupBcc: victim@example.org");
  EXPECT_EQ(HeaderOf(mails[0].m_Text, "Bcc"), "");
  // The body keeps the raw name, but inside the quoted-printable body a line break cannot start a
  // header.
  EXPECT_NE(DecodeQuotedPrintable(BodyOf(mails[0].m_Text)).find("Name: Backup"), std::string::npos);
  // The message went out at once, so nothing was left in the queue.
  EXPECT_EQ(mail.QueuedCount(), 0U);
  // Only the second notice went out.
  EXPECT_EQ(server.Received().size(), 1U);
}

}  // namespace
