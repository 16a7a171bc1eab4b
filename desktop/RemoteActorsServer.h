#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/ActorMessageQueue.h"
#include "foundation/concurrent/Lifetime.h"

class ISocketOwners;
class TActorSystem;
class TPageContext;
class TWebServer;

struct TRemoteActorsServerOptions {
  // How long a poll waits for a message before it answers 204.
  std::chrono::milliseconds m_PollWait{50'000};
  // Messages kept per helper; beyond, the oldest goes.
  size_t m_QueueCapacity = TActorMessageQueue::kDefaultCapacity;
  // Helpers with a queue, all users together; a poll of yet another gets 503.
  size_t m_MaxClients = 1000;
  // Helpers with a queue that the polls of one operating-system user may
  // hold (root's too); a poll of yet another gets 503.
  size_t m_MaxHelpersPerUser = 8;
  // A helper that has not polled for this long, and has no poll waiting,
  // goes with its queue.
  std::chrono::milliseconds m_HelperTimeout{5 * 60'000};
  // Who holds the socket of a connection; the kernel's socket table when null.
  std::shared_ptr<const ISocketOwners> m_SocketOwners;
};

// True for the addresses of this computer's loopback interface (127.0.0.0/8,
// ::1 and their IPv4-mapped form), as the listener writes them.
bool IsLoopbackAddress(std::string_view address);

// The service's end of the remote link: two actions of an application
// context that helpers reach without a log-in, so only from this computer
// (403 for any other address).
//
// Each request speaks for the operating-system user whose process holds the
// connection's client socket (the kernel's socket table knows it). A process
// speaks only for its own user, root's for any: its "client-id" must be its
// user's name, and every message it posts must be a JSON object whose "uid"
// is that name. Anything else is refused with 403 and a warning (at most a
// few a minute, so a flood does not fill the log), as is a connection whose
// socket no process holds.
//
//   pageReceiveId ("_r"): the helper's long poll, headers "client-id" and,
//     optionally, "client-instance": 200 with a batch, 204 when nothing came
//     within the poll wait (or a newer poll of the same helper came), 400
//     without client id.
//   pageSendId ("_s"): a batch of the helper's messages for the service's
//     actors: 202; 400 for a malformed batch (nothing of it is delivered).
//   Both: 503 once shutting down.
//
// It is the unknown-recipient handler of the actors: a message to a name no
// service actor has is queued for every helper (THelperQueues), also for one
// whose poll is not waiting at that moment; the next poll of that helper
// takes it. A helper is its client id and instance, so the helpers of two
// sessions of one user each get every message. The messages queued for a
// client id reach only processes of that user (and root's). Helpers that
// stopped polling go after the helper time-out, and the number of helpers
// is bounded per user and in all.
//
// A poll that finds nothing queued waits as an answer given later: it holds
// no thread. Each helper has at most one waiting poll; a newer one ends the
// older with 204.
//
// Threading: the actions run on the web server's workers and return at once;
// the handler runs on the actors' dispatcher and answers the waiting polls
// there. Shutdown answers waiting polls with 503 at once; call it before
// stopping the web server. The actor system must outlive the proxy.
class TRemoteActorsServerProxy {
 public:
  // Registers the actions on the context of that URL prefix (it must exist)
  // before the server starts, and installs the unknown-recipient handler.
  // Times are read from the server's clock.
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

  // The client ids with a helper, each once, in no particular order.
  std::vector<std::string> ClientIds() const;
  // Helpers whose poll waits now.
  size_t WaitingPollsForTesting() const;

  // What the two actions run; tests call them with requests of their own
  // making (another remote address, say).
  void Receive(TPageContext& context);
  void Send(TPageContext& context);

 private:
  struct TState;

  // Shared with the actions and the handler; set by the constructor.
  std::shared_ptr<TState> m_State;
  TLifetime m_ActorsInUse;  // delivery to the actors (last: revoked first)
};
