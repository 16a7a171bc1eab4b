/*
 * Applies changes to the engine's switch list: saving one switch after a chain of checks, or
 * removing some or all of them. Save runs the idle-user check, the unique-name check, the
 * tweet-token check and the fires-now check in that order, stopping at the first refusal and
 * filling the result. The first and third checks may rewrite the condition they check, and it is
 * that rewritten switch that gets stored. Only after the engine stores the switch does Save read
 * back its id, log the event and call the change callback. Removals log one event per removed
 * switch (or one for clearing) and then go through Removed, which resumes a paused engine once the
 * list is empty and calls the same callback.
 */
#include "webapp/SwitchChanges.h"

#include <optional>
#include <utility>

#include "foundation/eventlog/EventLog.h"
#include "foundation/i18n/DateTimeSettings.h"
#include "foundation/i18n/LanguageTimeSettings.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/runtime/Exceptions.h"
#include "platform/PlatformProbes.h"
#include "switch/SwitchConditions.h"
#include "switch/SwitchEngine.h"
#include "switch/SwitchSettings.h"
#include "webapp/TwitterLink.h"

namespace {

// What the computer will do, as the texts of the question name it.
std::string PowerVerb(TSwitchActionType action, bool hibernate) {
  // Any action other than shutdown and sleep counts as "reboot". The verb becomes part of the
  // resource keys in AskBeforeActing: sleep with hibernate set gives "w.edit.firesnow.hibernate".
  switch (action) {
    case TSwitchActionType::actionShutdown:
      return "shutdown";
    case TSwitchActionType::actionSleep:
      return hibernate ? "hibernate" : "sleep";
    default:
      return "reboot";
  }
}

// Logs a normal-severity app event; an empty name adds no parameter, which is how the clear event
// of RemoveAll is logged.
void LogEvent(TEventLog& eventLog, const std::string& id, const std::string& name = "") {
  TEventLogEntryPtr entry = eventLog.New(id, TLogCategory::lcApp, TLogSeverityLevel::slNormal);
  if (!name.empty()) {
    entry->AddParam(name);
  }
  eventLog.Log(std::move(entry));
}

}  // namespace

TSwitchChanges::TSwitchChanges(TSwitchChangesLinks links) : m_Links(std::move(links)) {}

TSwitchSaveResult TSwitchChanges::Save(TProgrammedSwitchPtr programmedSwitch, bool confirmFiresNow,
                                       int language) {
  TSwitchSaveResult result;
  // Runs first, so an unknown user stops the save before any lookup; on success the condition now
  // holds the spelling FindUser returned.
  if (!CheckIdleUser(*programmedSwitch, language, result)) {
    return result;
  }
  const std::string name = programmedSwitch->GetName();
  TProgrammedSwitchPtr sameName = m_Links.m_Engine.GetSwitchByName(name);
  // A switch found under the same name but with the same id is the one being edited, so saving it
  // under its own name is no clash.
  if (sameName && sameName->GetId() != programmedSwitch->GetId()) {
    result.m_Refusal = "nameExists";
    return result;
  }
  // CheckTweet may already have copied tokens into the condition when it returns false.
  if (!CheckTweet(*programmedSwitch)) {
    result.m_Refusal = "twitterAuth";
    return result;
  }
  // A save never powers the computer unasked: a switch that would act at
  // once is stored only once the user has said so.
  if (!confirmFiresNow && m_Links.m_Engine.WouldActNow(*programmedSwitch)) {
    AskBeforeActing(*programmedSwitch, language, result);
    return result;
  }
  try {
    m_Links.m_Engine.SaveSwitch(std::move(programmedSwitch));
  } catch (const EInvalidOperation&) {
    result.m_Refusal = "switchGone";
    return result;
  } catch (const Exception&) {
    // Another page took the name between the check and the save.
    result.m_Refusal = "nameExists";
    return result;
  }
  // programmedSwitch was moved into SaveSwitch, so the stored id is read back by name; if nothing
  // is found, m_Id stays -1.
  if (TProgrammedSwitchPtr stored = m_Links.m_Engine.GetSwitchByName(name)) {
    result.m_Id = stored->GetId();
  }
  LogEvent(m_Links.m_EventLog, "log-event.save.switch", name);
  if (m_Links.m_SwitchesChanged) {
    m_Links.m_SwitchesChanged();
  }
  return result;
}

// Unknown ids are skipped without an event, and Removed runs once even when nothing went. Ids {3,
// 99} with only 3 stored return 1.
int TSwitchChanges::Remove(const std::vector<int64_t>& ids) {
  int removed = 0;
  for (const int64_t id : ids) {
    if (TProgrammedSwitchPtr gone = m_Links.m_Engine.GetSwitchById(id)) {
      m_Links.m_Engine.RemoveSwitch(id);
      LogEvent(m_Links.m_EventLog, "log-event.delete.switch", gone->GetName());
      ++removed;
    }
  }
  Removed();
  return removed;
}

void TSwitchChanges::RemoveAll() {
  m_Links.m_Engine.RemoveAllSwitches();
  LogEvent(m_Links.m_EventLog, "log-event.clear.switches");
  Removed();
}

void TSwitchChanges::Removed() {
  // While any switch remains, a pause stays as it is.
  if (m_Links.m_Engine.GetSwitchCount() == 0) {
    m_Links.m_Engine.ResumePaused();
  }
  if (m_Links.m_SwitchesChanged) {
    m_Links.m_SwitchesChanged();
  }
}

// The switch acts at its first evaluation: at once, or when the pause after
// the last activation ends.
void TSwitchChanges::AskBeforeActing(const TProgrammedSwitch& programmedSwitch, int language,
                                     TSwitchSaveResult& result) const {
  const TResourceManager& texts = m_Links.m_Resources;
  const std::string verb = PowerVerb(programmedSwitch.GetAction(),
                                     m_Links.m_Settings.Get(&TSettingsValues::m_Hibernate));
  // pauseEnds is read only when the grace period is reported active; otherwise the "soon" and
  // "now" texts stand.
  TDateTime pauseEnds = 0;
  std::string when = texts.GetString("w.edit.firesnow.soon", language);
  std::string at = texts.GetString("w.edit.firesnow.now", language);
  if (m_Links.m_Engine.IsGracePeriodActive(pauseEnds)) {
    const std::string time = m_Links.m_TimeSettings.ForLanguage(language).FormatTime(pauseEnds);
    when = texts.FormatString("w.edit.firesnow.pause", language, time);
    at = texts.FormatString("w.edit.firesnow.at", language, time);
  }
  // With a reboot, the keys are "w.edit.firesnow.reboot" for the message and
  // "w.edit.firesnow.save.reboot" for the button, formatted with when and at respectively.
  result.m_Refusal = "firesNow";
  result.m_Message = texts.FormatString("w.edit.firesnow." + verb, language, when);
  result.m_Confirm = texts.FormatString("w.edit.firesnow.save." + verb, language, at);
}

bool TSwitchChanges::CheckIdleUser(TProgrammedSwitch& programmedSwitch, int language,
                                   TSwitchSaveResult& result) const {
  if (programmedSwitch.GetCondition().GetType() != TSwitchConditionType::condIdle) {
    return true;
  }
  // The type check above makes this downcast valid; non-idle conditions and an empty idle user
  // pass unchecked.
  auto& idle = static_cast<TSwitchConditionIdle&>(programmedSwitch.GetCondition());
  if (idle.GetIdleUser().empty()) {
    return true;
  }
  // The found spelling replaces the typed one, so the stored user matches the user database.
  if (const std::optional<std::string> user = m_Links.m_UserAccounts.FindUser(idle.GetIdleUser())) {
    idle.SetIdleUser(*user);
    return true;
  }
  result.m_Refusal = "idleUserUnknown";
  result.m_Message =
      m_Links.m_Resources.FormatString("w.edit.idle.unknown", language, idle.GetIdleUser());
  return false;
}

// A tweet condition can only fire with tokens the Twitter service accepts.
bool TSwitchChanges::CheckTweet(TProgrammedSwitch& programmedSwitch) const {
  if (programmedSwitch.GetCondition().GetType() != TSwitchConditionType::condTweet) {
    return true;
  }
  auto& tweet = static_cast<TSwitchConditionTweet&>(programmedSwitch.GetCondition());
  // Tokens of the stored switch with this id replace those of the request, but only when that
  // switch still has a tweet condition and holds both token and secret.
  if (TProgrammedSwitchPtr stored = m_Links.m_Engine.GetSwitchById(programmedSwitch.GetId());
      stored && stored->GetCondition().GetType() == TSwitchConditionType::condTweet) {
    const auto& storedTweet = static_cast<const TSwitchConditionTweet&>(stored->GetCondition());
    if (!storedTweet.GetOAuthToken().empty() && !storedTweet.GetOAuthTokenSecret().empty()) {
      tweet.SetOAuthToken(storedTweet.GetOAuthToken());
      tweet.SetOAuthTokenSecret(storedTweet.GetOAuthTokenSecret());
    }
  }
  // The linked account fills in only when the token or the secret is still missing and a Twitter
  // link exists; otherwise the check below decides on the tokens as they are.
  if ((tweet.GetOAuthToken().empty() || tweet.GetOAuthTokenSecret().empty()) && m_Links.m_Twitter) {
    const TTwitterAccount linked = m_Links.m_Twitter->Account();
    tweet.SetOAuthToken(linked.m_OAuthToken);
    tweet.SetOAuthTokenSecret(linked.m_OAuthTokenSecret);
  }
  // Without a verifier, the condition's own TwitterAuthenticated result decides.
  return m_Links.m_VerifyTwitter ? m_Links.m_VerifyTwitter(tweet) : tweet.TwitterAuthenticated();
}
