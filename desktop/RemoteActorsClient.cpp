/*
 * Runs the helper's end of the remote link on two threads that share one state object. Messages
 * for unknown actors are queued by the actor system's handler, and the sender thread batches them
 * and posts them to the service. The receiver thread long-polls the service and delivers what
 * comes back. Shutdown aborts both connections, empties the queue and queues a poison message to
 * end the sender's wait. Flush watches a round counter that the sender bumps after each pass that
 * does not end it.
 */
#include "desktop/RemoteActorsClient.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iomanip>
#include <random>
#include <sstream>

#include "desktop/ActorMessageQueue.h"
#include "desktop/Actors.h"
#include "desktop/RemoteActors.h"
#include "desktop/RemoteActorsConnection.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Mutex.h"

namespace {

constexpr std::chrono::milliseconds kSenderWait{20'000};
constexpr std::chrono::milliseconds kFlushWait{30'000};
// Bounds the rate of polls while the service does not answer.
constexpr std::chrono::milliseconds kPollPause{50};

// Tells this helper from the other helpers of its user (other sessions), so
// that each gets its own queue at the service.
std::string NewInstanceId() {
  std::random_device random;
  std::ostringstream text;
  text << std::hex << std::setfill('0');
  for (int i = 0; i < 4; ++i) {
    text << std::setw(8) << random();
  }
  return text.str();
}

}  // namespace

// The proxy, both threads and the unknown-recipient handler all hold this state by shared_ptr, so
// the last one to let go destroys it. The threads and the handler never touch the proxy itself.
struct TRemoteActorsClientProxy::TState {
  TState(TActorSystem& actors, const std::string& senderUrl, const std::string& clientId,
         const std::string& instance)
      : m_Actors(actors),
        m_Logger(TRemoteActors::Logger()),
        m_SenderUrl(senderUrl),
        m_Sender(clientId, instance),
        m_Receiver(clientId, instance) {}

  void RunSender();
  void RunReceiver();
  void Send(const TActorMessageList& messages);
  TActorMessageList Poll();
  void Enqueue(TActorMessagePtr message);
  // Waits for the pause unless the proxy shuts down meanwhile.
  void Pause(std::chrono::milliseconds pause) {
    TUniqueLock lock(m_Lock);
    lock.WaitFor(m_Changed, pause,
                 [this]() NODRIX_REQUIRES(m_Lock) { return m_ShuttingDown.load(); });
  }
  void SignalRoundDone() {
    {
      TMutexLock lock(m_Lock);
      // Bumped under the lock that Flush holds while reading the counter, so no round can end
      // unseen between Flush's read and its wait.
      ++m_SenderRounds;
    }
    m_Changed.notify_all();
  }

  TActorSystem& m_Actors;
  TLogger& m_Logger;
  const std::string m_SenderUrl;       // "http://host:port/nodrix/"
  TActorMessageQueue m_MessageQueue;   // outbound; thread-safe
  TRemoteActorsConnection m_Sender;    // the sender thread's
  TRemoteActorsConnection m_Receiver;  // the receiver thread's
  std::atomic<bool> m_ShuttingDown{false};
  TMutex m_Lock;
  std::condition_variable m_Changed;  // a sender round ended, or shutting down
  uint64_t m_SenderRounds NODRIX_GUARDED_BY(m_Lock) = 0;
  bool m_SenderEnded NODRIX_GUARDED_BY(m_Lock) = false;
};

void TRemoteActorsClientProxy::TState::Enqueue(TActorMessagePtr message) {
  if (m_ShuttingDown) {
    m_Logger.debug("Remote link shut down, dropped message for '" + message->GetRecipient() + "'");
    return;
  }
  // Refused here rather than left to Write, since a message that alone exceeds kMaxSize could
  // never be sent.
  if (!TRemoteActorsBatch::Fits(*message)) {
    m_Logger.warn("Message for '" + message->GetRecipient() + "' too large for the remote link");
    return;
  }
  if (TActorMessagePtr dropped = m_MessageQueue.Put(std::move(message))) {
    m_Logger.warn("Outbound queue full, dropped the oldest message for '" +
                  dropped->GetRecipient() + "'");
  }
}

void TRemoteActorsClientProxy::TState::RunSender() {
  m_Logger.SetThreadName("RemoteSender");
  while (!m_ShuttingDown) {
    TActorMessageList messages = m_MessageQueue.TakeBatch(kSenderWait);
    bool poisoned = false;
    for (const TActorMessagePtr& message : messages) {
      // Any poison in the batch ends the loop, and the rest of that batch is not sent.
      poisoned = poisoned || TRemoteActors::IsPoison(*message);
    }
    if (poisoned) {
      break;
    }
    if (!messages.empty()) {
      Send(messages);
    }
    // Counted for an empty batch too, so a Flush made while nothing is queued returns when the
    // wait ends.
    SignalRoundDone();
  }
  {
    TMutexLock lock(m_Lock);
    m_SenderEnded = true;
  }
  m_Changed.notify_all();
  m_Logger.RemoveThreadName();
}

void TRemoteActorsClientProxy::TState::Send(const TActorMessageList& messages) {
  try {
    m_Sender.Post(m_SenderUrl + TRemoteActors::kSendAction + ".do",
                  TRemoteActorsBatch::Write(messages));
  } catch (const ERemoteActorsAborted&) {
    // shutting down
  } catch (const ERemoteActorsSocketError& e) {
    // A failed post is neither retried nor requeued. A missing service is only traced, and other
    // failures are warned about.
    m_Logger.trace("Sending remote messages - Unable to connect", e);
  } catch (const std::exception& e) {
    m_Logger.warn("Exception sending remote messages: ", e);
  }
}

void TRemoteActorsClientProxy::TState::RunReceiver() {
  m_Logger.SetThreadName("RemoteReceiver");
  while (!m_ShuttingDown) {
    TActorMessageList messages = Poll();
    if (messages.empty()) {
      Pause(kPollPause);
    } else if (!m_ShuttingDown) {
      TRemoteActors::Deliver(std::move(messages), m_Actors, m_Logger,
                             [this](const std::string& text) { m_Logger.warn(text); });
    }
  }
  m_Logger.RemoveThreadName();
}

TActorMessageList TRemoteActorsClientProxy::TState::Poll() {
  try {
    const TRemoteActorsReply reply =
        m_Receiver.Post(m_SenderUrl + TRemoteActors::kReceiveAction + ".do", "");
    if (reply.m_Status == 200 && !reply.m_Body.empty()) {
      return TRemoteActorsBatch::Read(reply.m_Body);
    }
  } catch (const ERemoteActorsAborted&) {
    // shutting down
  } catch (const ERemoteActorsSocketError& e) {
    m_Logger.trace("Receiving remote messages - Unable to connect", e);
  } catch (const std::exception& e) {
    m_Logger.warn("Exception receiving remote messages", e);
  }
  return {};
}

TRemoteActorsClientProxy::TRemoteActorsClientProxy(TActorSystem& actors, std::string host, int port,
                                                   std::string urlPath, std::string clientId)
    : m_State(std::make_shared<TState>(actors,
                                       "http://" + host + ":" + std::to_string(port) + urlPath,
                                       clientId, NewInstanceId())) {
  // Installed before the threads start. The lambda holds its own reference to the state, so
  // messages routed here after the proxy is gone still reach a live state, which drops them
  // because the flag is set.
  actors.AddOnUnknownRecipientHandler(
      [state = m_State](TActorMessagePtr message) { state->Enqueue(std::move(message)); });
  m_Sender = std::thread([state = m_State] { state->RunSender(); });
  m_Receiver = std::thread([state = m_State] { state->RunReceiver(); });
}

TRemoteActorsClientProxy::~TRemoteActorsClientProxy() {
  Shutdown();
  // Both joins must finish before the std::thread members are destroyed, since destroying a
  // joinable thread terminates the process.
  m_Sender.join();
  m_Receiver.join();
}

void TRemoteActorsClientProxy::Flush() {
  TUniqueLock lock(m_State->m_Lock);
  // Waits for the counter to move past the value read now, so whichever round ends next satisfies
  // the wait.
  const uint64_t round = m_State->m_SenderRounds;
  lock.WaitFor(m_State->m_Changed, kFlushWait, [&]() NODRIX_REQUIRES(m_State->m_Lock) {
    return m_State->m_SenderRounds != round || m_State->m_SenderEnded;
  });
}

void TRemoteActorsClientProxy::Shutdown() {
  if (m_State->m_ShuttingDown.exchange(true)) {
    return;
  }
  m_State->m_Logger.info("Shutting down RemoteActorsClientProxy");
  // Aborting wakes a Post that is blocked on the network, so neither thread stays stuck in a
  // 120-second read.
  m_State->m_Sender.Abort();
  m_State->m_Receiver.Abort();
  m_State->m_MessageQueue.Clear();
  // The poison wakes a sender waiting in TakeBatch, which could otherwise sleep up to 20 seconds
  // before seeing the flag.
  m_State->m_MessageQueue.Put(TRemoteActors::CreatePoison());
  {
    // The flag is set outside the lock. Taking the lock once means any waiter that checked the
    // flag earlier is already waiting when notify_all runs.
    TMutexLock lock(m_State->m_Lock);  // no waiter misses the flag
  }
  m_State->m_Changed.notify_all();
}
