#pragma once

#include <memory>
#include <string>
#include <thread>

class TActorSystem;

// The helper's end of the remote link. It becomes the unknown-recipient
// handler of its actor system, so a message to a name no actor of the helper
// has goes to the service (posted in batches to urlPath + "_s.do"), and it
// long-polls urlPath + "_r.do" for what the service sends to the helper's
// actors. Two threads, "RemoteSender" and "RemoteReceiver", each with its
// own HTTP connection, so a waiting poll never holds up a report. Nothing is
// retried: while the service is away, polls are tried again 50 ms apart and
// outbound messages are lost.
//
// Threading: Flush and Shutdown may be called from any thread but the
// proxy's own. The actor system must outlive the proxy; once the proxy is
// shut down, messages handed to it are dropped.
class TRemoteActorsClientProxy {
 public:
  // Starts both threads at once; urlPath is the application's path with its
  // slashes ("/nodrix/"), clientId names the helper's user (the user's name,
  // which the service checks against the user of the process). A random
  // instance id tells this helper from others of the same user.
  TRemoteActorsClientProxy(TActorSystem& actors, std::string host, int port, std::string urlPath,
                           std::string clientId);
  // Shuts down and waits for both threads.
  ~TRemoteActorsClientProxy();
  TRemoteActorsClientProxy(const TRemoteActorsClientProxy&) = delete;
  TRemoteActorsClientProxy& operator=(const TRemoteActorsClientProxy&) = delete;

  // Returns once the sender has finished its current round (a batch sent, or
  // a 20-second wait without messages), at most after 30 seconds.
  void Flush();
  // Ends a poll in progress, drops the messages not yet sent and makes both
  // threads end. Idempotent.
  void Shutdown();

 private:
  struct TState;

  const std::shared_ptr<TState> m_State;  // shared with the threads and the handler
  std::thread m_Sender;
  std::thread m_Receiver;
};
