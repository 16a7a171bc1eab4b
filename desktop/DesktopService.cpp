/*
 * Keeps per-user desktop state fed by helper reports that arrive as JSON actor messages, and
 * answers logged-in and idle questions from it. The constructor registers two actors whose
 * handlers parse a report, then under m_ReportLock find or create the user in TDesktopUsers
 * (bounded by m_MaxUsers, evicting stale users when full) and update its record. TDesktopUsers
 * guards its map with its own mutex and each TDesktopUser guards its report with another; queries
 * take a snapshot of user pointers and then read each report copy, so no lock is held across
 * users. All time windows are measured against the injected clock.
 */
#include "desktop/DesktopService.h"

#include <cstdlib>
#include <limits>

#include "desktop/ActorNames.h"
#include "desktop/Actors.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Mutex.h"

namespace {

// A user counts for the idle minimum while one of its last two reports
// (every 5 s) is in; the logged-on list is looser.
constexpr int64_t IdleWindowSeconds = 10;
// 60 seconds; used for UsersLoggedIn only.
constexpr int64_t LoggedInWindowMillis = 60'000;

// The idle time of a report; a value that does not fit 32 bits would turn a
// user into an idle one, so it is refused like a missing one.
uint32_t IdleTimeOf(const TJSONObject& report) {
  const int64_t idle = report.GetValueNumber("idle");
  // For example -1 or 5,000,000,000 raise here, before any record is changed.
  if (idle < 0 || idle > std::numeric_limits<uint32_t>::max()) {
    throw EConvertError("Idle time out of range: " + std::to_string(idle));
  }
  return static_cast<uint32_t>(idle);
}

// The report counts for the idle questions: one of the user's last two is in.
bool InIdleWindow(const TDesktopUserReport& report, TDateTime now) {
  // llabs accepts reports stamped slightly after now; integer seconds mean 9,999 ms counts (9 s)
  // and 10,000 ms does not.
  return std::llabs(MillisecondsBetween(report.m_LastAccess, now)) / 1000 < IdleWindowSeconds;
}

}  // namespace

TDateTime TDesktopUser::GetLastAccess() const {
  return GetReport().m_LastAccess;
}

void TDesktopUser::SetLastAccess(TDateTime time) {
  TMutexLock lock(m_Lock);
  m_Report.m_LastAccess = time;
}

uint32_t TDesktopUser::GetIdleTime() const {
  return GetReport().m_IdleTime;
}

void TDesktopUser::SetIdleTime(uint32_t idle, TDateTime time) {
  TMutexLock lock(m_Lock);
  // Idle time and its timestamp are set under one lock, so GetReport never mixes values from two
  // reports.
  m_Report.m_IdleTime = idle;
  m_Report.m_LastAccess = time;
}

TDesktopUserReport TDesktopUser::GetReport() const {
  TMutexLock lock(m_Lock);
  return m_Report;
}

std::shared_ptr<TDesktopUser> TDesktopUsers::GetOrCreateUser(const std::string& userId) {
  TMutexLock lock(m_Lock);
  auto found = m_Users.find(userId);
  if (found != m_Users.end()) {
    return found->second;
  }
  // An existing user is returned even at the cap; only a new one is refused, by returning nullptr.
  if (m_Users.size() >= m_MaxUsers) {
    return nullptr;
  }
  return m_Users.emplace(userId, std::make_shared<TDesktopUser>(userId)).first->second;
}

void TDesktopUsers::RemoveStale(TDateTime now) {
  TMutexLock lock(m_Lock);
  std::erase_if(m_Users, [now](const auto& entry) {
    // Age is taken in both directions, so a report far in the future is dropped as well.
    return std::llabs(MillisecondsBetween(entry.second->GetLastAccess(), now)) >= kStaleAfterMillis;
  });
}

size_t TDesktopUsers::Count() const {
  TMutexLock lock(m_Lock);
  return m_Users.size();
}

// Copies the pointers under the lock; a user removed meanwhile stays alive through its pointer.
std::vector<std::shared_ptr<TDesktopUser>> TDesktopUsers::Snapshot() const {
  std::vector<std::shared_ptr<TDesktopUser>> users;
  TMutexLock lock(m_Lock);
  users.reserve(m_Users.size());
  for (const auto& [userId, user] : m_Users) {
    users.push_back(user);
  }
  return users;
}

std::vector<std::string> TDesktopUsers::GetCurrentUsers(TDateTime withAccessLaterThan) const {
  std::vector<std::string> current;
  for (const std::shared_ptr<TDesktopUser>& user : Snapshot()) {
    // Compared in whole milliseconds, so a report exactly at the limit counts.
    if (MillisecondsBetween(withAccessLaterThan, user->GetLastAccess()) >= 0) {
      current.push_back(user->GetUserId());
    }
  }
  return current;
}

uint32_t TDesktopUsers::GetMinIdleTime(TDateTime now) const {
  bool found = false;
  // Stays 0 when no user is inside the window, so no report reads as not idle.
  uint32_t minimum = 0;
  for (const std::shared_ptr<TDesktopUser>& user : Snapshot()) {
    const TDesktopUserReport report = user->GetReport();
    if (!InIdleWindow(report, now)) {
      continue;
    }
    // For two current users idle 3,000 and 120,000 ms, the result is 3,000.
    if (!found || report.m_IdleTime < minimum) {
      minimum = report.m_IdleTime;
      found = true;
    }
  }
  return minimum;
}

std::optional<uint32_t> TDesktopUsers::GetIdleTime(const std::string& userId, TDateTime now) const {
  std::shared_ptr<TDesktopUser> user;
  {
    TMutexLock lock(m_Lock);
    const auto found = m_Users.find(userId);
    if (found == m_Users.end()) {
      // Unknown users and users whose last report is outside the window both give no value.
      return std::nullopt;
    }
    user = found->second;
  }
  const TDesktopUserReport report = user->GetReport();
  if (!InIdleWindow(report, now)) {
    return std::nullopt;
  }
  return report.m_IdleTime;
}

TDesktopService::TDesktopService(TActorSystem& actors, const TClock& clock)
    : m_logger(TLogger::GetLogger("desktop", true)), m_Clock(clock), m_Warnings(*m_logger, clock) {
  m_logger->SetDefaultThreadName("Desktop");
  // The handlers capture this, so the service must outlive the system's use of these actors.
  actors.RegisterActor(TActorNames::HelperIdle,
                       [this](const std::string&, TActorContext& context) { HelperIdle(context); });
  actors.RegisterActor(
      TActorNames::HelperStarted,
      [this](const std::string&, TActorContext& context) { HelperStarted(context); });
}

std::vector<std::string> TDesktopService::UsersLoggedIn() const {
  return m_DesktopUsers.GetCurrentUsers(IncMilliseconds(m_Clock.Now(), -LoggedInWindowMillis));
}

bool TDesktopService::UsersIdleTimeFor(uint32_t timeMillis) const {
  // With no current user the minimum is 0, so only a request for 0 ms passes.
  return m_DesktopUsers.GetMinIdleTime(m_Clock.Now()) >= timeMillis;
}

bool TDesktopService::UserIdleTimeFor(const std::string& userId, uint32_t timeMillis) const {
  const std::optional<uint32_t> idle = m_DesktopUsers.GetIdleTime(userId, m_Clock.Now());
  return idle.has_value() && *idle >= timeMillis;
}

std::optional<int64_t> TDesktopService::IdleMinutes(const std::string& userId) const {
  const TDateTime now = m_Clock.Now();
  if (!userId.empty()) {
    const std::optional<uint32_t> idle = m_DesktopUsers.GetIdleTime(userId, now);
    // Truncates: 119,999 ms gives 1 minute. An empty id asks for the minimum over all current
    // users.
    return idle ? std::optional<int64_t>(*idle / 60'000) : std::nullopt;
  }
  return m_DesktopUsers.GetMinIdleTime(now) / 60'000;
}

// Every value is read before the record is touched, so a malformed report
// raises (the actor logs it) and changes nothing.
void TDesktopService::HelperStarted(TActorContext& context) {
  const TJSONObject& report = context.AsJson();
  const std::string uid = report.GetValueString("uid", "");
  const TDateTime time = report.GetValueDateTime("t");
  // Stays valid only while the message lives, which covers the rest of this handler.
  const TJSONObject* timeSettings = report.GetValue("time.settings");
  {
    // Held across lookup, eviction and update so two reports cannot race on the cap.
    TMutexLock lock(m_ReportLock);
    const std::shared_ptr<TDesktopUser> user = ReportingUser(uid);
    if (user == nullptr) {
      return;
    }
    user->SetLastAccess(time);
  }
  m_logger->info("Helper started for user [" + uid + "]");
  if (timeSettings != nullptr) {
    // Calling under the lock keeps SetOnTimeSettings from swapping the handler mid-call.
    TMutexLock lock(m_TimeSettingsLock);
    if (m_OnTimeSettings) {
      m_OnTimeSettings(uid, *timeSettings);
    }
  }
}

void TDesktopService::SetOnTimeSettings(TTimeSettingsEvent handler) {
  TMutexLock lock(m_TimeSettingsLock);
  m_OnTimeSettings = std::move(handler);
}

void TDesktopService::HelperIdle(TActorContext& context) {
  const TJSONObject& report = context.AsJson();
  const std::string uid = report.GetValueString("uid", "");
  const TDateTime time = report.GetValueDateTime("t");
  // Validated before the lock, so a bad value raises without touching any record.
  const uint32_t idle = IdleTimeOf(report);
  TMutexLock lock(m_ReportLock);
  if (const std::shared_ptr<TDesktopUser> user = ReportingUser(uid)) {
    user->SetIdleTime(idle, time);
  }
}

std::shared_ptr<TDesktopUser> TDesktopService::ReportingUser(const std::string& userId) {
  std::shared_ptr<TDesktopUser> user = m_DesktopUsers.GetOrCreateUser(userId);
  if (user == nullptr) {
    // One retry after evicting stale users; if the map is still full the report is dropped with a
    // warning.
    m_DesktopUsers.RemoveStale(m_Clock.Now());
    user = m_DesktopUsers.GetOrCreateUser(userId);
  }
  if (user == nullptr) {
    m_Warnings.Warn("Too many desktop users, report for user [" + userId + "] ignored");
  }
  return user;
}
