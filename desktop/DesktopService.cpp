#include "desktop/DesktopService.h"

#include <cstdlib>
#include <limits>

#include "desktop/ActorNames.h"
#include "desktop/Actors.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/NoDestructor.h"

namespace {

// A user counts for the idle minimum while one of its last two reports
// (every 5 s) is in; the logged-on list is looser.
constexpr int64_t IdleWindowSeconds = 10;
constexpr int64_t LoggedInWindowMillis = 60'000;

// The idle time of a report; a value that does not fit 32 bits would turn a
// user into an idle one, so it is refused like a missing one.
uint32_t IdleTimeOf(const TJSONObject& report) {
  const int64_t idle = report.GetValueNumber("idle");
  if (idle < 0 || idle > std::numeric_limits<uint32_t>::max()) {
    throw EConvertError("Idle time out of range: " + std::to_string(idle));
  }
  return static_cast<uint32_t>(idle);
}

}  // namespace

TDateTime TDesktopUser::GetLastAccess() const {
  return GetReport().m_LastAccess;
}

void TDesktopUser::SetLastAccess(TDateTime time) {
  std::lock_guard lock(m_Lock);
  m_Report.m_LastAccess = time;
}

uint32_t TDesktopUser::GetIdleTime() const {
  return GetReport().m_IdleTime;
}

void TDesktopUser::SetIdleTime(uint32_t idle, TDateTime time) {
  std::lock_guard lock(m_Lock);
  m_Report.m_IdleTime = idle;
  m_Report.m_LastAccess = time;
}

TDesktopUserReport TDesktopUser::GetReport() const {
  std::lock_guard lock(m_Lock);
  return m_Report;
}

TDesktopUser& TDesktopUsers::GetOrCreateUser(const std::string& userId) {
  if (TDesktopUser* user = m_Users.GetValue(userId)) {
    return *user;
  }
  auto created = std::make_unique<TDesktopUser>(userId);
  TDesktopUser* user = created.get();
  TDesktopUser* present = m_Users.PutIfAbsent(userId, std::move(created));
  return present != nullptr ? *present : *user;
}

std::vector<std::string> TDesktopUsers::GetCurrentUsers(TDateTime withAccessLaterThan) const {
  std::vector<std::string> current;
  for (const std::string& userId : m_Users.ToKeysArray()) {
    const TDesktopUser* user = m_Users.GetValue(userId);
    // Compared in whole milliseconds, so a report exactly at the limit counts.
    if (MillisecondsBetween(withAccessLaterThan, user->GetLastAccess()) >= 0) {
      current.push_back(userId);
    }
  }
  return current;
}

uint32_t TDesktopUsers::GetMinIdleTime(TDateTime now) const {
  bool found = false;
  uint32_t minimum = 0;
  for (const std::string& userId : m_Users.ToKeysArray()) {
    const TDesktopUserReport report = m_Users.GetValue(userId)->GetReport();
    const int64_t seconds = std::llabs(MillisecondsBetween(report.m_LastAccess, now)) / 1000;
    if (seconds >= IdleWindowSeconds) {
      continue;
    }
    if (!found || report.m_IdleTime < minimum) {
      minimum = report.m_IdleTime;
      found = true;
    }
  }
  return minimum;
}

TDesktopService& TDesktopService::Instance() {
  static TNoDestructor<TDesktopService> instance(TActors::Instance(), TClock::System());
  return *instance;
}

TDesktopService::TDesktopService(TActorSystem& actors, const TClock& clock)
    : m_logger(TLogger::GetLogger("desktop", true)), m_Clock(clock) {
  m_logger->SetDefaultThreadName("Desktop");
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
  return m_DesktopUsers.GetMinIdleTime(m_Clock.Now()) >= timeMillis;
}

// Every value is read before the record is touched, so a malformed report
// raises (the actor logs it) and changes nothing.
void TDesktopService::HelperStarted(TActorContext& context) {
  const TJSONObject& report = context.AsJson();
  const std::string uid = report.GetValueString("uid", "");
  const TDateTime time = report.GetValueDateTime("t");
  const TJSONObject* timeSettings = report.GetValue("time.settings");
  m_DesktopUsers.GetOrCreateUser(uid).SetLastAccess(time);
  m_logger->info("Helper started for user [" + uid + "]");
  if (timeSettings != nullptr) {
    std::lock_guard lock(m_TimeSettingsLock);
    if (m_OnTimeSettings) {
      m_OnTimeSettings(uid, *timeSettings);
    }
  }
}

void TDesktopService::SetOnTimeSettings(TTimeSettingsEvent handler) {
  std::lock_guard lock(m_TimeSettingsLock);
  m_OnTimeSettings = std::move(handler);
}

void TDesktopService::HelperIdle(TActorContext& context) {
  const TJSONObject& report = context.AsJson();
  const std::string uid = report.GetValueString("uid", "");
  const TDateTime time = report.GetValueDateTime("t");
  const uint32_t idle = IdleTimeOf(report);
  m_DesktopUsers.GetOrCreateUser(uid).SetIdleTime(idle, time);
}
