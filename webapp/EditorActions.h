#pragma once

#include <functional>
#include <string>

#include "foundation/json/JSON.h"

class TDateTimeSettings;
class TLanguageTimeSettings;
class THttpRequest;
class TPageContext;
class TPagePreparation;
class TProgrammedSwitch;
class TResourceManager;
class TSettings;
class TSwitchChanges;
class TSwitchEngine;
class TTwitterLink;
class TWebApplicationContext;
class TWebServer;

// What the editor works with; every member must outlive it.
struct TEditorLinks {
  TSwitchEngine& m_Engine;
  // "allow.user.cancel.shutdown" (without the countdown the page warns that
  // a switch acts without warning).
  const TSettings& m_Settings;
  // Stores what the page posts, with the checks every save makes.
  TSwitchChanges& m_Changes;
  const TResourceManager& m_Resources;
  // Dates and times in the notation of the request's language.
  const TLanguageTimeSettings& m_TimeSettings;
  const TPagePreparation& m_Pages;
  // True when the computer has a battery (the editor then offers the
  // battery condition).
  std::function<bool()> m_HasBattery;
  // The linked Twitter account (its name is shown in the editor). None: no account.
  TTwitterLink* m_Twitter = nullptr;
};

// The switch editor: "new" and "edit" (the page, with the flag
// "panel.nocountdown" while switches act without a countdown), its data for
// resources.js, and "saveSwitch".
//
// Threading: the actions run on any request thread; the switches live in
// the engine, which guards them.
class TEditorActions {
 public:
  explicit TEditorActions(TEditorLinks links);

  // Registers "new", "edit" and "saveSwitch".
  void Register(TWebServer& server, TWebApplicationContext& application);

  // The labels and data of "resources.js?p=edit"; the form field "id" names
  // the switch being edited.
  void AddScriptData(const THttpRequest& request, TJSONObject& labels, TJSONObject& data) const;

  void NewSwitch(TPageContext& context) const;
  void EditSwitch(TPageContext& context) const;
  // {"ok": true}, or {"ok": false, "fail": code} with nothing stored: the
  // problems of the form (TSwitchForm), or TSwitchChanges' refusals with
  // their "msg" and, for "firesNow", "confirm" (the label of the button
  // that saves all the same, posting "confirmFiresNow" = "true").
  void SaveSwitch(TPageContext& context);

 private:
  void ShowEditor(TPageContext& context) const;
  // The editor's view of a stored switch: its time of day on the clock of
  // the notation, its dates as ISO dates (the value of a date input).
  static TJSONObjectPtr SwitchData(const TProgrammedSwitch& programmedSwitch,
                                   const TDateTimeSettings& notation);

  TEditorLinks m_Links;
};
