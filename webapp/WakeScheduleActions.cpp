/*
 * Serves the dashboard's wake-up card. Each answer carries the card's data rebuilt from the
 * schedule, so the page can redraw from one reply. AddWakeUp and DeleteWakeUp copy the stored
 * entries, change the copy and pass it to Change, which saves it through TWakeUpSchedule and logs
 * one event. A refused request leaves the schedule and the log untouched. WakeData renders the
 * entries for the request's language, writing days the way the switch list does, and asks the
 * schedule for its next wake-up time.
 */
#include "webapp/WakeScheduleActions.h"

#include <sstream>
#include <utility>
#include <vector>

#include "foundation/eventlog/EventLog.h"
#include "foundation/i18n/DateTimeSettings.h"
#include "foundation/i18n/LanguageTimeSettings.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/runtime/DateTime.h"
#include "switch/SwitchTexts.h"
#include "webapp/FormValues.h"
#include "webserver/HttpRequest.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

namespace {

// "Mon" ... "Sun" of a date in the language.
std::string ShortDayName(const TResourceManager& resources, int language, TDateTime date) {
  std::vector<std::string> names;  // Sunday first, as DayOfWeek counts
  // "weekdays.short" is a single comma-separated resource, and the names are split without
  // trimming.
  std::istringstream list(resources.GetString("weekdays.short", language));
  for (std::string name; std::getline(list, name, ',');) {
    names.push_back(name);
  }
  // DayOfWeek gives 1 for Sunday, so Monday (2) maps to names[1]; a list shorter than seven names
  // yields empty text instead of reading past the end.
  const size_t index = static_cast<size_t>(DayOfWeek(date) - 1);
  return index < names.size() ? names[index] : std::string();
}

}  // namespace

TWakeScheduleActions::TWakeScheduleActions(TWakeScheduleLinks links) : m_Links(std::move(links)) {}

void TWakeScheduleActions::Register(TWebServer& server, TWebApplicationContext& application) {
  // Both actions accept only POST, and a GET is answered 405, as the tests show.
  server.RegisterActionEvent(application, "addWakeUp", {THttpMethod::hmPOST},
                             [this](TWebServer&, TPageContext& context) { AddWakeUp(context); });
  server.RegisterActionEvent(application, "deleteWakeUp", {THttpMethod::hmPOST},
                             [this](TWebServer&, TPageContext& context) { DeleteWakeUp(context); });
}

TJSONObjectPtr TWakeScheduleActions::WakeData(int language) const {
  const TResourceManager& resources = m_Links.m_Resources;
  const TDateTimeSettings& notation = m_Links.m_TimeSettings.ForLanguage(language);
  TJSONObjectPtr data = TJSONObject::CreateObject();
  TJSONObjectPtr entries = TJSONObject::CreateArray();
  for (const TWakeEntry& entry : m_Links.m_Schedule.Entries()) {
    // The days are wrapped in a weekday-type TSwitchPeriod only so that TimeRestrictionAsText
    // phrases them exactly as the switch list does.
    TSwitchPeriod period;
    period.SetPeriod(TSwitchPeriodType::spWeekdays);
    period.SetDaysOfWeek(entry.m_Days);
    TJSONObjectPtr item = TJSONObject::CreateObject();
    item->SetValueString("days", m_Links.m_Texts.TimeRestrictionAsText(language, period));
    // The hour becomes a date-time only so it can be formatted in the language's notation; 07:00
    // gives "07:00 AM" in the tests' English.
    item->SetValueString("time", notation.FormatTime(entry.m_Hour.AsDateTime()));
    entries->AddArrayItem(std::move(item));
  }
  data->SetValue("entries", std::move(entries));
  // Next() is empty once no entry remains, which gives the "w.wake.none" text. Otherwise the time
  // point is turned into local time, so the day name and hour follow the computer's time zone.
  if (const auto next = m_Links.m_Schedule.Next()) {
    const TDateTime local = DateTimeFromTimePoint(*next);
    data->SetValueString("next", resources.FormatString("w.wake.next", language,
                                                        ShortDayName(resources, language, local),
                                                        notation.FormatTime(local)));
  } else {
    data->SetValueString("next", resources.GetString("w.wake.none", language));
  }
  return data;
}

void TWakeScheduleActions::AddLabels(int language, TJSONObject& labels) const {
  // The card's script texts: the Remove button's name and the message of each refusal.
  static constexpr std::pair<const char*, const char*> kLabels[] = {
      {"wake_remove", "w.wake.remove.entry"},
      {"wake_fail_wakedays", "err.wake.days"},
      {"wake_fail_wakehour", "err.wake.hour"},
      {"wake_fail_wakeindex", "err.wake.index"},
  };
  for (const auto& [key, id] : kLabels) {
    labels.SetValueString(key, m_Links.m_Resources.GetString(id, language));
  }
}

void TWakeScheduleActions::Change(const TWakeEntries& entries) {
  m_Links.m_Schedule.Save(entries);
  TEventLog& eventLog = m_Links.m_EventLog;
  // The event has no parameters: it records that the schedule changed, not what changed.
  eventLog.Log(
      eventLog.New("log-event.save.wake", TLogCategory::lcApp, TLogSeverityLevel::slNormal));
}

void TWakeScheduleActions::AddWakeUp(TPageContext& context) {
  const THttpRequest& request = context.GetRequest();
  TDayOfWeekSet days;
  // Text that FromText cannot read is treated like an empty set, so "mon", "0", "8" and an absent
  // field all answer "wakedays".
  try {
    days = TDayOfWeekSet::FromText(request.GetFormParameter("days"));
  } catch (const std::exception&) {
    days = TDayOfWeekSet();
  }
  if (days.IsEmpty()) {
    Answer(context, "wakedays");
    return;
  }
  // The days are checked before the hour, so a request with both wrong reports only "wakedays".
  const std::optional<THour> hour = THour::ParseGeneric(request.GetFormParameter("hour"));
  if (!hour) {
    Answer(context, "wakehour");
    return;
  }
  TWakeEntries entries = m_Links.m_Schedule.Entries();
  // The new entry is appended at the end with no check against existing entries, so an identical
  // entry is stored twice.
  entries.push_back({days, *hour});
  Change(entries);
  Answer(context, nullptr);
}

void TWakeScheduleActions::DeleteWakeUp(TPageContext& context) {
  TWakeEntries entries = m_Links.m_Schedule.Entries();
  const std::optional<int64_t> index = WholeNumber(context.GetRequest().GetFormParameter("index"));
  // The index counts entries in the order Entries() returns them, the same order WakeData lists
  // them. On an empty schedule every index is refused.
  if (!index || *index < 0 || *index >= static_cast<int64_t>(entries.size())) {
    Answer(context, "wakeindex");
    return;
  }
  // Erasing shifts the later entries down, so the page must take its indexes from the list this
  // answer returns.
  entries.erase(entries.begin() + *index);
  Change(entries);
  Answer(context, nullptr);
}

// fail: what was refused, or none when the change was made.
void TWakeScheduleActions::Answer(TPageContext& context, const char* fail) const {
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValueBoolean("ok", fail == nullptr);
  if (fail != nullptr) {
    answer->SetValueString("fail", fail);
  }
  // The card's data is added to refusals as well, so the page can always redraw from the answer.
  answer->SetValue("wake", WakeData(context.GetRequest().GetLanguageId()));
  context.SetJSONResponse(answer);
}
