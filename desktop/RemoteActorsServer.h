#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/ActorMessageQueue.h"
#include "foundation/concurrent/Lifetime.h"

class TActorSystem;
class TPageContext;
class TWebServer;

struct TRemoteActorsServerOptions {
  // How long a poll waits for a message before it answers 204.
  std::chrono::milliseconds m_PollWait{50'000};
  // Messages kept per helper; beyond, the oldest goes.
  size_t m_QueueCapacity = TActorMessageQueue::kDefaultCapacity;
  // Client ids with a queue; a poll with yet another id gets 503.
  size_t m_MaxClients = 1000;
};

// True for the addresses of this computer's loopback interface (127.0.0.0/8,
// ::1 and their IPv4-mapped form), as the listener writes them.
bool IsLoopbackAddress(std::string_view address);

// The service's end of the remote link: two actions of an application
// context that helpers reach without a log-in, so only from this computer
// (403 for any other address).
//   pageReceiveId ("_r"): the helper's long poll, header "client-id": 200
//     with a batch, 204 when nothing came within the poll wait (or a newer
//     poll with the same id came), 400 without client id.
//   pageSendId ("_s"): a batch of the helper's messages for the service's
//     actors: 202; 400 for a malformed batch (nothing of it is delivered).
//   Both: 503 once shutting down.
// It is the unknown-recipient handler of the actors: a message to a name no
// service actor has is queued for every client id that ever polled (at most
// the queue capacity each, the oldest dropped with a warning), also for
// helpers that have ended since; the next poll with that id takes it. The
// number of client ids is bounded too, so that made-up ids cannot grow the
// service's memory either.
//
// A poll that finds nothing queued waits as an answer given later: it holds
// no thread. Each client id has at most one waiting poll; a newer one ends
// the older with 204.
//
// Threading: the actions run on the web server's workers and return at once;
// the handler runs on the actors' dispatcher and answers the waiting poll of
// each client id there. Shutdown answers waiting polls with 503 at once; call
// it before stopping the web server. The actor system must outlive the proxy.
class TRemoteActorsServerProxy {
 public:
  // Registers the actions on the context of that URL prefix (it must exist)
  // before the server starts, and installs the unknown-recipient handler.
  TRemoteActorsServerProxy(TActorSystem& actors, TWebServer& server,
                           const std::string& applicationContext, const std::string& pageReceiveId,
                           const std::string& pageSendId, TRemoteActorsServerOptions options = {});
  // Shuts down; the actions it registered answer 503 from then on.
  ~TRemoteActorsServerProxy();
  TRemoteActorsServerProxy(const TRemoteActorsServerProxy&) = delete;
  TRemoteActorsServerProxy& operator=(const TRemoteActorsServerProxy&) = delete;

  // Every request gets 503 from now on; waiting polls end with it at once.
  // Idempotent.
  void Shutdown();

  // The client ids that have polled, in no particular order.
  std::vector<std::string> ClientIds() const;

  // What the two actions run; tests call them with requests of their own
  // making (another remote address, say).
  void Receive(TPageContext& context);
  void Send(TPageContext& context);

 private:
  struct TState;

  TLifetime m_ActorsInUse;                // delivery to the actors; revoked by the destructor
  const std::shared_ptr<TState> m_State;  // shared with the actions and the handler
};
