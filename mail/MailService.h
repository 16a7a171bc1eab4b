#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "foundation/concurrent/Lifetime.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/Mutex.h"
#include "mail/MailMessage.h"
#include "mail/MailSender.h"

class TExecutionTask;
class TExecutorService;
class TLogger;
class TMailPersistence;

// Sends e-mail at once on request and keeps what could not be sent in a
// queue that a task retries every 10 seconds; a queued message is dropped
// 24 hours after it was first queued. With a persistence set, queued
// messages are stored as files too, so they survive a restart.
//
// The SMTP server and account are asked of m_Account at every send, so a
// change of the settings applies to the next send without a set-up call.
//
// Threading: every public operation may be called from any thread. The
// queue is guarded by m_QueueLock, which is never held while sending; one
// SMTP session runs at a time (m_SendLock).
class TMailService {
 public:
  static constexpr std::chrono::seconds kQueueInitialDelay{5};
  static constexpr std::chrono::seconds kQueueDelay{10};
  static constexpr int64_t kExpiryMinutes = 1440;
  // The time-out of a firing switch's notice: a power action waits for it.
  static constexpr int kNotificationTimeoutSeconds = 10;

  explicit TMailService(std::function<TSmtpAccount()> account,
                        const TClock& clock = TClock::System());
  // Ends the queue task; what is still queued stays in the store.
  ~TMailService();
  TMailService(const TMailService&) = delete;
  TMailService& operator=(const TMailService&) = delete;

  // Starts the queue task on a new executor of that name ("Email").
  void Start(const std::string& executorName = "Email");
  // Sets the store (kept for the service's life) and queues every message
  // found in it, without writing it again.
  void SetPersistence(std::unique_ptr<TMailPersistence> persistence);

  // Takes the message. With a store, a message not yet stored gets a new id,
  // its creation time (when it has none) and is saved.
  void QueueMessage(TMailMessagePtr message);
  // Sends at once. Success when sent, and also when there is nothing to send
  // it to (no SMTP host or no "To": the message is dropped with a warning);
  // else the sender's failure, which is also logged.
  TResult<void> SendMessage(const TMailMessage& message, int timeoutSeconds);
  // Sends at once, and queues the message when that fails.
  void SendOrQueue(TMailMessagePtr message, int timeoutSeconds);

  // One run of the queue task: expires old messages, then sends from the
  // head until the queue is empty or a send fails (that message goes to the
  // end). task, when given, may interrupt between messages.
  void ProcessQueue(TExecutionTask* task = nullptr);
  size_t QueuedCount() const;

 private:
  void ExpireMessages();

  const std::function<TSmtpAccount()> m_Account;
  const TClock& m_Clock;
  TLogger* m_Logger;                    // "email"
  std::atomic<bool> m_Stopping{false};  // ends a send in progress
  TMutex m_SendLock;                    // one SMTP session at a time
  mutable TMutex m_QueueLock;
  std::deque<TMailMessagePtr> m_Queue NODRIX_GUARDED_BY(m_QueueLock);
  std::unique_ptr<TMailPersistence> m_Persistence;  // set once, before the task runs
  std::unique_ptr<TExecutorService> m_Executor;     // reset by the destructor
  TLifetime m_Lifetime;                             // last: revoked first
};
