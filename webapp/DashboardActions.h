#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "foundation/json/JSON.h"

class TAvatar;
class TDateTimeSettings;
class TEventLog;
class TLogger;
class TManualPowerActions;
class TPageContext;
class TPagePreparation;
class TResourceManager;
class TSettings;
class TSwitchEngine;
class TSwitchTexts;
class TWebApplicationContext;
class TWebServer;

// What the dashboard works with; every member must outlive it.
struct TDashboardLinks {
  TSwitchEngine& m_Engine;
  TManualPowerActions& m_PowerActions;
  TEventLog& m_EventLog;
  const TResourceManager& m_Resources;
  const TDateTimeSettings& m_TimeSettings;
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
  // Tells the helpers of a manual action ("svc.manual.action").
  std::function<void(TJSONObjectPtr payload)> m_NotifyManualAction;
  // Called after switches were deleted; may be empty.
  std::function<void()> m_SwitchesChanged;
};

// The dashboard page, its data for resources.js, the power buttons and the
// offline page, and the user's Cancel of a firing switch.
//
// Threading: the actions run on any request thread, the cancel on an actor
// thread; the state they change lives in the engine and the manual actions,
// which guard themselves.
class TDashboardActions {
 public:
  explicit TDashboardActions(TDashboardLinks links);

  // Registers "dashboard", "switchAction", "cancelSwitchAction", "offline",
  // "checkOnline", "cancelHalt" and "deleteSwitch".
  void Register(TWebServer& server, TWebApplicationContext& application);

  // The labels and page data of "resources.js?p=dashboard".
  void AddScriptData(int language, TJSONObject& labels, TJSONObject& data) const;
  // A helper's user pressed Cancel in the countdown window.
  void UserCancelledSwitch(const TJSONObject& payload);

  void Dashboard(TPageContext& context) const;
  void SwitchAction(TPageContext& context);
  void CancelSwitchAction(TPageContext& context);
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

  TDashboardLinks m_Links;
};
