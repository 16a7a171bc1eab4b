#pragma once

#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ActorMessageQueue.h"
#include "desktop/RemoteActorsServer.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/Mutex.h"

class TLaterAnswer;
class TThrottledWarnings;

// One helper as its polls name it: the client id (its user's name) and the
// instance within that id, so that the helpers of two sessions of one user
// each have a queue of their own. An older helper that does not name an
// instance has "".
struct THelperKey {
  std::string m_ClientId;
  std::string m_Instance;

  auto operator<=>(const THelperKey&) const = default;
};

// A waiting poll that a broadcast answers with what its queue holds then.
struct THelperWakeUp {
  std::shared_ptr<TLaterAnswer> m_Poll;
  std::shared_ptr<TActorMessageQueue> m_Queue;
};

// The service's side of the link for its helpers: a queue of messages and
// at most one waiting poll per helper.
//
// Bounds, so that no local user can grow the service's memory or keep
// others out: a queue holds the queue capacity; the polls of one
// operating-system user (root's too) hold at most m_MaxHelpersPerUser
// helpers, all users together m_MaxClients; a helper that has not polled
// for m_HelperTimeout (and has no poll waiting) goes with its queue.
//
// Threading: any thread. Waiting polls are handed back to be answered
// outside the table's lock.
class THelperQueues {
 public:
  THelperQueues(const TRemoteActorsServerOptions& options, const TClock& clock,
                TThrottledWarnings& warnings);
  THelperQueues(const THelperQueues&) = delete;
  THelperQueues& operator=(const THelperQueues&) = delete;

  enum class TPollStatus { Waiting, TooManyHelpers, ShuttingDown };
  struct TPoll {
    TPollStatus m_Status = TPollStatus::ShuttingDown;
    // While Waiting: the helper's queue (the poll may answer at once when it
    // holds messages) and the helper's earlier poll, which the new one ends.
    std::shared_ptr<TActorMessageQueue> m_Queue;
    std::shared_ptr<TLaterAnswer> m_Replaced;
  };
  // Makes poll the helper's waiting poll, creating the helper for ownerUid
  // (the user whose process polls) when it is new.
  TPoll Poll(const THelperKey& key, uint32_t ownerUid, std::shared_ptr<TLaterAnswer> poll);

  // Queues a copy of the message for every helper; hands back the waiting
  // polls to answer. Nothing while shutting down.
  std::vector<THelperWakeUp> Broadcast(const TActorMessage& message);

  // From now on polls find the table shut down; the queues are emptied and
  // the waiting polls handed back. Nothing when it was shut down before.
  std::optional<std::vector<std::shared_ptr<TLaterAnswer>>> Shutdown();
  bool IsShuttingDown() const;

  // The client ids with a helper, each once, in no particular order.
  std::vector<std::string> ClientIds() const;
  // Helpers whose poll waits now.
  size_t WaitingPollsForTesting() const;

 private:
  struct THelper {
    uint32_t m_OwnerUid = 0;
    std::shared_ptr<TActorMessageQueue> m_Queue;
    std::shared_ptr<TLaterAnswer> m_Poll;  // the last poll; it may have been answered since
    TDateTime m_LastPoll = 0;
  };

  // Whether the helper can be let go at now. Called under m_Lock.
  bool IsStale(const THelper& helper, TDateTime now) const;
  void DropStale(TDateTime now) NODRIX_REQUIRES(m_Lock);
  // Whether a new helper for the owner fits the bounds; warns when not.
  bool Admits(const THelperKey& key, uint32_t ownerUid) const NODRIX_REQUIRES(m_Lock);

  const TRemoteActorsServerOptions m_Options;
  const TClock& m_Clock;
  TThrottledWarnings& m_Warnings;
  mutable TMutex m_Lock;
  std::map<THelperKey, THelper> m_Helpers NODRIX_GUARDED_BY(m_Lock);
  bool m_ShuttingDown NODRIX_GUARDED_BY(m_Lock) = false;
};
