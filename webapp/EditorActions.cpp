/*
 * Serves the switch editor over the web server: the "new" and "edit" pages, the labels and data
 * the editor gets through resources.js, and the "saveSwitch" post. NewSwitch and EditSwitch
 * prepare the page, set panel flags on the request and forward to new.html through ShowEditor.
 * AddScriptData looks up the switch named by the form field "id" and turns it into the page's
 * field names with SwitchData, using the date and time notation of the request's language.
 * SaveSwitch reads the posted form with ReadSwitchForm and stops at the first problem it finds.
 * Otherwise it hands the switch to TSwitchChanges and turns the result into the JSON answer.
 */
#include "webapp/EditorActions.h"

#include <array>
#include <utility>

#include "foundation/i18n/DateTimeSettings.h"
#include "foundation/i18n/LanguageTimeSettings.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/TextCase.h"
#include "switch/ProgrammedSwitch.h"
#include "switch/SwitchConditions.h"
#include "switch/SwitchEngine.h"
#include "switch/SwitchSettings.h"
#include "webapp/FormValues.h"
#include "webapp/PagePreparation.h"
#include "webapp/SwitchChanges.h"
#include "webapp/SwitchForm.h"
#include "webapp/TwitterActions.h"
#include "webapp/TwitterLink.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

namespace {

// The editor's labels: name in the page, resource id.
constexpr std::pair<const char*, const char*> kLabels[] = {
    {"overview_main", "w.overview.main"},
    {"overview_date", "w.overview.date"},
    {"overview_date_always", "w.overview.date.always"},
    {"date_from_to", "w.from.to"},
    {"date_from", "w.overview.from.date"},
    {"date_to", "w.overview.to.date"},
    {"day_1", "w.mondays"},
    {"day_2", "w.tuesdays"},
    {"day_3", "w.wednesdays"},
    {"day_4", "w.thursdays"},
    {"day_5", "w.fridays"},
    {"day_6", "w.saturdays"},
    {"day_7", "w.sundays"},
    {"dayshort_1", "w.mon"},
    {"dayshort_2", "w.tues"},
    {"dayshort_3", "w.wed"},
    {"dayshort_4", "w.thurs"},
    {"dayshort_5", "w.fri"},
    {"dayshort_6", "w.sat"},
    {"dayshort_7", "w.sun"},
    {"all_week", "w.all.week"},
    {"all_work", "w.all.work"},
    {"all_weekend", "w.all.weekend"},
    {"all_day", "w.all.day"},
    {"between_time", "w.between.time"},
    {"before_time", "w.before.time"},
    {"after_time", "w.after.time"},
    {"precise_time", "w.precise.time"},
    {"overview_cond_none", "w.overview.cond.none"},
    {"overview_cond_yes", "w.overview.cond.yes"},
    {"cond_running", "w.cond.running"},
    {"cond_not_running", "w.cond.not.running"},
    {"cond_tweet", "w.cond.tweet"},
    {"cond_idle_any", "w.cond.idle.any"},
    {"cond_idle_user", "w.cond.idle.user"},
    {"cond_ping", "w.cond.ping"},
    {"cond_battery", "w.cond.battery"},
    {"cond_cpu", "w.cond.cpu"},
    {"cond_net", "w.cond.net"},
    {"err_time", "err.time"},
    {"err_timevoid", "err.timevoid"},
    {"err_datevoid", "err.datevoid"},
    {"err_periodvoid", "err.periodvoid"},
    {"err_periodstartvoid", "err.periodstartvoid"},
    {"err_periodendvoid", "err.periodendvoid"},
    {"err_periodwrong", "err.periodwrong"},
    {"err_weekvoid", "err.weekvoid"},
    {"err_namevoid", "err.namevoid"},
    {"err_switchwithnameexists", "err.namealredyused"},
    {"err_exevoid", "err.exevoid"},
    {"err_processisexe", "err.processisexe"},
    {"err_twittervoid", "err.twittervoid"},
    {"err_tweetvoid", "err.tweetvoid"},
    {"err_tweetauthenticationfailed", "err.twitterauthfail"},
    {"err_hostvoid", "err.hostvoid"},
    {"err_hostresvoid", "err.hostresvoid"},
    {"err_idlevoid", "err.idlevoid"},
    {"err_idleuservoid", "err.idleuservoid"},
    {"err_batteryvoid", "err.batteryvoid"},
    {"err_cpuvoid", "err.cpuvoid"},
    {"err_netvoid", "err.netvoid"},
    {"err_loadtimevoid", "err.loadtimevoid"},
    {"err_conditionunknown", "err.conditionunknown"},
    {"err_processiswhitelist", "err.processiswhitelist"},
};

// Index i is day i + 1 of a period's day set, Monday first. SwitchData depends on this order when
// it writes the day flags.
constexpr std::array<const char*, 7> kDayNames = {"monday", "tuesday",  "wednesday", "thursday",
                                                  "friday", "saturday", "sunday"};

// Every action other than shutdown and sleep, actionNone included, is written as "reboot".
const char* ActionName(TSwitchActionType action) {
  switch (action) {
    case TSwitchActionType::actionShutdown:
      return "shutdown";
    case TSwitchActionType::actionSleep:
      return "sleep";
    default:
      return "reboot";
  }
}

// These are the values of the form's "time" field. Any other period type is written as "always".
const char* PeriodName(TSwitchPeriodType type) {
  switch (type) {
    case TSwitchPeriodType::spSpecificDate:
      return "date";
    case TSwitchPeriodType::spWeekdays:
      return "weekdays";
    case TSwitchPeriodType::spDatePeriod:
      return "period";
    default:
      return "always";
  }
}

// condUnknown gets a name of its own so that the page can tell a switch whose condition it cannot
// show. Any type not listed falls to "none".
const char* ConditionName(TSwitchConditionType type) {
  switch (type) {
    case TSwitchConditionType::condTime:
      return "time";
    case TSwitchConditionType::condProcess:
      return "process";
    case TSwitchConditionType::condIdle:
      return "idle";
    case TSwitchConditionType::condPing:
      return "ping";
    case TSwitchConditionType::condTweet:
      return "tweet";
    case TSwitchConditionType::condBattery:
      return "battery";
    case TSwitchConditionType::condCpuLoad:
      return "cpu";
    case TSwitchConditionType::condNetLoad:
      return "network";
    case TSwitchConditionType::condUnknown:
      return "unknown";
    default:
      return "none";
  }
}

// The shape of every failed save, {"ok": false, "fail": code}. SaveSwitch may add "msg" and
// "confirm" to it.
TJSONObjectPtr Refusal(const std::string& code) {
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValueBoolean("ok", false);
  answer->SetValueString("fail", code);
  return answer;
}

// How the page writes dates in its overview ("date": "MM/DD/YYYY"), the
// first day of its week (Sunday with month-day-year) and its clock.
TJSONObjectPtr TimeSettingsData(const TDateTimeSettings& notation) {
  TJSONObjectPtr data = TJSONObject::CreateObject();
  // The format is upper-cased, so the page receives it in the form the tests check, such as
  // "MM/DD/YYYY".
  data->SetValueString("date", UpperCase(notation.GetDateFormat()));
  // Only the month-day-year type starts the week on Sunday. Every other date type gives "mon".
  data->SetValueString("firstweekday",
                       notation.GetDateFormatType() == dfMonthDayYear ? "sun" : "mon");
  data->SetValueBoolean("is24", notation.Is24HourClock());
  return data;
}

}  // namespace

TEditorActions::TEditorActions(TEditorLinks links) : m_Links(std::move(links)) {}

// Only "saveSwitch" is limited to POST. A GET of it, which another site's page can make a browser
// send, is refused with a client error and stores nothing.
void TEditorActions::Register(TWebServer& server, TWebApplicationContext& application) {
  server.RegisterActionEvent(application, "new",
                             [this](TWebServer&, TPageContext& context) { NewSwitch(context); });
  server.RegisterActionEvent(application, "edit",
                             [this](TWebServer&, TPageContext& context) { EditSwitch(context); });
  server.RegisterActionEvent(application, "saveSwitch", {THttpMethod::hmPOST},
                             [this](TWebServer&, TPageContext& context) { SaveSwitch(context); });
}

void TEditorActions::NewSwitch(TPageContext& context) const {
  // When Prepare returns false, nothing more is done and the editor is not forwarded to.
  if (!m_Links.m_Pages.Prepare(context)) {
    return;
  }
  context.GetRequest().SetContextParameter("panel.new", true);
  ShowEditor(context);
}

void TEditorActions::EditSwitch(TPageContext& context) const {
  if (!m_Links.m_Pages.Prepare(context)) {
    return;
  }
  THttpRequest& request = context.GetRequest();
  request.SetContextParameter("panel.edit", true);
  // A missing or non-numeric "id" reads as the default -1. No "switch.id" parameter is set for any
  // negative id, so "edit.do?id=-4" shows an empty edit value.
  const int64_t id = FormInt64(request, "id", -1);
  if (id >= 0) {
    request.SetParameter("switch.id", std::to_string(id));
  }
  ShowEditor(context);
}

void TEditorActions::ShowEditor(TPageContext& context) const {
  THttpRequest& request = context.GetRequest();
  // m_HasBattery may be empty. An unset function counts as no battery rather than being called.
  request.SetContextParameter("panel.battery", m_Links.m_HasBattery && m_Links.m_HasBattery());
  // The flag is set while users are not allowed to cancel a shutdown, that is, while switches act
  // without a countdown.
  request.SetContextParameter("panel.nocountdown",
                              !m_Links.m_Settings.Get(&TSettingsValues::m_AllowUserCancelShutdown));
  // All three actions end on the same document. The panel flags decide what it shows.
  context.GetResponse().m_ForwardDocumentUrl = "new.html";
}

void TEditorActions::AddScriptData(const THttpRequest& request, TJSONObject& labels,
                                   TJSONObject& data) const {
  const int language = request.GetLanguageId();
  const TDateTimeSettings& notation = m_Links.m_TimeSettings.ForLanguage(language);
  // Each label is looked up in the request's language under its resource id.
  for (const auto& [label, id] : kLabels) {
    labels.SetValueString(label, m_Links.m_Resources.GetString(id, language));
  }
  const int64_t id = FormInt64(request, "id", -1);
  // A negative, unknown or non-numeric id gives no "switchData" and a "switchId" of -1. The tests
  // use "", "&id=9999" and "&id=abc".
  TProgrammedSwitchPtr edited = id >= 0 ? m_Links.m_Engine.GetSwitchById(id) : nullptr;
  if (edited) {
    data.SetValue("switchData", SwitchData(*edited, notation));
  }
  data.SetValueNumber("switchId", edited ? id : -1);
  // The account linked on the settings page.
  data.SetValueString("verifiedtwitter",
                      m_Links.m_Twitter ? m_Links.m_Twitter->Account().m_ScreenName : "");
  if (m_Links.m_Twitter) {
    TTwitterActions::AddSetupNote(*m_Links.m_Twitter, m_Links.m_Resources, language, data);
  }
  data.SetValue("timesettings", TimeSettingsData(notation));
  // Only Spanish yields "es". Every other language, "fr" for instance, falls back to "en".
  data.SetValueString("language",
                      language == m_Links.m_Resources.GetLanguageId("es") ? "es" : "en");
}

// Only the fields of the stored condition's type are set. A condition type with no case here,
// condUnknown included, adds nothing beyond "condition".
TJSONObjectPtr TEditorActions::SwitchData(const TProgrammedSwitch& programmedSwitch,
                                          const TDateTimeSettings& notation) {
  TJSONObjectPtr data = TJSONObject::CreateObject();
  data->SetValueString("action", ActionName(programmedSwitch.GetAction()));
  data->SetValueString("name", programmedSwitch.GetName());
  data->SetValueBoolean("paused", programmedSwitch.IsPaused());
  // The page posts it back, so that editing a switch keeps its part in synchronisation.
  data->SetValueBoolean("sync", programmedSwitch.IsSynchronized());
  const TSwitchCondition& condition = programmedSwitch.GetCondition();
  data->SetValueString("condition", ConditionName(condition.GetType()));
  switch (condition.GetType()) {
    case TSwitchConditionType::condTime: {
      // The static_cast relies on GetType matching the condition's concrete class. Each case casts
      // to the class of its own type.
      const THour& hour = static_cast<const TSwitchConditionTime&>(condition).GetHour();
      // The time is written on the notation's clock: 19:05 becomes "07:05 PM" in the United States
      // notation and "19:05" in Spanish.
      data->SetValueString(
          "timeStart", notation.Is24HourClock() ? hour.As24Hours(false) : hour.As12Hours(false));
      break;
    }
    case TSwitchConditionType::condProcess: {
      const auto& process = static_cast<const TSwitchConditionProcess&>(condition);
      data->SetValueString("process", process.GetProcessId());
      data->SetValueBoolean("processRunning", process.GetRunning());
      break;
    }
    case TSwitchConditionType::condIdle: {
      const auto& idle = static_cast<const TSwitchConditionIdle&>(condition);
      data->SetValueNumber("idleTime", idle.GetIdleTimeMin());
      data->SetValueString("idleUser", idle.GetIdleUser());
      break;
    }
    case TSwitchConditionType::condPing: {
      const auto& ping = static_cast<const TSwitchConditionPing&>(condition);
      data->SetValueString("pingHost", ping.GetHost());
      data->SetValueNumber("pingTime", ping.GetPingTimeMin());
      break;
    }
    case TSwitchConditionType::condTweet: {
      const auto& tweet = static_cast<const TSwitchConditionTweet&>(condition);
      data->SetValueString("tweetAccount", tweet.GetTweetAccount());
      data->SetValueString("tweetText", tweet.GetTweetText());
      data->SetValueBoolean("twitterAuth", tweet.TwitterAuthenticated());
      break;
    }
    case TSwitchConditionType::condBattery:
      data->SetValueNumber(
          "batteryLevel", static_cast<const TSwitchConditionBattery&>(condition).GetBatteryLevel());
      break;
    case TSwitchConditionType::condCpuLoad:
    case TSwitchConditionType::condNetLoad: {
      const auto& load = static_cast<const TSwitchConditionLoad&>(condition);
      // One class carries both load conditions. The key tells the page which of its fields,
      // "cpuBelow" or "netBelowKBps", holds the threshold.
      data->SetValueNumber(
          load.GetType() == TSwitchConditionType::condCpuLoad ? "cpuBelow" : "netBelowKBps",
          load.GetBelow());
      data->SetValueNumber("loadTime", load.GetLoadTimeMin());
      break;
    }
    default:
      break;
  }
  const TSwitchPeriod& period = programmedSwitch.GetPeriod();
  data->SetValueString("time", PeriodName(period.GetType()));
  const bool dated = period.GetType() == TSwitchPeriodType::spSpecificDate ||
                     period.GetType() == TSwitchPeriodType::spDatePeriod;
  // A zero date is left out rather than formatted, so the page's input stays empty.
  if (dated && period.GetStartDate() != 0) {
    // ISO dates are the value a date input takes, whatever the request's language.
    data->SetValueString("dateStart", FormatISODate(period.GetStartDate()));
  }
  if (period.GetType() == TSwitchPeriodType::spDatePeriod && period.GetEndDate() != 0) {
    data->SetValueString("dateEnd", FormatISODate(period.GetEndDate()));
  }
  // Day flags are written only for a weekdays period. A date period stores no days, even when the
  // form posted some.
  if (period.GetType() == TSwitchPeriodType::spWeekdays) {
    for (size_t i = 0; i < kDayNames.size(); ++i) {
      data->SetValueBoolean(kDayNames[i], period.GetDaysOfWeek().Contains(static_cast<int>(i) + 1));
    }
  }
  return data;
}

// The answer is always JSON. A refusal stores nothing, and only a TSwitchChanges save that
// succeeds changes the engine.
void TEditorActions::SaveSwitch(TPageContext& context) {
  const THttpRequest& request = context.GetRequest();
  const int language = request.GetLanguageId();
  // ReadSwitchForm reads dates either as ISO dates or in the order the request's language writes
  // them, so "07/03/2027" is 7 March in Spanish.
  TSwitchForm form = ReadSwitchForm(request, m_Links.m_TimeSettings.ForLanguage(language));
  // The form cannot carry a newer version's condition: saving would lose it.
  const TProgrammedSwitchPtr stored = form.m_Switch->GetId() >= 0
                                          ? m_Links.m_Engine.GetSwitchById(form.m_Switch->GetId())
                                          : nullptr;
  // A negative form id means a new switch, so nothing is looked up. An edit of a condUnknown
  // switch is refused before it could replace that condition.
  if (stored && stored->GetCondition().GetType() == TSwitchConditionType::condUnknown) {
    form.m_Problem = "conditionunknown";
  }
  // Any problem, from the form or from the unknown-condition check, answers before Save is called,
  // so nothing is stored and nothing is logged.
  if (!form.m_Problem.empty()) {
    TJSONObjectPtr answer = Refusal(form.m_Problem);
    context.SetJSONResponse(answer);
    return;
  }
  const TSwitchSaveResult saved = m_Links.m_Changes.Save(
      std::move(form.m_Switch), request.GetFormParameter("confirmFiresNow") == "true", language);
  if (saved.Saved()) {
    TJSONObjectPtr answer = TJSONObject::CreateObject();
    answer->SetValueBoolean("ok", true);
    context.SetJSONResponse(answer);
    return;
  }
  TJSONObjectPtr answer = Refusal(saved.m_Refusal);
  // "msg" and "confirm" are added only when Save filled them. "confirm" is the label of the button
  // that saves all the same.
  if (!saved.m_Message.empty()) {
    answer->SetValueString("msg", saved.m_Message);
  }
  if (!saved.m_Confirm.empty()) {
    answer->SetValueString("confirm", saved.m_Confirm);
  }
  context.SetJSONResponse(answer);
}
