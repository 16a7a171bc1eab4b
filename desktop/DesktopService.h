#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ThrottledWarnings.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"

class TActorContext;
class TActorSystem;
class TJSONObject;
class TLogger;

// The date-time settings a helper reported with its start ("time.settings"),
// and the user it runs for.
using TTimeSettingsEvent =
    std::function<void(const std::string& userId, const TJSONObject& settings)>;

// What one user's helper reported last.
struct TDesktopUserReport {
  TDateTime m_LastAccess = 0;  // the helper's time stamp; 0 until the first report
  uint32_t m_IdleTime = 0;     // ms since the user's last input; 0 until the first idle report
};

// One user that ever reported. Thread-safe: the values are read and written
// under the record's own lock.
class TDesktopUser {
 public:
  explicit TDesktopUser(std::string userId) : m_UserId(std::move(userId)) {}
  TDesktopUser(const TDesktopUser&) = delete;
  TDesktopUser& operator=(const TDesktopUser&) = delete;

  const std::string& GetUserId() const { return m_UserId; }
  TDateTime GetLastAccess() const;
  void SetLastAccess(TDateTime time);
  uint32_t GetIdleTime() const;
  // Both values in one step, so no reader pairs an idle time with another
  // report's time stamp.
  void SetIdleTime(uint32_t idle, TDateTime time);
  TDesktopUserReport GetReport() const;

 private:
  const std::string m_UserId;
  mutable TMutex m_Lock;
  TDesktopUserReport m_Report NODRIX_GUARDED_BY(m_Lock);
};

// The users whose helpers reported, by user id. Records are created on
// demand, at most maxUsers of them; records that have not reported for a
// long time are removed by RemoveStale, so that reports for ever new ids do
// not grow the service's memory. Reading is safe from any thread; a record
// stays valid while it is held, also once removed.
class TDesktopUsers {
 public:
  static constexpr size_t kMaxUsers = 1000;
  // A record whose last report is this far from now, either side, is stale:
  // far beyond both windows of the queries.
  static constexpr int64_t kStaleAfterMillis = 10 * 60'000;

  explicit TDesktopUsers(size_t maxUsers = kMaxUsers) : m_MaxUsers(maxUsers) {}

  // The record of userId, created when absent (one record per id also when
  // two threads ask at once); null when it is absent and there are as many
  // records as allowed.
  std::shared_ptr<TDesktopUser> GetOrCreateUser(const std::string& userId);
  // Removes the stale records, also those without any report yet: whoever
  // creates a record gives it its report before another thread removes.
  void RemoveStale(TDateTime now);
  size_t Count() const;
  // Ids whose last report is at or after the time, in the map's key order.
  std::vector<std::string> GetCurrentUsers(TDateTime withAccessLaterThan) const;
  // The smallest idle time among users whose last report is less than 10
  // whole seconds away from now (either side); 0 when there is none.
  uint32_t GetMinIdleTime(TDateTime now) const;
  // The user's idle time while its last report is in that window; none
  // otherwise, and for an id that never reported.
  std::optional<uint32_t> GetIdleTime(const std::string& userId, TDateTime now) const;

 private:
  // The records as they are now.
  std::vector<std::shared_ptr<TDesktopUser>> Snapshot() const;

  const size_t m_MaxUsers;
  mutable TMutex m_Lock;
  std::map<std::string, std::shared_ptr<TDesktopUser>> m_Users NODRIX_GUARDED_BY(m_Lock);
};

// The service's view of the interactive sessions, built from the helpers'
// reports on the actors "helper.started" and "helper.idle". The helpers are
// the only source: a computer without a running helper has no users and is
// never idle.
//
// Threading: the reports are handled on the actors' threads; the queries may
// be called from any thread.
class TDesktopService {
 public:
  // Registers "helper.idle" and "helper.started" with actors; EInvalidOperation
  // when they are registered already. The handlers use this object: shut
  // actors down before destroying it. "now" is read from clock.
  explicit TDesktopService(TActorSystem& actors, const TClock& clock = TClock::System());
  TDesktopService(const TDesktopService&) = delete;
  TDesktopService& operator=(const TDesktopService&) = delete;

  // Ids of the users whose last report is at most 60 seconds old.
  std::vector<std::string> UsersLoggedIn() const;
  // True when every user that reported in the last 10 seconds has been idle
  // for at least timeMillis; with no such user only for 0.
  bool UsersIdleTimeFor(uint32_t timeMillis) const;
  // True when the user (the name its helper reports) reported in the last 10
  // seconds and has been idle for at least timeMillis. A user without a
  // running helper is never idle, whatever the time.
  bool UserIdleTimeFor(const std::string& userId, uint32_t timeMillis) const;
  // Whole minutes the user has been idle, none while it does not report;
  // for the empty name the least of every user's that reported in the last
  // 10 seconds (0 without any).
  std::optional<int64_t> IdleMinutes(const std::string& userId) const;

  // Called on the actor's thread for every "helper.started" report that
  // carries "time.settings", after the user's record. Replaces the previous
  // handler; an empty one removes it and waits for a call in progress.
  void SetOnTimeSettings(TTimeSettingsEvent handler);

 private:
  void HelperStarted(TActorContext& context);
  void HelperIdle(TActorContext& context);
  // The record of the user, created (after the stale ones went) when new;
  // null, with a warning, when there is no room. Called under m_ReportLock.
  std::shared_ptr<TDesktopUser> ReportingUser(const std::string& userId);

  TLogger* m_logger;  // "desktop", shared
  const TClock& m_Clock;
  TThrottledWarnings m_Warnings;  // of reports that find no room
  // Held while a report is recorded: the two actors' threads create, fill
  // and remove records one at a time.
  TMutex m_ReportLock;
  TDesktopUsers m_DesktopUsers;
  TMutex m_TimeSettingsLock;  // held while the handler runs
  TTimeSettingsEvent m_OnTimeSettings NODRIX_GUARDED_BY(m_TimeSettingsLock);
};
