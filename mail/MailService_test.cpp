/*
 * Tests TMailService against a real encrypted file store in a temporary data folder, a fake clock,
 * and TLocalSmtpServer instances as the SMTP end. The fixture starts with the account pointed at a
 * port where nothing listens, so every send fails until a test sets the port of a live server. The
 * queue task is never started; tests call ProcessQueue themselves, so each run happens at a known
 * point. The cases cover the stored file format, reload after a restart, 24-hour expiry, dropping
 * without host or recipient, error reporting, and settings changes.
 */
#include "mail/MailService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "config/DataFiles.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"
#include "mail/MailPersistence.h"
#include "mail/MailTestSupport.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/LocalSmtpServer.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// A data folder with its encrypted queue, a fake clock, and a service whose
// SMTP account the test changes as a user would change the settings.
class MailServiceTest : public ::testing::Test {
 protected:
  MailServiceTest() {
    // Registers the data files under the temporary folder with a passphrase, so m_Files can
    // encrypt and decrypt the queue files.
    RegisterDataFiles(m_Files, m_Data.Path(), "mail test phrase");
    // Every test starts with a refused port, so sends fail and messages stay queued.
    SetServerPort(ClosedPort());
  }

  std::unique_ptr<TMailService> NewService() {
    auto service = std::make_unique<TMailService>(
        [this] {
          TMutexLock lock(m_AccountLock);
          return m_Account;
        },
        m_Clock);
    // Every service in a test uses the same queue folder, so a new service reloads what the
    // previous one left.
    service->SetPersistence(std::make_unique<TMailPersistenceFile>(QueueFolder(), m_Files));
    return service;
  }

  void SetServerPort(int port) {
    TMutexLock lock(m_AccountLock);
    m_Account.m_Host = "127.0.0.1";
    m_Account.m_Port = port;
  }

  static int ClosedPort() {
    // The server is destroyed on return, so nothing listens on the port it had and a connection to
    // it is refused.
    TLocalSmtpServer server;
    return server.Port();
  }

  std::string QueueFolder() const { return m_Data.File(kMailQueueFolder); }

  // File name -> raw content of the queue folder.
  std::map<std::string, std::string> QueueFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(QueueFolder())) {
      files[entry.path().filename().string()] = ReadFileText(entry.path().string());
    }
    return files;
  }

  // The CRLF and the non-ASCII text in the body make the message go through the quoted-printable
  // encoding.
  static TMailMessagePtr Message(const std::string& subject) {
    auto message = std::make_unique<TMailMessage>();
    message->m_From = "nodrix@example.org";
    message->m_Recipient = "ana@example.org";
    message->m_Subject = subject;
    message->m_ContentBody = "Hola,\r\nAcción: Apagado";
    return message;
  }

  TTempDir m_Data;
  TFileIOManager m_Files;
  TFakeClock m_Clock{EncodeDateTime(2026, 12, 13, 10, 0, 0, 0)};
  TMutex m_AccountLock;
  TSmtpAccount m_Account NODRIX_GUARDED_BY(m_AccountLock);
};

TEST_F(MailServiceTest, AQueuedMessageIsAnEncryptedFileUntilItIsDelivered) {
  auto service = NewService();
  service->SendOrQueue(Message("Nodrix Activated - Backup"), 5);
  EXPECT_EQ(service->QueuedCount(), 1U);

  const auto files = QueueFiles();
  ASSERT_EQ(files.size(), 1U);
  const std::string& name = files.begin()->first;
  // The name must be 32 lowercase hex characters plus ".eml", 36 in all; find_first_not_of
  // returning 32 shows that the first 32 are hex.
  EXPECT_EQ(name.size(), 32U + 4U);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 32U) << name;
  EXPECT_TRUE(name.ends_with(".eml"));
  const std::string& raw = files.begin()->second;
  EXPECT_TRUE(TFileIOManager::IsEncryptedFormat(raw));
  // The subject must not appear in the raw file, which shows the content is stored encrypted.
  EXPECT_EQ(raw.find("Backup"), std::string::npos);
  const TJSONObjectPtr json = TJSONObject::Parse(m_Files.DecryptContent(raw));
  EXPECT_EQ(json->GetKey(0), "id");
  EXPECT_EQ(json->GetValueString("id") + ".eml", name);
  EXPECT_EQ(json->GetValueString("subject"), "Nodrix Activated - Backup");
  // TDateTime counts days, so a tolerance of 1/86400 is one second of the fake clock.
  EXPECT_NEAR(json->GetValueDateTime("crtd"), m_Clock.Now(), 1.0 / 86400);

  // Still down: the message stays, the file too.
  service->ProcessQueue();
  EXPECT_EQ(service->QueuedCount(), 1U);
  EXPECT_EQ(QueueFiles().size(), 1U);

  // A live server on a new port takes the next run's send; after delivery, both the message and
  // its file are gone.
  TLocalSmtpServer server;
  SetServerPort(server.Port());
  service->ProcessQueue();
  EXPECT_EQ(service->QueuedCount(), 0U);
  EXPECT_TRUE(QueueFiles().empty());
  const auto mails = server.WaitForMessages(1);
  ASSERT_EQ(mails.size(), 1U);
  EXPECT_EQ(HeaderOf(mails[0].m_Text, "Subject"), "Nodrix Activated - Backup");
}

TEST_F(MailServiceTest, ARestartQueuesTheStoredMessagesWithoutRewritingThem) {
  {
    auto first = NewService();
    first->QueueMessage(Message("first"));
    first->QueueMessage(Message("second"));
  }
  const auto before = QueueFiles();
  ASSERT_EQ(before.size(), 2U);
  // Write times are recorded so the test can show the reload rewrote no file.
  std::map<std::string, fs::file_time_type> times;
  for (const auto& [name, content] : before) {
    times[name] = fs::last_write_time(QueueFolder() + "/" + name);
  }

  auto second = NewService();
  EXPECT_EQ(second->QueuedCount(), 2U);
  EXPECT_EQ(QueueFiles(), before);
  for (const auto& [name, time] : times) {
    EXPECT_EQ(fs::last_write_time(QueueFolder() + "/" + name), time) << name;
  }

  TLocalSmtpServer server;
  SetServerPort(server.Port());
  second->ProcessQueue();
  EXPECT_TRUE(QueueFiles().empty());
  const auto mails = server.WaitForMessages(2);
  ASSERT_EQ(mails.size(), 2U);
  // Subjects are compared as a set because the test does not rely on delivery order.
  std::set<std::string> subjects;
  for (const TReceivedMail& mail : mails) {
    subjects.insert(HeaderOf(mail.m_Text, "Subject"));
  }
  EXPECT_EQ(subjects, (std::set<std::string>{"first", "second"}));
}

TEST_F(MailServiceTest, MessagesAreDroppedTwentyFourHoursAfterTheyWereQueued) {
  auto service = NewService();
  service->QueueMessage(Message("old"));
  m_Clock.AdvanceSeconds(12 * 3600);
  service->QueueMessage(Message("newer"));
  TScopedCapture log(*TLogger::GetLogger("email", true));

  m_Clock.AdvanceSeconds(12 * 3600 - 60);  // "old" is 23:59 old
  // The port is still refused, so this run only expires messages: "old" is 1439 minutes old, not
  // over 1440, and both messages stay.
  service->ProcessQueue();
  EXPECT_EQ(service->QueuedCount(), 2U);
  EXPECT_FALSE(log.Contains("Removed email from queue"));

  m_Clock.AdvanceSeconds(120);  // "old" is 24:01 old
  // At 1441 minutes "old" is removed, its file is deleted, and the log shows its creation time;
  // "newer" is 12h01m old and stays.
  service->ProcessQueue();
  EXPECT_EQ(service->QueuedCount(), 1U);
  EXPECT_TRUE(log.Contains("Removed email from queue. Added on 2026-12-13T10:00:00"));
  const auto files = QueueFiles();
  ASSERT_EQ(files.size(), 1U);
  EXPECT_EQ(
      TJSONObject::Parse(m_Files.DecryptContent(files.begin()->second))->GetValueString("subject"),
      "newer");

  // The creation time survives a restart: the age counts from the first
  // queuing.
  service.reset();
  // By the creation time stored in its file, "newer" is now 24h01m old, so the restarted service
  // expires it on its first run.
  m_Clock.AdvanceSeconds(12 * 3600);
  auto restarted = NewService();
  EXPECT_EQ(restarted->QueuedCount(), 1U);
  restarted->ProcessQueue();
  EXPECT_EQ(restarted->QueuedCount(), 0U);
  EXPECT_TRUE(QueueFiles().empty());
}

TEST_F(MailServiceTest, WithoutHostOrRecipientAMessageIsDroppedWithAWarning) {
  TLocalSmtpServer server;
  struct TCase {
    const char* m_Name;
    std::string m_Host;
    std::string m_To;
    const char* m_Warning;
  };
  // Blanks count as missing because SendMessage trims host and recipient.
  const TCase cases[] = {
      {"no host", " ", "ana@example.org", "Smtp server host not set, skip email"},
      {"no recipient", "127.0.0.1", "  ", "To recipient not set, skip email"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    {
      TMutexLock lock(m_AccountLock);
      m_Account.m_Host = c.m_Host;
      m_Account.m_Port = server.Port();
    }
    auto service = NewService();
    TMailMessagePtr message = Message("dropped");
    message->m_Recipient = c.m_To;
    TScopedCapture log(*TLogger::GetLogger("email", true));
    service->SendOrQueue(std::move(message), 5);
    EXPECT_TRUE(log.Contains(c.m_Warning));
    // The skip reports success, so SendOrQueue neither queues nor stores the message.
    EXPECT_EQ(service->QueuedCount(), 0U);
    EXPECT_TRUE(QueueFiles().empty());
  }
  // One server serves both cases and must have received nothing.
  EXPECT_TRUE(server.Received().empty());
}

TEST_F(MailServiceTest, AFailedSendGivesItsReasonToTheCallerAndTheLog) {
  auto service = NewService();  // the server's port is closed
  TScopedCapture log(*TLogger::GetLogger("email", true));
  const TResult<void> sent = service->SendMessage(*Message("nowhere"), 5);
  ASSERT_FALSE(sent);
  // Code 7 is curl's failure to connect, which the refused port produces.
  EXPECT_EQ(sent.error().m_Kind, "ECurlError(7)") << sent.error().Text();
  EXPECT_FALSE(sent.error().m_Message.empty());
  EXPECT_TRUE(log.Contains("Email sending failed: " + sent.error().Text()));
}

TEST_F(MailServiceTest, ASettingsChangeAppliesToTheNextSend) {
  auto service = NewService();
  TLocalSmtpServer first;
  TLocalSmtpServer second;
  SetServerPort(first.Port());
  // Each send calls the account function again, so the new port is used without any call on the
  // service.
  EXPECT_TRUE(service->SendMessage(*Message("to first"), 5));
  SetServerPort(second.Port());
  EXPECT_TRUE(service->SendMessage(*Message("to second"), 5));
  ASSERT_EQ(first.WaitForMessages(1).size(), 1U);
  ASSERT_EQ(second.WaitForMessages(1).size(), 1U);
  EXPECT_EQ(HeaderOf(second.Received()[0].m_Text, "Subject"), "to second");
}

}  // namespace
