// Carrying out a switch that fired: the activation lock, the grace period,
// the countdown the users may cancel, the event, and the power action.
#include <cstdlib>

#include "config/Configuration.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Mutex.h"
#include "platform/PlatformPower.h"
#include "switch/PowerEvents.h"
#include "switch/SwitchEngine.h"
#include "switch/SwitchSettings.h"

namespace {

// "====...", the text, "====...": the rules exactly as long as the text.
void LogBanner(TLogger& logger, const std::string& text) {
  const std::string rule(text.size(), '=');
  for (const std::string& line : {rule, text, rule}) {
    logger.warn(line);
  }
}

// What the helpers get: the switch without the secrets of its condition.
TJSONObjectPtr AnnouncementOf(const TProgrammedSwitch& activated) {
  TProgrammedSwitchPtr copy = CloneAs(activated);
  if (copy->GetCondition().GetType() == TSwitchConditionType::condTweet) {
    auto& tweet = static_cast<TSwitchConditionTweet&>(copy->GetCondition());
    tweet.SetOAuthToken("");
    tweet.SetOAuthTokenSecret("");
  }
  TJSONObjectPtr payload = TJSONObject::CreateObject();
  copy->SaveToJSON(*payload);
  return payload;
}

}  // namespace

TDateTime TSwitchEngine::LastSwitchActivation() const {
  TMutexLock lock(m_LastSwitchActivationCS);
  return m_LastSwitchActivation;
}

void TSwitchEngine::SetLastSwitchActivation(TDateTime value) {
  TMutexLock lock(m_LastSwitchActivationCS);
  m_LastSwitchActivation = value;
}

// Whole seconds between the last activation and now, either way round.
int64_t TSwitchEngine::SecondsSinceLastActivation(TDateTime now) const {
  return std::llabs(MillisecondsBetween(LastSwitchActivation(), now)) / 1000;
}

bool TSwitchEngine::IsGracePeriod() const {
  return LastSwitchActivation() != 0 &&
         SecondsSinceLastActivation(m_Clock.Now()) <= kGracePeriodSeconds;
}

bool TSwitchEngine::IsGracePeriodActive(TDateTime& until) const {
  const bool active = IsGracePeriod();
  until = active ? IncMilliseconds(LastSwitchActivation(), kGracePeriodSeconds * 1000) : 0;
  return active;
}

void TSwitchEngine::SaveLastActivation(TDateTime value) {
  SaveConfiguration([&] { m_Config.SetValueDateTime(kLastActiveKey, value); });
}

bool TSwitchEngine::ResumePaused() {
  // Without a pause there is nothing to end: a "Pause cancelled" event then
  // would tell the user of a pause that never was.
  bool expected = false;
  if (!IsGracePeriod() || !m_TerminateHaltFlag.compare_exchange_strong(expected, true)) {
    m_Logger->info("Already un-paused, ignoring request.");
    return false;
  }
  m_Logger->info("Un-pause, end of halt period.");
  SetLastSwitchActivation(0);
  SaveLastActivation(0);
  return true;
}

bool TSwitchEngine::TrySetActivationLock() {
  TMutexLock lock(m_ActivatingSwitchLock);
  if (m_ActivatingSwitch) {
    return false;
  }
  m_ActivatingSwitch = true;
  m_ActivatingSwitchTime = m_Clock.Now();
  m_TerminateHaltFlag = false;
  m_Logger->info("Activation lock set: " + FormatISODateTime(m_ActivatingSwitchTime));
  return true;
}

void TSwitchEngine::CheckActivationLock() {
  TMutexLock lock(m_ActivatingSwitchLock);
  if (!m_ActivatingSwitch) {
    return;
  }
  bool requested = true;
  if (m_TerminateHaltFlag.compare_exchange_strong(requested, false)) {
    m_Logger->info("Activation lock released due to user request");
  } else if (MillisecondsBetween(m_ActivatingSwitchTime, m_Clock.Now()) / 60'000 >=
             kActivationLockExpiryMinutes) {
    m_Logger->info("Activation lock expired (" + FormatISODateTime(m_ActivatingSwitchTime) +
                   "). Lock has been released.");
  } else {
    return;
  }
  m_ActivatingSwitch = false;
  m_ActivatingSwitchTime = 0;
}

void TSwitchEngine::ReleaseActivationLock() {
  TMutexLock lock(m_ActivatingSwitchLock);
  m_ActivatingSwitch = false;
  m_ActivatingSwitchTime = 0;
  m_Logger->info("Activation lock released");
}

bool TSwitchEngine::CancelCurrentActivatedSwitch(std::string& switchName,
                                                 std::optional<int64_t> switchId) {
  {
    TMutexLock lock(m_CancelLock);
    if (!m_Counting || (switchId && *switchId != m_Counting->m_SwitchId)) {
      switchName.clear();
      return false;
    }
    switchName = m_Counting->m_Name;
    m_CancelSwitchFlag = true;
  }
  m_CancelCondition.notify_all();
  return true;
}

std::optional<TSwitchCountdown> TSwitchEngine::CurrentCountdown() const {
  TMutexLock lock(m_CancelLock);
  return m_Counting;
}

// With the activation lock held.
void TSwitchEngine::Activate(TProgrammedSwitch& activated) {
  const std::string action = SwitchActionName(activated.GetAction());
  try {
    m_Logger->info("Switch is activated: " + activated.GetName() + "; Action: " + action);
    if (RunCountdown(activated)) {
      m_Logger->info("Switch execution cancelled by user: " + activated.GetName() +
                     "; Action: " + action);
      SetLastSwitchActivation(m_Clock.Now());
      ReleaseActivationLock();
      ResetSwitchConditions();
      return;
    }
    CarryOut(activated);
  } catch (const std::exception& e) {
    m_Logger->error("Exception activating switch: " + ExceptionClassName(e) + ": " + e.what());
    ReleaseActivationLock();
  }
}

bool TSwitchEngine::RunCountdown(const TProgrammedSwitch& activated) {
  if (!m_Settings.Get(&TSettingsValues::m_AllowUserCancelShutdown)) {
    return false;
  }
  // The wait runs on the steady clock; the due time the pages show is on
  // the engine's clock.
  const auto deadline = std::chrono::steady_clock::now() + m_Countdown;
  m_CancelCondition.notify_all();
  TUniqueLock lock(m_CancelLock);
  m_Counting = TSwitchCountdown{activated.GetId(), activated.GetName(), activated.GetAction(),
                                IncMilliseconds(m_Clock.Now(), m_Countdown.count())};
  m_CancelSwitchFlag = m_Stopped.load();
  // The helpers show it too; without any, the dashboard alone does.
  if (m_Links.m_AnnounceActivation) {
    m_Links.m_AnnounceActivation(AnnouncementOf(activated));
  }
  lock.WaitUntil(m_CancelCondition, deadline,
                 [this]() NODRIX_REQUIRES(m_CancelLock) { return m_CancelSwitchFlag.load(); });
  m_Counting.reset();
  return m_CancelSwitchFlag;
}

void TSwitchEngine::CarryOut(const TProgrammedSwitch& activated) {
  const std::string action = SwitchActionName(activated.GetAction());
  if (TEventLog* eventLog = m_EventLog) {
    const std::string id = "log-event.switch.action." + action;
    const bool powers = activated.GetAction() != TSwitchActionType::actionNone;
    TEventLogEntryPtr entry = eventLog->New(powers ? PowerEventId(id, m_Power) : id,
                                            TLogCategory::lcApp, TLogSeverityLevel::slNormal);
    entry->AddParam(activated.GetName()).AddParam(activated.GetId());
    eventLog->Log(std::move(entry));
  }
  {
    auto guard = m_Switches.Guard();
    if (TProgrammedSwitch* stored = m_Switches.GetById(activated.GetId())) {
      stored->SetLastActivation(activated.GetLastActivation());
    }
  }
  const TDateTime now = m_Clock.Now();
  SetLastSwitchActivation(now);
  SaveLastActivation(now);
  if (m_Links.m_SendNotification) {
    m_Links.m_SendNotification(activated);
  }
  switch (activated.GetAction()) {
    case TSwitchActionType::actionShutdown:
      LogBanner(*m_Logger, "==== SHUTTING DOWN ====");
      m_Power.ExecutePowerAction(TPowerKind::pkPowerOff);
      break;
    case TSwitchActionType::actionReboot:
      LogBanner(*m_Logger, "==== SYSTEM REBOOTING ====");
      m_Power.ExecutePowerAction(TPowerKind::pkRestart);
      break;
    case TSwitchActionType::actionSleep: {
      LogBanner(*m_Logger, "==== SYSTEM SLEEP ====");
      const bool hibernate = m_Settings.Get(&TSettingsValues::m_Hibernate);
      if (hibernate) {
        m_Logger->info("=== System Hibernated ===");
      }
      m_Power.ExecutePowerAction(hibernate ? TPowerKind::pkHibernate : TPowerKind::pkSleep);
      // Back from sleep: the next switch may act.
      ReleaseActivationLock();
      break;
    }
    case TSwitchActionType::actionNone:
      break;
  }
  ResetSwitchConditions();
}
