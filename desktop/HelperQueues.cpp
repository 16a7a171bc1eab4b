/*
 * Keeps, under one lock, a message queue and the last poll for each helper, keyed by client id and
 * instance. Poll refreshes a helper, or creates one after dropping stale helpers and checking the
 * bounds, and swaps in the new poll. Broadcast copies a message into every queue and hands back
 * the stored polls, and Shutdown clears the queues and hands back the polls once. Every poll
 * handed back is left to the caller, outside the lock. Once the table is shutting down, Poll and
 * Broadcast do nothing.
 */
#include "desktop/HelperQueues.h"

#include <algorithm>
#include <set>
#include <utility>

#include "desktop/ThrottledWarnings.h"
#include "foundation/runtime/Mutex.h"
#include "webserver/LaterAnswer.h"

THelperQueues::THelperQueues(const TRemoteActorsServerOptions& options, const TClock& clock,
                             TThrottledWarnings& warnings)
    : m_Options(options), m_Clock(clock), m_Warnings(warnings) {}

// A helper with an unanswered poll is never stale, however old its last poll is; otherwise it goes
// once its last poll is at least m_HelperTimeout old.
bool THelperQueues::IsStale(const THelper& helper, TDateTime now) const {
  const bool waiting = helper.m_Poll != nullptr && !helper.m_Poll->Answered();
  return !waiting && std::chrono::milliseconds(MillisecondsBetween(helper.m_LastPoll, now)) >=
                         m_Options.m_HelperTimeout;
}

void THelperQueues::DropStale(TDateTime now) {
  // Dropping a helper also lets go of its queue and any messages still in it.
  std::erase_if(m_Helpers, [&](const auto& entry) { return IsStale(entry.second, now); });
}

// The total is checked before the per-owner count; both run after DropStale, so stale helpers take
// up no place.
bool THelperQueues::Admits(const THelperKey& key, uint32_t ownerUid) const {
  if (m_Helpers.size() >= m_Options.m_MaxClients) {
    m_Warnings.Warn("Too many helper clients, refused client [" + key.m_ClientId + "]");
    return false;
  }
  const auto owned = std::count_if(m_Helpers.begin(), m_Helpers.end(), [&](const auto& entry) {
    return entry.second.m_OwnerUid == ownerUid;
  });
  if (static_cast<size_t>(owned) >= m_Options.m_MaxHelpersPerUser) {
    m_Warnings.Warn("Too many helpers of uid " + std::to_string(ownerUid) + ", refused client [" +
                    key.m_ClientId + "]");
    return false;
  }
  return true;
}

THelperQueues::TPoll THelperQueues::Poll(const THelperKey& key, uint32_t ownerUid,
                                         std::shared_ptr<TLaterAnswer> poll) {
  TMutexLock lock(m_Lock);
  TPoll result;
  // TPoll defaults to ShuttingDown, so a poll during shutdown is refused without touching the
  // table.
  if (m_ShuttingDown) {
    return result;
  }
  const TDateTime now = m_Clock.Now();
  auto found = m_Helpers.find(key);
  if (found == m_Helpers.end()) {
    // Stale helpers are dropped only when a new key needs a place; polls of known helpers skip
    // both the sweep and the bounds.
    DropStale(now);
    if (!Admits(key, ownerUid)) {
      result.m_Status = TPollStatus::TooManyHelpers;
      return result;
    }
    THelper created;
    created.m_OwnerUid = ownerUid;
    created.m_Queue = std::make_shared<TActorMessageQueue>(m_Options.m_QueueCapacity);
    found = m_Helpers.emplace(key, std::move(created)).first;
  }
  THelper& helper = found->second;
  helper.m_LastPoll = now;
  result.m_Status = TPollStatus::Waiting;
  result.m_Queue = helper.m_Queue;
  // The new poll becomes the helper's poll, and the previous one is returned for the caller to
  // end, so each helper keeps at most one poll.
  result.m_Replaced = std::exchange(helper.m_Poll, std::move(poll));
  return result;
}

std::vector<THelperWakeUp> THelperQueues::Broadcast(const TActorMessage& message) {
  std::vector<THelperWakeUp> wakeUps;
  TMutexLock lock(m_Lock);
  if (m_ShuttingDown) {
    return wakeUps;
  }
  DropStale(m_Clock.Now());
  for (auto& [key, helper] : m_Helpers) {
    // Clone returns the base message type, so the copy is cast back to an actor message for the
    // queue.
    TActorMessagePtr copy(static_cast<TActorMessage*>(message.Clone().release()));
    // When the queue is full, Put hands back the oldest message it dropped; only that case is
    // warned about.
    if (TActorMessagePtr dropped = helper.m_Queue->Put(std::move(copy))) {
      m_Warnings.Warn("Message queue of client [" + key.m_ClientId +
                      "] full, dropped the oldest message for '" + dropped->GetRecipient() + "'");
    }
    if (helper.m_Poll != nullptr) {
      // The poll is moved out, so each stored poll is handed back once. The helper is then left
      // with no waiting poll, which makes it eligible for stale removal until it polls again.
      wakeUps.push_back({std::move(helper.m_Poll), helper.m_Queue});
    }
  }
  return wakeUps;
}

std::optional<std::vector<std::shared_ptr<TLaterAnswer>>> THelperQueues::Shutdown() {
  std::vector<std::shared_ptr<TLaterAnswer>> polls;
  TMutexLock lock(m_Lock);
  // The first call sets the flag and goes on; every later call returns none and hands back no poll
  // a second time.
  if (std::exchange(m_ShuttingDown, true)) {
    return std::nullopt;
  }
  for (auto& [key, helper] : m_Helpers) {
    helper.m_Queue->Clear();  // no poll takes them any more
    if (helper.m_Poll != nullptr) {
      polls.push_back(std::move(helper.m_Poll));
    }
  }
  return polls;
}

bool THelperQueues::IsShuttingDown() const {
  TMutexLock lock(m_Lock);
  return m_ShuttingDown;
}

std::vector<std::string> THelperQueues::ClientIds() const {
  // Helpers of one client id with different instances are merged into one entry; the vector is
  // built after the lock is released.
  std::set<std::string> clientIds;
  {
    TMutexLock lock(m_Lock);
    for (const auto& [key, helper] : m_Helpers) {
      clientIds.insert(key.m_ClientId);
    }
  }
  return {clientIds.begin(), clientIds.end()};
}

size_t THelperQueues::WaitingPollsForTesting() const {
  TMutexLock lock(m_Lock);
  return static_cast<size_t>(
      std::count_if(m_Helpers.begin(), m_Helpers.end(), [](const auto& entry) {
        return entry.second.m_Poll != nullptr && !entry.second.m_Poll->Answered();
      }));
}
