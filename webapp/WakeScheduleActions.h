#pragma once

#include "foundation/json/JSON.h"
#include "switch/WakeSchedule.h"

class TEventLog;
class TLanguageTimeSettings;
class TPageContext;
class TResourceManager;
class TSwitchTexts;
class TWebApplicationContext;
class TWebServer;

// What the wake-up schedule works with; every member must outlive it.
struct TWakeScheduleLinks {
  TWakeUpSchedule& m_Schedule;
  TEventLog& m_EventLog;
  const TResourceManager& m_Resources;
  // Times in the notation of the request's language.
  const TLanguageTimeSettings& m_TimeSettings;
  const TSwitchTexts& m_Texts;  // days as the switch list writes them
};

// The dashboard's "Wake up" card and the one way the schedule changes (the
// card, the API): stored, the alarm set, "log-event.save.wake" logged.
//
// Threading: any request thread; the schedule guards itself.
class TWakeScheduleActions {
 public:
  explicit TWakeScheduleActions(TWakeScheduleLinks links);

  // Registers "addWakeUp" (POST: "days" = "1,2,3" with 1 = Monday, "hour"
  // = "07:00") and "deleteWakeUp" (POST: "index" of the entry). Both
  // answer {"ok": true, "wake": WakeData} or, for a refused entry, {"ok":
  // false, "fail": "wakedays" | "wakehour" | "wakeindex"}.
  void Register(TWebServer& server, TWebApplicationContext& application);

  // The card's data: {"entries": [{"days": "Mondays, ...", "time": "7:00
  // AM"}], "next": "Next wake-up: Mon 7:00 AM" or "No wake-up scheduled"}.
  TJSONObjectPtr WakeData(int language) const;
  // The card's labels for resources.js: "wake_remove" ({1} = days, {2} = time) and
  // "wake_fail_" + each "fail" of a refusal.
  void AddLabels(int language, TJSONObject& labels) const;

  const TWakeUpSchedule& Schedule() const { return m_Links.m_Schedule; }
  // Stores the entries, sets the alarm and logs the change.
  void Change(const TWakeEntries& entries);

 private:
  void AddWakeUp(TPageContext& context);
  void DeleteWakeUp(TPageContext& context);
  void Answer(TPageContext& context, const char* fail) const;

  TWakeScheduleLinks m_Links;
};
