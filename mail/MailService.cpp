/*
 * Sends mail through a TMailSender built for each send from the account that m_Account returns at
 * that moment, and keeps unsent messages in a deque that a recurrent executor task drains.
 * QueueMessage, SendOrQueue and the reload in SetPersistence feed the queue. ProcessQueue first
 * expires old entries, then pops and sends one message at a time with the queue lock released.
 * With a store set, a message gets its file when it is queued, and the file is deleted after
 * delivery or expiry. Start must run for the recurring task to exist; ProcessQueue can also be
 * called directly.
 */
#include "mail/MailService.h"

#include "foundation/concurrent/ExecutorService.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/TextCase.h"
#include "mail/MailPersistence.h"

namespace {

// TDateTime counts days, so a difference between two of them times this value gives minutes.
constexpr double kMinutesPerDay = 1440.0;

}  // namespace

TMailService::TMailService(std::function<TSmtpAccount()> account, const TClock& clock)
    : m_Account(std::move(account)),
      m_Clock(clock),
      m_Logger(TLogger::GetLogger("email", true)),
      m_Lifetime([this] { m_Logger->warn("Waiting for the mail queue task to finish a send"); }) {}

TMailService::~TMailService() {
  // The executor interrupts the task between messages and the flag a send
  // in progress; that send is waited for (by m_Lifetime) before the members go.
  m_Stopping = true;
  // Resetting here, while m_Persistence, m_Queue and the locks are still alive, ends the task
  // before any member it uses is destroyed.
  m_Executor.reset();
}

void TMailService::Start(const std::string& executorName) {
  m_Executor = std::make_unique<TExecutorService>(executorName);
  auto task = std::make_unique<TExecutionTask>("EmailSender");
  task->SetRecurrent(true);
  task->SetInitialDelay(TTimeSpan::FromSeconds(kQueueInitialDelay.count()));
  task->SetDelay(TTimeSpan::FromSeconds(kQueueDelay.count()));
  task->SetOwner(m_Lifetime.Handle());
  // Passing the task lets ProcessQueue call AllowInterrupt between deliveries.
  task->SetOnExecute([this](TExecutionTask& self) { ProcessQueue(&self); });
  m_Executor->Submit(std::move(task));
  m_Logger->debug("Init Email Service");
}

void TMailService::SetPersistence(std::unique_ptr<TMailPersistence> persistence) {
  m_Persistence = std::move(persistence);
  // Each stored id is loaded and queued; an id for which Load returns null is skipped and its file
  // left as it is.
  for (const std::string& id : m_Persistence->List()) {
    if (TMailMessagePtr message = m_Persistence->Load(id)) {
      message->m_Id = id;  // the file's name is what Delete needs
      // QueueMessage writes a file only for messages whose m_Persistent is false.
      QueueMessage(std::move(message));
    }
  }
}

void TMailService::QueueMessage(TMailMessagePtr message) {
  // A message already marked persistent keeps its id and its file. Any other message gets a fresh
  // id, and its creation time is set only while it is still 0.
  if (m_Persistence && !message->m_Persistent) {
    message->m_Id = NewMailId();
    if (message->m_Created == 0) {
      message->m_Created = m_Clock.Now();
    }
    // The file is written before the message enters the queue, so ProcessQueue cannot deliver the
    // message and Delete its file before the save.
    m_Persistence->Save(message->m_Id, *message);
  }
  m_Logger->debug("Queuing message: " + message->m_Id);
  TMutexLock lock(m_QueueLock);
  m_Queue.push_back(std::move(message));
}

TResult<void> TMailService::SendMessage(const TMailMessage& message, int timeoutSeconds) {
  TSmtpAccount account = m_Account();
  // Trim makes a host of blanks count as missing. Returning success keeps SendOrQueue from
  // queueing the message and makes ProcessQueue delete it as if delivered.
  if (Trim(account.m_Host).empty()) {
    m_Logger->warn("Smtp server host not set, skip email");
    return {};
  }
  if (Trim(message.m_Recipient).empty()) {
    m_Logger->warn("To recipient not set, skip email");
    return {};
  }
  if (m_Logger->IsInfoEnabled()) {
    m_Logger->info("Send email: " + message.ToString());
  }
  m_Logger->debug("Sending email...");
  // The sender is built under m_SendLock, so callers and the queue task share one SMTP session at
  // a time; it gets &m_Stopping so the destructor can end a session.
  TResult<void> sent = [&] {
    TMutexLock lock(m_SendLock);
    TMailSender sender(std::move(account), &m_Stopping);
    return sender.SendMessage(message, timeoutSeconds);
  }();
  if (sent) {
    m_Logger->info("Email sent successfully");
  } else {
    m_Logger->warn("Email sending failed: " + sent.error().Text());
  }
  return sent;
}

void TMailService::SendOrQueue(TMailMessagePtr message, int timeoutSeconds) {
  if (!SendMessage(*message, timeoutSeconds)) {
    QueueMessage(std::move(message));
  }
}

// A creation time of 0 never expires. Example: a message created at T is 1439 minutes old at T
// plus 23h59m and stays; at T plus 24h01m it is 1441 minutes old, over 1440, and goes.
void TMailService::ExpireMessages() {
  const TDateTime now = m_Clock.Now();
  std::deque<TMailMessagePtr> expired;
  {
    TMutexLock lock(m_QueueLock);
    for (auto it = m_Queue.begin(); it != m_Queue.end();) {
      const TDateTime created = (*it)->m_Created;
      if (created != 0 && (now - created) * kMinutesPerDay > kExpiryMinutes) {
        expired.push_back(std::move(*it));
        it = m_Queue.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Files are deleted and lines logged after the lock is released, so other threads can queue
  // meanwhile.
  for (const TMailMessagePtr& message : expired) {
    if (m_Persistence) {
      m_Persistence->Delete(message->m_Id);
    }
    m_Logger->debug("Removed email from queue. Added on " + FormatISODateTime(message->m_Created));
  }
}

void TMailService::ProcessQueue(TExecutionTask* task) {
  ExpireMessages();
  for (;;) {
    TMailMessagePtr head;
    size_t count = 0;
    {
      TMutexLock lock(m_QueueLock);
      if (m_Queue.empty()) {
        return;
      }
      count = m_Queue.size();
      head = std::move(m_Queue.front());
      m_Queue.pop_front();
    }
    m_Logger->info(std::to_string(count) + " messages queued. Sending message");
    // A failed message goes to the end and the run stops, so an unreachable server costs one
    // connection attempt per run.
    if (!SendMessage(*head, 0)) {
      TMutexLock lock(m_QueueLock);
      m_Queue.push_back(std::move(head));
      return;
    }
    if (m_Persistence) {
      m_Persistence->Delete(head->m_Id);
    }
    if (task != nullptr) {
      task->AllowInterrupt();
    }
  }
}

size_t TMailService::QueuedCount() const {
  TMutexLock lock(m_QueueLock);
  return m_Queue.size();
}
