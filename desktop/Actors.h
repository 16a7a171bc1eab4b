#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "desktop/ActorMessage.h"
#include "foundation/concurrent/BlockingQueue.h"
#include "foundation/json/JSON.h"
#include "foundation/runtime/Mutex.h"

class TExecutorService;
class TExecutionTask;
class TLogger;
struct TActorSystemState;

// An actor's handler: (payload, context), called on the actor's own thread.
using TActorMessageReceived = std::function<void(const std::string& payload, TActorContext&)>;
// Takes a message no local actor is registered for; it owns the message.
using TActorMessageEvent = std::function<void(TActorMessagePtr message)>;

// One registered actor: its handler and its mailbox. Messages are handled one
// at a time, in the order the dispatcher delivered them.
class TActor {
 public:
  TActor(TActorId name, TActorMessageReceived handler);
  TActor(const TActor&) = delete;
  TActor& operator=(const TActor&) = delete;

  const TActorId& GetName() const { return m_Name; }
  // Puts a message into the mailbox.
  void Take(TActorMessagePtr message);

 private:
  friend struct TActorSystemState;
  friend class TActorSystem;

  // Calls the handler unless the actor was removed; an exception it raises
  // is logged and goes no further.
  void Handle(const TActorMessage& message, TLogger& logger);
  // No handler runs after this returns; waits for a running one.
  void Remove();
  bool Removed() const { return m_Removed; }

  const TActorId m_Name;
  const TActorMessageReceived m_Handler;
  // Thread-safe; an empty element only wakes the actor's task.
  TBlockingQueue<TActorMessagePtr> m_MessageQueue;
  TMutex m_HandleLock;                 // held while the handler runs
  std::atomic<bool> m_Removed{false};  // read under m_HandleLock
};

// An actor system: a central inbox, a dispatcher task ("ActorsQueueProcess")
// and one task per actor ("Actor-" + name), all on one executor. The program
// uses the process-wide one through TActors; tests build their own.
//
// Threading: every operation may be called from any thread. Handlers run on
// their actor's thread, never on the sender's; different actors run in
// parallel. Shutdown must not be called from a handler of this system.
class TActorSystem {
 public:
  // Starts the executor (its name must be free) and the dispatcher.
  explicit TActorSystem(const std::string& executorName = "Actors");
  ~TActorSystem();  // Shutdown
  TActorSystem(const TActorSystem&) = delete;
  TActorSystem& operator=(const TActorSystem&) = delete;

  // Starts an actor. Raises EInvalidOperation "Actor already registered:
  // [name]" for a name in use (the first registration stays) and "Actor
  // system is shut down" after Shutdown.
  void RegisterActor(const TActorId& name, TActorMessageReceived handler);
  // Ends an actor: its handler never runs again (a running one is waited
  // for), the messages in its mailbox are dropped, and from now on the name
  // is unknown, so it may be registered again. False when no actor has the
  // name. Must not be called from the actor's own handler.
  bool UnregisterActor(const TActorId& name);
  bool ActorRegistered(const TActorId& actorId) const;

  // Sends never block and never fail for an unknown name: the dispatcher
  // decides. After Shutdown they are dropped.
  void Send(const TActorId& actorId, std::string message);
  // Injects a message that came from elsewhere (the remote link); takes it.
  void Send(TActorMessagePtr message);
  // Sends the compact text of json, which the system takes and frees.
  void Send(const TActorId& actorId, TJSONObjectPtr json);

  // The single handler for messages with no local recipient; replaces the
  // previous one. Without one such messages are logged and dropped.
  void AddOnUnknownRecipientHandler(TActorMessageEvent handler);

  // Stops the dispatcher and every actor: a running handler is waited for
  // (up to the executor's shutdown timeout), messages still queued are
  // dropped. Idempotent; a concurrent second call returns at once.
  void Shutdown();

 private:
  // Shared with the task threads, so it outlives this object while any of
  // them still runs.
  const std::shared_ptr<TActorSystemState> m_State;
  TMutex m_Lock;  // orders registration against Shutdown
  std::unique_ptr<TExecutorService> m_Executor NODRIX_GUARDED_BY(m_Lock);  // null once shut down
};

// The process-wide actor system, created on first use with the executor
// "Actors" and never destroyed (threads may still run while the process
// exits). Only the programs reach it; everything else is handed the system it
// works with. The service calls Shutdown when it stops.
class TActors {
 public:
  static TActorSystem& Instance();
};
