#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json/JSON.h"
#include "foundation/runtime/Clock.h"

class TAvatar;
class TEventLog;
class TLanguageTimeSettings;
class TLogger;
class TManualPowerActions;
class TPageContext;
class TPagePreparation;
class TResourceManager;
class TSettings;
class TSwitchChanges;
class TSwitchEngine;
class TSwitchTexts;
class TWakeScheduleActions;
class TWebApplicationContext;
class TWebServer;

// What the dashboard works with; every member must outlive it.
struct TDashboardLinks {
  TSwitchEngine& m_Engine;
  TManualPowerActions& m_PowerActions;
  TEventLog& m_EventLog;
  const TResourceManager& m_Resources;
  // Dates and times in the notation of the request's language.
  const TLanguageTimeSettings& m_TimeSettings;
  const TSwitchTexts& m_Texts;
  const TSettings& m_Settings;
  const TPagePreparation& m_Pages;
  TAvatar& m_Avatar;
  TLogger& m_Logger;
  std::string m_OSName;
  // Ids of the users logged on to this computer.
  std::function<std::vector<std::string>()> m_LoggedOnUsers;
  // Time since the computer started.
  std::function<std::chrono::milliseconds()> m_Uptime;
  // Deletes switches with their events.
  TSwitchChanges& m_Changes;
  // The other computers of the peer network, as "computers" lists them.
  std::function<TJSONObjectPtr(int language)> m_Computers;
  // The "Wake up" card.
  const TWakeScheduleActions& m_WakeSchedule;
  const TClock& m_Clock = TClock::System();
};

// The dashboard page, its data for resources.js (and again, for the page to
// follow, from "dashboardStatus"), the power buttons and the offline page,
// and the users' Cancel of a switch counting down, from a helper or the
// dashboard.
//
// Threading: the actions run on any request thread, the cancel on an actor
// thread; the state they change lives in the engine and the manual actions,
// which guard themselves.
class TDashboardActions {
 public:
  explicit TDashboardActions(TDashboardLinks links);

  // Registers "dashboard", "dashboardStatus", "switchAction",
  // "cancelSwitchAction", "cancelSwitchCountdown", "offline", "checkOnline",
  // "cancelHalt" and "deleteSwitch".
  void Register(TWebServer& server, TWebApplicationContext& application);

  // The labels and page data of "resources.js?p=dashboard".
  void AddScriptData(int language, TJSONObject& labels, TJSONObject& data) const;
  // A helper's user pressed Cancel in the countdown window.
  void UserCancelledSwitch(const TJSONObject& payload);
  // A helper's user pressed Snooze: the event names the user and the time
  // the switch counts down again.
  void UserSnoozedSwitch(const TJSONObject& payload);

  void Dashboard(TPageContext& context) const;
  // What the page follows while it is open: the switch activity members,
  // "countdown" (see AddCountdown) and "computers".
  void DashboardStatus(TPageContext& context) const;
  // A power button ("switch" = its name). An immediate one that a
  // program's block lock holds off (a backup, an update) is not carried out
  // unless the form says "force" = "1": the answer is then {"inhibited":
  // "who (why), ..."}, for the page to ask the user.
  void SwitchAction(TPageContext& context);
  void CancelSwitchAction(TPageContext& context);
  // The dashboard's Cancel of the switch counting down, form field "id" =
  // the switch shown: {"ok": true} when it was still counting, else
  // {"ok": false}; the event names the logged-in user, or "web".
  void CancelSwitchCountdown(TPageContext& context);
  void CancelHalt(TPageContext& context);
  // "switches" = ids separated by ",", or "clear-all" = "true"; answers
  // {"switches": the list as the dashboard shows it}.
  void DeleteSwitch(TPageContext& context);
  void CheckOnline(TPageContext& context) const;
  void Offline(TPageContext& context) const;

 private:
  TJSONObjectPtr SwitchList(int language) const;
  TJSONObjectPtr ButtonList(int language) const;
  void SetLoggedOnUsers(TPageContext& context) const;
  // "countdown" while a switch counts down or waits to: {"id", "name",
  // "action" ("shutdown", "reboot", "sleep" or "none"), "state" ("counting",
  // "snoozed" or "waiting"), "due" (the time it acts, counts down again or
  // looks at the locks again, as the language writes it), "remaining" (whole
  // seconds to due), and while waiting "holder" (who holds the locks, why)}.
  void AddCountdown(int language, TJSONObject& json) const;
  // The one way a Cancel goes, with its event and log line; switchId: only
  // that switch's countdown. True when it was still counting.
  bool CancelCountdown(const std::string& user, std::optional<int64_t> switchId);

  TDashboardLinks m_Links;
};
