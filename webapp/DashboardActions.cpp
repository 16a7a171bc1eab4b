/*
 * Serves the dashboard: the main page and the offline page, and the JSON actions behind the power
 * buttons, the cancel buttons, switch deletion and the status poll. Register binds each action
 * name to a member function. All of them reach shared state only through m_Links, which holds the
 * engine, settings, resources, clock, logs and the other action objects. AddScriptData gives the
 * page its first data and DashboardStatus its later poll answers; both use AddActivity and
 * AddCountdown, so those members have the same shape in each. Requests carried in a JSON payload
 * with a "uid" arrive through UserCancelledSwitch and UserSnoozedSwitch; the first shares
 * CancelCountdown with the web cancel button.
 */
#include "webapp/DashboardActions.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "foundation/eventlog/EventLog.h"
#include "foundation/i18n/LanguageTimeSettings.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/Diagnostics.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/TextCase.h"
#include "platform/PlatformPower.h"
#include "switch/NextDue.h"
#include "switch/ProgrammedSwitchList.h"
#include "switch/SwitchConditions.h"
#include "switch/SwitchEngine.h"
#include "switch/SwitchSettings.h"
#include "switch/SwitchTexts.h"
#include "webapp/FormValues.h"
#include "webapp/ManualPowerActions.h"
#include "webapp/PagePreparation.h"
#include "webapp/SwitchChanges.h"
#include "webapp/WakeScheduleActions.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/HttpSession.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

namespace {

// csCounting breaks out to the shared return, so any value not listed also reads as "counting".
const char* CountdownStateName(TCountdownState state) {
  switch (state) {
    case TCountdownState::csSnoozed:
      return "snoozed";
    case TCountdownState::csWaiting:
      return "waiting";
    case TCountdownState::csCounting:
      break;
  }
  return "counting";
}

}  // namespace

TDashboardActions::TDashboardActions(TDashboardLinks links) : m_Links(std::move(links)) {}

// The lambdas capture this, so this object must outlive the server's use of them. Actions given
// {hmPOST} are bound to POST only; dashboard, offline and checkOnline are registered without a
// method list, and checkOnline checks for POST itself.
void TDashboardActions::Register(TWebServer& server, TWebApplicationContext& application) {
  server.RegisterActionEvent(application, "dashboard",
                             [this](TWebServer&, TPageContext& context) { Dashboard(context); });
  server.RegisterActionEvent(application, "switchAction", {THttpMethod::hmPOST},
                             [this](TWebServer&, TPageContext& context) { SwitchAction(context); });
  server.RegisterActionEvent(
      application, "cancelSwitchAction", {THttpMethod::hmPOST},
      [this](TWebServer&, TPageContext& context) { CancelSwitchAction(context); });
  server.RegisterActionEvent(
      application, "dashboardStatus", {THttpMethod::hmPOST},
      [this](TWebServer&, TPageContext& context) { DashboardStatus(context); });
  server.RegisterActionEvent(
      application, "cancelSwitchCountdown", {THttpMethod::hmPOST},
      [this](TWebServer&, TPageContext& context) { CancelSwitchCountdown(context); });
  server.RegisterActionEvent(application, "offline",
                             [this](TWebServer&, TPageContext& context) { Offline(context); });
  // Asked every second by each desktop helper; answered from memory.
  server.RegisterActionEvent(
      application, "checkOnline",
      [this](TWebServer&, TPageContext& context) { CheckOnline(context); },
      TActionThread::IoThread);
  server.RegisterActionEvent(application, "cancelHalt", {THttpMethod::hmPOST},
                             [this](TWebServer&, TPageContext& context) { CancelHalt(context); });
  server.RegisterActionEvent(application, "deleteSwitch", {THttpMethod::hmPOST},
                             [this](TWebServer&, TPageContext& context) { DeleteSwitch(context); });
}

// Does nothing more if Prepare refuses the request; otherwise fills the page parameters and
// forwards to dashboard.html.
void TDashboardActions::Dashboard(TPageContext& context) const {
  if (!m_Links.m_Pages.Prepare(context)) {
    return;
  }
  THttpRequest& request = context.GetRequest();
  const int language = request.GetLanguageId();
  const std::string& computer = m_Links.m_Pages.ComputerName();
  const TResourceManager& resources = m_Links.m_Resources;
  request.SetParameter("computer.os", m_Links.m_OSName);
  request.SetParameter("nodrix.tick", FormatUptimeText(m_Links.m_Uptime()));
  SetLoggedOnUsers(context);
  // The keys are built as "w.action.reboot" and so on, and each text is formatted with the
  // computer name.
  for (const char* action : {"reboot", "shutdown", "sleep"}) {
    const std::string id = std::string("w.action.") + action;
    request.SetParameter(id, resources.FormatString(id, language, computer));
  }
  TDateTime pausedUntil = 0;
  // IsGracePeriodActive fills pausedUntil, which is read only when the grace period is active.
  const bool paused = m_Links.m_Engine.IsGracePeriodActive(pausedUntil);
  if (paused) {
    request.SetParameter("w.halt.2",
                         resources.FormatString(
                             "w.halt.2", language,
                             m_Links.m_TimeSettings.ForLanguage(language).FormatTime(pausedUntil)));
  }
  request.SetContextParameter("panel.grace.period", paused);
  const bool avatar = m_Links.m_Settings.Get(&TSettingsValues::m_AvatarEnabled);
  request.SetContextParameter("panel.avatar", avatar);
  if (avatar) {
    request.SetParameter("avatar.image", m_Links.m_Avatar.ImageAddress());
  }
  context.GetResponse().m_ForwardDocumentUrl = "dashboard.html";
}

// The label is the "none" text when nobody is logged on, otherwise the one-user or many-user text
// followed by a colon.
void TDashboardActions::SetLoggedOnUsers(TPageContext& context) const {
  const std::vector<std::string> users = m_Links.m_LoggedOnUsers();
  THttpRequest& request = context.GetRequest();
  const int language = request.GetLanguageId();
  const TResourceManager& resources = m_Links.m_Resources;
  std::string label;
  std::string names;
  if (users.empty()) {
    label = resources.GetString("w.logged.user.none", language);
  } else {
    label = resources.GetString(users.size() == 1 ? "w.logged.user.one" : "w.logged.user.many",
                                language) +
            ":";
    // Names are joined with a comma and a space, so users a and b give "a, b"; with no users the
    // names parameter stays empty.
    for (const std::string& user : users) {
      names += (names.empty() ? "" : ", ") + user;
    }
  }
  request.SetParameter("nodrix.user.label", label);
  request.SetParameter("nodrix.user", names);
}

// Fills the labels that the page scripts use, with keys such as action_name_shutdown for each of
// the three actions, and the data they start from: switches, buttons, computers, wake schedule,
// activity and countdown.
void TDashboardActions::AddScriptData(int language, TJSONObject& labels, TJSONObject& data) const {
  const TResourceManager& resources = m_Links.m_Resources;
  labels.SetValueString("lbl_prev", resources.GetString("w.prev", language));
  labels.SetValueString("lbl_next", resources.GetString("w.next", language));
  for (const char* action : {"shutdown", "sleep", "reboot"}) {
    const std::string name = action;
    labels.SetValueString("action_progress_" + name,
                          resources.GetString("action.progress." + name, language));
    labels.SetValueString("action_prog_title_" + name,
                          resources.GetString("action.progress.title." + name, language));
    labels.SetValueString("action_name_" + name,
                          resources.GetString("action.name." + name, language));
  }
  labels.SetValueString("sw_paused", resources.GetString("sw.paused", language));

  data.SetValueString("computer_name", m_Links.m_Pages.ComputerName());
  data.SetValue("switches", SwitchList(language));
  data.SetValue("buttons", ButtonList(language));
  data.SetValue("computers", m_Links.m_Computers(language));
  data.SetValue("wake", m_Links.m_WakeSchedule.WakeData(language));
  m_Links.m_WakeSchedule.AddLabels(language, labels);
  m_Links.m_PowerActions.AddActivity(data);
  AddCountdown(language, data);
}

// The poll answer holds only activity, countdown and computers; the switch list is sent again only
// by DeleteSwitch.
void TDashboardActions::DashboardStatus(TPageContext& context) const {
  const int language = context.GetRequest().GetLanguageId();
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  m_Links.m_PowerActions.AddActivity(*answer);
  AddCountdown(language, *answer);
  answer->SetValue("computers", m_Links.m_Computers(language));
  context.SetJSONResponse(answer);
}

// When no countdown runs, the countdown member is left out entirely.
void TDashboardActions::AddCountdown(int language, TJSONObject& json) const {
  const std::optional<TSwitchCountdown> countdown = m_Links.m_Engine.CurrentCountdown();
  if (!countdown) {
    return;
  }
  const int64_t left = MillisecondsBetween(m_Links.m_Clock.Now(), countdown->m_Due);
  TJSONObjectPtr entry = TJSONObject::CreateObject();
  entry->SetValueNumber("id", countdown->m_SwitchId);
  entry->SetValueString("name", countdown->m_Name);
  entry->SetValueString("action", SwitchActionName(countdown->m_Action));
  entry->SetValueString("state", CountdownStateName(countdown->m_State));
  entry->SetValueString("due",
                        m_Links.m_TimeSettings.ForLanguage(language).FormatTime(countdown->m_Due));
  // The milliseconds left become seconds rounded to the nearest whole and never drop below 0: 1
  // 499 ms gives 1, 1 500 ms gives 2, and a due time already past gives 0.
  entry->SetValueNumber("remaining", std::max<int64_t>(0, std::llround(left / 1000.0)));
  // The holder text, naming the locks, is sent only while the countdown is waiting.
  if (countdown->m_State == TCountdownState::csWaiting) {
    entry->SetValueString("holder", LockHoldersText(countdown->m_Locks));
  }
  json.SetValue("countdown", std::move(entry));
}

// A copy of the engine's switches, in the engine's order: an edit does not
// move a switch.
TJSONObjectPtr TDashboardActions::SwitchList(int language) const {
  // The loop works on a list owned here, so it reads a stable set of switches even if the engine
  // changes meanwhile.
  std::unique_ptr<TProgrammedSwitchList> switches = m_Links.m_Engine.GetSwitches();
  // Due times are fetched apart from the list; a switch without an entry in the map gets no x or
  // xk member.
  const std::map<int64_t, TNextDue> nextDue = m_Links.m_Engine.NextDueTimes();
  const TDateTime now = m_Links.m_Clock.Now();
  const TSwitchTexts& texts = m_Links.m_Texts;
  TJSONObjectPtr list = TJSONObject::CreateArray();
  for (int i = 0; i < switches->GetCount(); ++i) {
    const TProgrammedSwitch& item = *switches->GetItem(i);
    TJSONObjectPtr entry = TJSONObject::CreateObject();
    entry->SetValueString("t", texts.TimeRestrictionAsText(language, item.GetPeriod()));
    entry->SetValueString("a", texts.ActionAsText(language, item.GetAction()));
    entry->SetValueString("n", item.GetName());
    entry->SetValueNumber("i", item.GetId());
    entry->SetValueString("c", texts.ConditionAsText(language, item.GetCondition(), true));
    entry->SetValueBoolean("p", item.IsPaused());
    // When it acts next: "x" its text (HTML, as "c"), "xk" its kind.
    if (const auto next = nextDue.find(item.GetId()); next != nextDue.end()) {
      entry->SetValueString(
          "x", texts.NextDueAsText(language, next->second, item.GetCondition(), now, true));
      entry->SetValueString("xk", NextDueKindName(next->second.m_Kind));
    }
    // Only TSwitchConditionTweet conditions add the account, together with exactly one of
    // tsn_valid or tsn_unknown set to true.
    if (const auto* tweet = dynamic_cast<const TSwitchConditionTweet*>(&item.GetCondition())) {
      entry->SetValueString("tsn", tweet->GetTweetAccount());
      entry->SetValueBoolean(tweet->TwitterAuthenticated() ? "tsn_valid" : "tsn_unknown", true);
    }
    list->AddArrayItem(std::move(entry));
  }
  return list;
}

// The default button first (an unknown setting counts as the first entry),
// then the others in the order of the actions, a separator between the
// immediate and the delayed ones.
TJSONObjectPtr TDashboardActions::ButtonList(int language) const {
  std::vector<const TManualAction*> entries;  // nullptr: the separator
  // A separator goes in front of each delayed action that directly follows an immediate one:
  // immediate A and B, then delayed C, give A, B, separator, C.
  for (const TManualAction& action : kManualActions) {
    if (action.m_Delayed && !entries.empty() && !entries.back()->m_Delayed) {
      entries.push_back(nullptr);
    }
    entries.push_back(&action);
  }
  // A setting that names no known action falls back to the first entry of kManualActions.
  const std::string chosen = m_Links.m_Settings.Get(&TSettingsValues::m_DefaultSwitchButton);
  const TManualAction* found = FindManualAction(chosen);
  const TManualAction* first = found != nullptr ? found : &kManualActions.front();
  // stable_partition moves only the chosen entry to the front and keeps the rest, separator
  // included, in their order: with A, B, separator, C and C chosen, the result is C, A, B,
  // separator.
  std::stable_partition(entries.begin(), entries.end(),
                        [&](const TManualAction* entry) { return entry == first; });

  TJSONObjectPtr list = TJSONObject::CreateArray();
  for (const TManualAction* entry : entries) {
    TJSONObjectPtr button = TJSONObject::CreateObject();
    // The separator has an empty id and empty text, and no resource is looked up for it.
    const std::string name = entry != nullptr ? entry->m_Name : "";
    button->SetValueString("id", name);
    button->SetValueString("text", name.empty() ? ""
                                                : m_Links.m_Resources.GetString(
                                                      "dashboard.buttonname." + name, language));
    button->SetValueBoolean("sep", entry == nullptr);
    // Only immediate actions ask the page for confirmation.
    button->SetValueBoolean("confirm", entry != nullptr && !entry->m_Delayed);
    list->AddArrayItem(std::move(button));
  }
  return list;
}

// A power button; see ManualPowerActions.h for what it leaves.
void TDashboardActions::SwitchAction(TPageContext& context) {
  // A switch value that names no known action is answered with 400.
  const THttpRequest& request = context.GetRequest();
  const TManualAction* action = FindManualAction(request.GetFormParameter("switch"));
  if (action == nullptr) {
    context.GetResponse().SetErrorResult(400, "Bad Request");
    return;
  }
  // Delayed buttons wait kDashboardDelayMinutes and immediate ones 0; force is on only for the
  // exact text "1".
  const TPowerRequestOutcome outcome =
      m_Links.m_PowerActions.Request(action->m_Base, action->m_Delayed ? kDashboardDelayMinutes : 0,
                                     request.GetFormParameter("force") == "1", "Dashboard");
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  // When something holds the action off, the answer names it and nothing else.
  if (!outcome.m_HeldOffBy.empty()) {
    answer->SetValueString("inhibited", outcome.m_HeldOffBy);
    context.SetJSONResponse(answer);
    return;
  }
  // Only an immediate action tells the page to go offline; the activity is added in both cases.
  if (!action->m_Delayed) {
    answer->SetValueBoolean("goOffline", true);
  }
  m_Links.m_PowerActions.AddActivity(*answer);
  context.SetJSONResponse(answer);
}

void TDashboardActions::CancelSwitchAction(TPageContext& context) {
  // Always answers ok, whether or not a delayed action was pending.
  m_Links.m_PowerActions.CancelDelayed();
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValueBoolean("ok", true);
  context.SetJSONResponse(answer);
}

void TDashboardActions::CancelSwitchCountdown(TPageContext& context) {
  THttpRequest& request = context.GetRequest();
  // The id must be a whole number once trimmed; anything else is answered with 400.
  const std::optional<int64_t> id = WholeNumber(Trim(request.GetFormParameter("id")));
  if (!id) {
    context.GetResponse().SetErrorResult(400, "Bad Request");
    return;
  }
  const THttpSessionPtr& session = request.GetSession();
  // The user recorded is the session's user when it is authenticated and has a name, otherwise
  // "web".
  const bool loggedIn =
      session != nullptr && session->GetAuthenticated() && !session->GetUser().empty();
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  // ok reports whether the engine cancelled the countdown for the given switch id.
  answer->SetValueBoolean("ok", CancelCountdown(loggedIn ? session->GetUser() : "web", id));
  context.SetJSONResponse(answer);
}

void TDashboardActions::CancelHalt(TPageContext& context) {
  // Only a real resume is written to the event log.
  if (m_Links.m_Engine.ResumePaused()) {
    TEventLog& eventLog = m_Links.m_EventLog;
    eventLog.Log(
        eventLog.New("log-event.halt.cancel", TLogCategory::lcApp, TLogSeverityLevel::slNormal));
  }
  // 202 is sent whether or not anything was paused.
  context.GetResponse().SetResult(202, "Accepted");
}

void TDashboardActions::DeleteSwitch(TPageContext& context) {
  THttpRequest& request = context.GetRequest();
  // Only the exact text "true" clears all switches.
  if (request.GetFormParameter("clear-all") == "true") {
    m_Links.m_Changes.RemoveAll();
  } else {
    std::vector<int64_t> ids;
    std::istringstream list(request.GetFormParameter("switches"));
    std::string text;
    // Entries that are not whole numbers once trimmed are skipped: " 3, x,5" gives 3 and 5, and an
    // empty parameter passes an empty vector to Remove.
    while (std::getline(list, text, ',')) {
      if (const std::optional<int64_t> id = WholeNumber(Trim(text))) {
        ids.push_back(*id);
      }
    }
    m_Links.m_Changes.Remove(ids);
  }
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  // The answer is the switch list as it stands after the change.
  answer->SetValue("switches", SwitchList(request.GetLanguageId()));
  context.SetJSONResponse(answer);
}

void TDashboardActions::CheckOnline(TPageContext& context) const {
  // Anything other than POST is redirected to login.do.
  if (!context.GetRequest().IsPOST()) {
    context.GetResponse().m_RedirectDocumentUrl = "login.do";
    return;
  }
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  // Answers online without looking at any other state, so the per-second polls stay cheap.
  answer->SetValueBoolean("online", true);
  context.SetJSONResponse(answer);
}

void TDashboardActions::Offline(TPageContext& context) const {
  if (!m_Links.m_Pages.Prepare(context)) {
    return;
  }
  struct TPanel {
    const char* m_Panel;
    const char* m_Reason;
    const char* m_Reason2;
    const char* m_Text;
    const char* m_Text2;
  };
  // What happens to the computer, and what happens in a dry run: nothing,
  // so the page says so and does not wait for the computer to come back.
  static const struct {
    const char* m_Action;
    TPanel m_System;
    TPanel m_DryRun;
  } kPanels[] = {
      {"shutdown",
       {"panel.done", "w.offline.shut", "w.offline.shut.2", "w.offline.nowait", "w.offline.txt"},
       {"panel.simulated", "w.offline.dryrun.shut", "w.offline.dryrun.shut.2",
        "w.offline.dryrun.running", "w.offline.dryrun.txt"}},
      {"reboot",
       {"panel.waiting", "w.offline.reboot", "w.offline.reboot.2", "w.offline.wait",
        "w.offline.wait.2"},
       {"panel.simulated", "w.offline.dryrun.reboot", "w.offline.dryrun.reboot.2",
        "w.offline.dryrun.running", "w.offline.dryrun.txt"}},
      {"sleep",
       {"panel.waiting", "w.offline.sleep", "w.offline.sleep.2", "w.offline.wait",
        "w.offline.wait.3"},
       {"panel.simulated", "w.offline.dryrun.sleep", "w.offline.dryrun.sleep.2",
        "w.offline.dryrun.running", "w.offline.dryrun.txt"}},
  };
  THttpRequest& request = context.GetRequest();
  const std::string action = request.GetFormParameter("act");
  const int language = request.GetLanguageId();
  const TResourceManager& resources = m_Links.m_Resources;
  // In dry-run power mode the dry-run panel of the action is used instead of the system panel.
  const bool dryRun = m_Links.m_Pages.PowerMode() == TPowerMode::pmDryRun;
  bool known = false;
  // The loop does not stop at a match, but act can match at most one entry because the action
  // names differ.
  for (const auto& entry : kPanels) {
    if (action != entry.m_Action) {
      continue;
    }
    const TPanel& panel = dryRun ? entry.m_DryRun : entry.m_System;
    known = true;
    request.SetContextParameter(panel.m_Panel, true);
    request.SetParameter("offline.reason", resources.GetString(panel.m_Reason, language));
    request.SetParameter(
        "offline.reason.2",
        resources.FormatString(panel.m_Reason2, language, m_Links.m_Pages.ComputerName()));
    request.SetParameter("offline.action", resources.GetString(panel.m_Text, language));
    request.SetParameter("offline.action.2", resources.GetString(panel.m_Text2, language));
  }
  // An unknown or empty act sets only panel.none and fills no reason texts.
  request.SetContextParameter("panel.none", !known);
  context.GetResponse().m_ForwardDocumentUrl = "offline.html";
}

void TDashboardActions::UserCancelledSwitch(const TJSONObject& payload) {
  // A payload that is not an object, or has no uid, records an empty user; no switch id is passed
  // to the engine.
  CancelCountdown(payload.IsObject() ? payload.GetValueString("uid", "") : "", std::nullopt);
}

void TDashboardActions::UserSnoozedSwitch(const TJSONObject& payload) {
  const std::string user = payload.IsObject() ? payload.GetValueString("uid", "") : "";
  std::string switchName;
  TDateTime until = 0;
  // On refusal, only an info line is logged and nothing goes to the event log.
  if (!m_Links.m_Engine.SnoozeCurrentActivatedSwitch(switchName, until)) {
    m_Links.m_Logger.info("Switch could not be snoozed: none counts down, or it was put off " +
                          std::to_string(TSwitchEngine::kMaxSnoozes) + " times.");
    return;
  }
  TEventLog& eventLog = m_Links.m_EventLog;
  TEventLogEntryPtr entry = eventLog.New("log-event.user.snooze.switch", TLogCategory::lcApp,
                                         TLogSeverityLevel::slNormal);
  // The parameters are added in the order switch name, user, snooze end.
  entry->AddParam(switchName).AddParam(user).AddParam(until);
  eventLog.Log(std::move(entry));
  m_Links.m_Logger.info("Switch snoozed by user request: " + switchName);
}

// Shared by the web cancel button, which passes an id, and UserCancelledSwitch, which passes none.
bool TDashboardActions::CancelCountdown(const std::string& user, std::optional<int64_t> switchId) {
  std::string switchName;
  // On refusal, returns false with only an info log; on success, the event log entry carries the
  // switch name and then the user.
  if (!m_Links.m_Engine.CancelCurrentActivatedSwitch(switchName, switchId)) {
    m_Links.m_Logger.info("Switch could not be cancelled, too late.");
    return false;
  }
  TEventLog& eventLog = m_Links.m_EventLog;
  TEventLogEntryPtr entry = eventLog.New("log-event.user.cancel.switch", TLogCategory::lcApp,
                                         TLogSeverityLevel::slNormal);
  entry->AddParam(switchName).AddParam(user);
  eventLog.Log(std::move(entry));
  m_Links.m_Logger.info("Switch cancelled by user request: " + switchName);
  return true;
}
