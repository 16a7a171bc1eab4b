// Carrying out a switch that fired: the activation lock, the grace period,
// the wait for programs' block locks, the countdown the users may cancel or
// snooze, the event, and the power action.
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

// The power operation of an action (sleep also when it hibernates: logind's
// locks on "sleep" cover both).
TPowerKind PowerKindOf(TSwitchActionType action) {
  // Shutdown, none and any value outside the listed cases all end as pkPowerOff; none never
  // reaches here from BlockingLocks, which returns first.
  switch (action) {
    case TSwitchActionType::actionReboot:
      return TPowerKind::pkRestart;
    case TSwitchActionType::actionSleep:
      return TPowerKind::pkSleep;
    case TSwitchActionType::actionShutdown:
    case TSwitchActionType::actionNone:
      break;
  }
  return TPowerKind::pkPowerOff;
}

// Where the switch that fired stands.
TSwitchCountdown CountdownOf(const TProgrammedSwitch& activated, TCountdownState state,
                             TDateTime due, int snoozes) {
  TSwitchCountdown countdown;
  countdown.m_SwitchId = activated.GetId();
  countdown.m_Name = activated.GetName();
  countdown.m_Action = activated.GetAction();
  countdown.m_Due = due;
  countdown.m_State = state;
  countdown.m_Snoozes = snoozes;
  return countdown;
}

// "====...", the text, "====...": the rules exactly as long as the text.
void LogBanner(TLogger& logger, const std::string& text) {
  // "==== SHUTTING DOWN ====" has 23 characters, so it is framed by two lines of 23 equals signs,
  // all logged at warning level.
  const std::string rule(text.size(), '=');
  for (const std::string& line : {rule, text, rule}) {
    logger.warn(line);
  }
}

// What the helpers get: the switch without the secrets of its condition.
TJSONObjectPtr AnnouncementOf(const TProgrammedSwitch& activated) {
  // Only the clone is changed, so the stored switch keeps its tokens; a tweet condition has its
  // OAuth token and token secret emptied before saving, while other conditions go out as they are.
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
  // The difference is made positive, so a last activation after now still counts as near; integer
  // division drops the rest, e.g. 90,999 ms gives 90 seconds.
  return std::llabs(MillisecondsBetween(LastSwitchActivation(), now)) / 1000;
}

bool TSwitchEngine::IsGracePeriod() const {
  // Zero means no activation, never a grace period; the bound is inclusive.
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
  // The flag is set only if it was false, so a second un-pause within the same grace period is
  // refused. Once set, it also lets CheckActivationLock release a held lock as a user request;
  // TrySetActivationLock clears it for each new activation.
  if (!IsGracePeriod() || !m_TerminateHaltFlag.compare_exchange_strong(expected, true)) {
    m_Logger->info("Already un-paused, ignoring request.");
    return false;
  }
  m_Logger->info("Un-pause, end of halt period.");
  // A zero last activation ends the grace period at once, in memory and in the saved
  // configuration.
  SetLastSwitchActivation(0);
  SaveLastActivation(0);
  return true;
}

bool TSwitchEngine::TrySetActivationLock() {
  TMutexLock lock(m_ActivatingSwitchLock);
  // One activation at a time: further callers get false until the lock is released or expires.
  if (m_ActivatingSwitch) {
    return false;
  }
  m_ActivatingSwitch = true;
  m_ActivatingSwitchTime = m_Clock.Now();
  // Drops an un-pause request left from before, so that request cannot release this new lock.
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
  // A pending user request wins over expiry and is consumed here. Expiry counts whole minutes:
  // with a limit of 10, a lock held 9 minutes 59 seconds is kept.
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
  bool pendingCancelled = false;
  {
    TMutexLock lock(m_CancelLock);
    // An empty switchId matches any countdown; a given one must equal the countdown's switch id.
    const auto matches = [&](const std::optional<TSwitchCountdown>& countdown) {
      return countdown && (!switchId || *switchId == countdown->m_SwitchId);
    };
    // A running countdown is preferred. It is only marked cancelled, and Activate, woken in
    // RunCountdown, does the rest. A pending entry has nobody waiting on it, so it is dropped and
    // the pause is started here.
    if (matches(m_Counting)) {
      switchName = m_Counting->m_Name;
      m_CountdownEnd = TCountdownEnd::ceCancelled;
    } else if (matches(m_Pending)) {
      switchName = m_Pending->m_Name;
      m_Pending.reset();
      pendingCancelled = true;
    } else {
      switchName.clear();
      return false;
    }
  }
  m_CancelCondition.notify_all();
  if (pendingCancelled) {
    m_Logger->info("Waiting switch cancelled by user: " + switchName);
    PauseAfterCancel();
  }
  return true;
}

bool TSwitchEngine::SnoozeCurrentActivatedSwitch(std::string& switchName, TDateTime& until) {
  {
    TMutexLock lock(m_CancelLock);
    // Refused when no countdown runs, when it already has an end, or when the switch has used all
    // kMaxSnoozes snoozes.
    if (!m_Counting || m_CountdownEnd || m_Counting->m_Snoozes >= kMaxSnoozes) {
      switchName.clear();
      return false;
    }
    switchName = m_Counting->m_Name;
    m_SnoozedUntil = IncMilliseconds(m_Clock.Now(), kSnoozeMinutes * 60'000);
    until = m_SnoozedUntil;
    m_CountdownEnd = TCountdownEnd::ceSnoozed;
  }
  m_CancelCondition.notify_all();
  return true;
}

std::optional<TSwitchCountdown> TSwitchEngine::CurrentCountdown() const {
  TMutexLock lock(m_CancelLock);
  return m_Counting ? m_Counting : m_Pending;
}

std::optional<TSwitchCountdown> TSwitchEngine::PendingActivation() {
  std::optional<TSwitchCountdown> pending;
  {
    TMutexLock lock(m_CancelLock);
    pending = m_Pending;
  }
  // The lookup runs outside m_CancelLock; ClearPending checks the id again, so a pending entry for
  // another switch set in between is kept.
  if (pending && !GetSwitchById(pending->m_SwitchId)) {
    m_Logger->info("The waiting switch is gone: " + pending->m_Name);
    ClearPending(pending->m_SwitchId);
    return std::nullopt;
  }
  return pending;
}

void TSwitchEngine::ClearPending(int64_t switchId) {
  TMutexLock lock(m_CancelLock);
  if (m_Pending && m_Pending->m_SwitchId == switchId) {
    m_Pending.reset();
  }
}

void TSwitchEngine::PauseAfterCancel() {
  // Starts a grace period from now, in memory only, and resets the switch conditions.
  SetLastSwitchActivation(m_Clock.Now());
  ResetSwitchConditions();
}

// With the activation lock held.
void TSwitchEngine::Activate(TProgrammedSwitch& activated, int snoozes) {
  const std::string action = SwitchActionName(activated.GetAction());
  try {
    m_Logger->info("Switch is activated: " + activated.GetName() + "; Action: " + action);
    // A switch held up by block locks gives the lock back, leaving a waiting pending entry so that
    // the next call for it continues the same wait; giving up also returns true.
    if (WaitsForLock(activated, snoozes)) {
      ReleaseActivationLock();
      return;
    }
    switch (RunCountdown(activated, snoozes)) {
      case TCountdownEnd::ceCancelled:
        m_Logger->info("Switch execution cancelled by user: " + activated.GetName() +
                       "; Action: " + action);
        // A cancel starts a grace period, but the time is not saved to the configuration.
        SetLastSwitchActivation(m_Clock.Now());
        ReleaseActivationLock();
        ResetSwitchConditions();
        return;
      case TCountdownEnd::ceSnoozed: {
        TMutexLock lock(m_CancelLock);
        // The count grows by one per snooze, which the kMaxSnoozes check in
        // SnoozeCurrentActivatedSwitch reads.
        m_Pending = CountdownOf(activated, TCountdownState::csSnoozed, m_SnoozedUntil, snoozes + 1);
        m_Logger->info("Switch snoozed by user until " + FormatISODateTime(m_SnoozedUntil) + ": " +
                       activated.GetName());
      }
        ReleaseActivationLock();
        return;
      case TCountdownEnd::ceElapsed:
        break;
    }
    // CarryOut releases the activation lock only for sleep.
    CarryOut(activated);
  } catch (const std::exception& e) {
    m_Logger->error("Exception activating switch: " + DescribeException(e));
    // Any failure releases the lock so the next switch may act.
    ReleaseActivationLock();
  }
}

std::vector<TInhibitorLock> TSwitchEngine::BlockingLocks(TSwitchActionType action) {
  // There is nothing to respect when the action is none, no lock source is linked or respecting
  // inhibitors is turned off.
  if (action == TSwitchActionType::actionNone || !m_Links.m_BlockingLocks ||
      !m_Settings.Get(&TSettingsValues::m_RespectInhibitors)) {
    return {};
  }
  return m_Links.m_BlockingLocks(PowerKindOf(action));
}

bool TSwitchEngine::WaitsForLock(const TProgrammedSwitch& activated, int snoozes) {
  const std::vector<TInhibitorLock> locks = BlockingLocks(activated.GetAction());
  const TDateTime now = m_Clock.Now();
  const int64_t maxWaitMinutes = m_Settings.Get(&TSettingsValues::m_InhibitMaxWaitMinutes);
  bool firstLook = true;
  bool givenUp = false;
  {
    TMutexLock lock(m_CancelLock);
    const bool waiting = m_Pending && m_Pending->m_SwitchId == activated.GetId() &&
                         m_Pending->m_State == TCountdownState::csWaiting;
    // It is a first look unless this switch already has a waiting entry; that entry's
    // m_WaitingSince keeps the start of the wait across checks.
    firstLook = !waiting;
    const TDateTime since = waiting ? m_Pending->m_WaitingSince : now;
    // No locks ends any wait. Otherwise whole minutes since the start decide: with a limit of 30,
    // a wait begun at 10:00 and checked at 10:30 is given up.
    if (locks.empty()) {
      m_Pending.reset();
    } else if (MillisecondsBetween(since, now) / 60'000 >= maxWaitMinutes) {
      m_Pending.reset();
      givenUp = true;
    } else {
      // The due time shown is the next check, kLockCheckSeconds from now.
      m_Pending = CountdownOf(activated, TCountdownState::csWaiting,
                              IncMilliseconds(now, kLockCheckSeconds * 1000), snoozes);
      m_Pending->m_WaitingSince = since;
      m_Pending->m_Locks = locks;
    }
  }
  if (locks.empty()) {
    if (!firstLook) {
      m_Logger->info("The block locks are gone; going on with switch " + activated.GetName());
    }
    return false;
  }
  std::string who, why;
  for (const TInhibitorLock& lock : locks) {
    who += (who.empty() ? "" : ", ") + lock.m_Who;
    why += (why.empty() ? "" : "; ") + lock.m_Why;
  }
  // Only the first look and giving up are logged, never each recheck.
  if (givenUp || firstLook) {
    const char* id =
        givenUp ? "log-event.switch.inhibitor.gave.up" : "log-event.switch.waiting.inhibitor";
    m_Logger->info(std::string(givenUp ? "Gave up waiting for " : "Waiting for ") + who + " (" +
                   why + ") before switch " + activated.GetName());
    if (TEventLog* eventLog = m_EventLog) {
      TEventLogEntryPtr entry = eventLog->New(id, TLogCategory::lcApp, TLogSeverityLevel::slNormal);
      entry->AddParam(activated.GetName()).AddParam(who).AddParam(why);
      if (givenUp) {
        entry->AddParam(maxWaitMinutes);
      }
      eventLog->Log(std::move(entry));
    }
  }
  // Giving up never carries the switch out: it pauses as after a cancel.
  if (givenUp) {
    PauseAfterCancel();
  }
  return true;
}

TSwitchEngine::TCountdownEnd TSwitchEngine::RunCountdown(const TProgrammedSwitch& activated,
                                                         int snoozes) {
  // Without the right to cancel there is no countdown.
  if (!m_Settings.Get(&TSettingsValues::m_AllowUserCancelShutdown)) {
    return TCountdownEnd::ceElapsed;
  }
  // The wait runs on the steady clock; the due time the pages show is on
  // the engine's clock.
  const auto deadline = std::chrono::steady_clock::now() + m_Countdown;
  m_CancelCondition.notify_all();
  TUniqueLock lock(m_CancelLock);
  m_Counting = CountdownOf(activated, TCountdownState::csCounting,
                           IncMilliseconds(m_Clock.Now(), m_Countdown.count()), snoozes);
  m_CountdownEnd.reset();
  // A stopped engine cancels at once, so the wait below returns right away.
  if (m_Stopped) {
    m_CountdownEnd = TCountdownEnd::ceCancelled;
  }
  // The helpers show it too; without any, the dashboard alone does.
  if (m_Links.m_AnnounceActivation) {
    TJSONObjectPtr payload = AnnouncementOf(activated);
    // The helpers get the snoozes left: with 3 allowed and 1 used they get 2.
    payload->SetValueNumber("snoozes", kMaxSnoozes - snoozes);
    m_Links.m_AnnounceActivation(std::move(payload));
  }
  // Returns when a cancel or snooze sets m_CountdownEnd and notifies, or at the deadline.
  lock.WaitUntil(m_CancelCondition, deadline,
                 [this]() NODRIX_REQUIRES(m_CancelLock) { return m_CountdownEnd.has_value(); });
  m_Counting.reset();
  return m_CountdownEnd.value_or(TCountdownEnd::ceElapsed);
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
    TProgrammedSwitchList::TGuard guard(m_Switches);
    // The stored entry, found by id under the list's guard, takes the activation time; if it is
    // gone, nothing is written.
    if (TProgrammedSwitch* stored = m_Switches.GetById(activated.GetId())) {
      stored->SetLastActivation(activated.GetLastActivation());
    }
  }
  const TDateTime now = m_Clock.Now();
  // Unlike a cancel, this time is also saved to the configuration.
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
  // The conditions are reset once the power call returns, whatever the action.
  ResetSwitchConditions();
}
