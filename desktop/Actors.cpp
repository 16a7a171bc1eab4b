#include "desktop/Actors.h"

#include <atomic>

#include "foundation/concurrent/ConcurrentMap.h"
#include "foundation/concurrent/ExecutorService.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/NoDestructor.h"

namespace {

// How long a loop waits for a message before it checks for a stop request
// again; Shutdown wakes the loops at once, so this only bounds how late an
// executor-level interrupt is noticed.
constexpr int64_t PollTimeoutMillis = 2000;

// Logs the exception being handled at error level: text + ": " + class + " - " + message.
void LogCurrentException(TLogger& logger, const std::string& text) {
  try {
    throw;
  } catch (const std::exception& e) {
    logger.error(text, e);
  } catch (...) {
    logger.error(text + ": unknown exception");
  }
}

// Names the current thread in the lines of a logger while it is in scope.
class TThreadNameScope {
 public:
  TThreadNameScope(TLogger& logger, const std::string& name) : m_Logger(logger) {
    m_Logger.SetThreadName(name);
  }
  ~TThreadNameScope() { m_Logger.RemoveThreadName(); }
  TThreadNameScope(const TThreadNameScope&) = delete;
  TThreadNameScope& operator=(const TThreadNameScope&) = delete;

 private:
  TLogger& m_Logger;
};

std::unique_ptr<TExecutionTask> CreateLoopTask(const std::string& name, TExecutionTaskEvent loop) {
  auto task = std::make_unique<TExecutionTask>(name);
  task->SetRecurrent(false);
  task->SetOnExecute(std::move(loop));
  return task;
}

}  // namespace

// Everything the dispatcher and the actor loops use.
struct TActorSystemState {
  TActorSystemState() : m_Logger(*TLogger::GetLogger("actors", true)) {
    m_Logger.SetDefaultThreadName("Actors");
  }

  void RunDispatcher(TExecutionTask& task);
  void RunActor(TActor& actor, TExecutionTask& task);
  void Dispatch(TActorMessagePtr message);
  TActorMessageEvent UnknownRecipientHandler() const {
    TMutexLock lock(m_HandlerLock);
    return m_OnUnknownRecipient;
  }
  // An empty element in each queue makes every loop look at m_Stopped now.
  void WakeAll() {
    m_MessageQueue.Put(nullptr);
    ForEachActor([](TActor& actor) { actor.m_MessageQueue.Put(nullptr); });
  }
  void DropQueued() {
    m_MessageQueue.Clear();
    ForEachActor([](TActor& actor) { actor.m_MessageQueue.Clear(); });
  }
  template <class F>
  void ForEachActor(F action) {
    for (const TActorId& name : m_ActorTable.ToKeysArray()) {
      if (const std::shared_ptr<TActor> actor = m_ActorTable.GetValue(name)) {
        action(*actor);
      }
    }
  }

  TLogger& m_Logger;
  TBlockingQueue<TActorMessagePtr> m_MessageQueue;  // the central inbox; thread-safe
  // Thread-safe; an actor's task holds it too, so a removed actor lives until
  // its loop has ended.
  TConcurrentMap<TActorId, std::shared_ptr<TActor>> m_ActorTable;
  std::atomic<bool> m_Stopped{false};
  mutable TMutex m_HandlerLock;
  TActorMessageEvent m_OnUnknownRecipient NODRIX_GUARDED_BY(m_HandlerLock);
};

void TActorSystemState::RunDispatcher(TExecutionTask& task) {
  while (!m_Stopped) {
    task.AllowInterrupt();
    if (TActorMessagePtr message = m_MessageQueue.Poll(PollTimeoutMillis)) {
      Dispatch(std::move(message));
    }
  }
}

void TActorSystemState::Dispatch(TActorMessagePtr message) {
  if (m_Logger.IsTraceEnabled()) {
    m_Logger.trace("Dispatching " + message->ToString());
  }
  const TActorId recipient = message->GetRecipient();
  if (const std::shared_ptr<TActor> actor = m_ActorTable.GetValue(recipient)) {
    actor->Take(std::move(message));
    return;
  }
  if (TActorMessageEvent handler = UnknownRecipientHandler()) {
    try {
      handler(std::move(message));
    } catch (...) {
      LogCurrentException(
          m_Logger, "Unexpected exception in unknown recipient handler for '" + recipient + "'");
    }
    return;
  }
  m_Logger.warn("Discarded message for unknown actor '" + recipient + "'");
}

void TActorSystemState::RunActor(TActor& actor, TExecutionTask& task) {
  TThreadNameScope threadName(m_Logger, "Actor-" + actor.GetName());
  while (!m_Stopped && !actor.Removed()) {
    task.AllowInterrupt();
    if (TActorMessagePtr message = actor.m_MessageQueue.Poll(PollTimeoutMillis)) {
      actor.Handle(*message, m_Logger);
    }
  }
}

TActor::TActor(TActorId name, TActorMessageReceived handler)
    : m_Name(std::move(name)), m_Handler(std::move(handler)) {}

void TActor::Take(TActorMessagePtr message) {
  m_MessageQueue.Put(std::move(message));
}

void TActor::Handle(const TActorMessage& message, TLogger& logger) {
  TMutexLock lock(m_HandleLock);
  if (m_Removed) {
    return;
  }
  TActorContext context(message);
  try {
    m_Handler(message.GetMessage(), context);
  } catch (...) {
    LogCurrentException(logger,
                        "Unexpected exception in actor handler '" + message.GetRecipient() + "'");
  }
}

void TActor::Remove() {
  // Set before the lock is taken: a handler that gets the lock after this
  // (also the actor's next message, while Remove waits) runs no more.
  m_Removed = true;
  {
    // Waits for a handler that is running.
    TMutexLock lock(m_HandleLock);
  }
  m_MessageQueue.Clear();
  m_MessageQueue.Put(nullptr);  // the loop sees the flag now and ends
}

TActorSystem::TActorSystem(const std::string& executorName)
    : m_State(std::make_shared<TActorSystemState>()),
      m_Executor(std::make_unique<TExecutorService>(executorName)) {
  m_Executor->Submit(CreateLoopTask("ActorsQueueProcess", [state = m_State](TExecutionTask& task) {
    state->RunDispatcher(task);
  }));
}

TActorSystem::~TActorSystem() {
  Shutdown();
}

void TActorSystem::RegisterActor(const TActorId& name, TActorMessageReceived handler) {
  TMutexLock lock(m_Lock);
  if (!m_Executor) {
    throw EInvalidOperation("Actor system is shut down");
  }
  auto actor = std::make_shared<TActor>(name, std::move(handler));
  if (m_State->m_ActorTable.PutIfAbsent(name, actor) != nullptr) {
    throw EInvalidOperation("Actor already registered: [" + name + "]");
  }
  try {
    m_Executor->Submit(CreateLoopTask(
        "Actor-" + name,
        [state = m_State, actor](TExecutionTask& task) { state->RunActor(*actor, task); }));
  } catch (...) {
    m_State->m_ActorTable.Remove(name);  // a name without a running actor would swallow messages
    throw;
  }
}

bool TActorSystem::UnregisterActor(const TActorId& name) {
  std::shared_ptr<TActor> actor;
  {
    // Ordered against RegisterActor, so a name is never half taken.
    TMutexLock lock(m_Lock);
    actor = m_State->m_ActorTable.GetValue(name);
    if (actor == nullptr) {
      return false;
    }
    m_State->m_ActorTable.Remove(name);
  }
  actor->Remove();
  return true;
}

bool TActorSystem::ActorRegistered(const TActorId& actorId) const {
  return m_State->m_ActorTable.ContainsKey(actorId);
}

void TActorSystem::Send(const TActorId& actorId, std::string message) {
  Send(TActorMessage::Create(actorId, std::move(message), TActorMessage::DefaultTimeToLive, 0));
}

void TActorSystem::Send(TActorMessagePtr message) {
  if (message == nullptr) {
    return;  // an empty element is the queues' wake-up call, never a message
  }
  if (m_State->m_Stopped) {
    m_State->m_Logger.debug("Actor system shut down, dropped message for '" +
                            message->GetRecipient() + "'");
    return;
  }
  m_State->m_MessageQueue.Put(std::move(message));
}

void TActorSystem::Send(const TActorId& actorId, TJSONObjectPtr json) {
  Send(actorId, json ? json->Serialize() : std::string("null"));
}

void TActorSystem::AddOnUnknownRecipientHandler(TActorMessageEvent handler) {
  TMutexLock lock(m_State->m_HandlerLock);
  m_State->m_OnUnknownRecipient = std::move(handler);
}

void TActorSystem::Shutdown() {
  std::unique_ptr<TExecutorService> executor;
  {
    TMutexLock lock(m_Lock);
    if (!m_Executor) {
      return;
    }
    executor = std::move(m_Executor);
    m_State->m_Stopped = true;
  }
  m_State->WakeAll();
  executor.reset();  // waits for the loops to end
  m_State->DropQueued();
  m_State->m_Logger.debug("Actor system stopped");
}

TActorSystem& TActors::Instance() {
  static TNoDestructor<TActorSystem> instance;
  return *instance;
}
