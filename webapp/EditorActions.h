#pragma once

#include <functional>
#include <string>

#include "foundation/json/JSON.h"

class IUserAccounts;
class TDateTimeSettings;
class TLanguageTimeSettings;
class TEventLog;
class THttpRequest;
class TPageContext;
class TPagePreparation;
class TProgrammedSwitch;
class TResourceManager;
class TSettings;
class TSwitchConditionTweet;
class TSwitchEngine;
class TTwitterLink;
class TWebApplicationContext;
class TWebServer;

// What the editor works with; every member must outlive it.
struct TEditorLinks {
  TSwitchEngine& m_Engine;
  // Whether sleep hibernates (the question before a switch acts at once
  // names it), and "allow.user.cancel.shutdown" (without the countdown the
  // page warns that a switch acts without warning).
  const TSettings& m_Settings;
  TEventLog& m_EventLog;
  const TResourceManager& m_Resources;
  // Dates and times in the notation of the request's language.
  const TLanguageTimeSettings& m_TimeSettings;
  const TPagePreparation& m_Pages;
  // True when the computer has a battery (the editor then offers the
  // battery condition).
  std::function<bool()> m_HasBattery;
  // The users of this computer: an idle condition may wait for one of them.
  IUserAccounts& m_UserAccounts;
  // Asks the Twitter service whether the tweet condition's account and
  // tokens are good. Empty while the service has no Twitter link: a tweet
  // switch is then accepted only with tokens it already holds.
  std::function<bool(const TSwitchConditionTweet& condition)> m_VerifyTwitter;
  // The linked Twitter account (tokens for new tweet switches; its name is
  // shown in the editor). None: no account.
  TTwitterLink* m_Twitter = nullptr;
  // Called after every change of the switch list.
  std::function<void()> m_SwitchesChanged = nullptr;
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
  // {"ok": true}, or {"ok": false, "fail": code} with nothing stored (see
  // TSwitchForm for the codes, plus "nameExists", "twitterAuth",
  // "switchGone" for an edited switch deleted meanwhile, and
  // "idleUserUnknown" with "msg" for an idle condition naming a user this
  // computer does not have). A switch that would
  // act as soon as it is stored (TSwitchEngine::WouldActNow) is stored only
  // with the form field "confirmFiresNow" = "true"; without it the answer is
  // {"ok": false, "fail": "firesNow", "msg": the question, "confirm": the
  // label of the button that saves all the same}.
  void SaveSwitch(TPageContext& context);

 private:
  void ShowEditor(TPageContext& context) const;
  // The editor's view of a stored switch: its time of day on the clock of
  // the notation, its dates as ISO dates (the value of a date input).
  static TJSONObjectPtr SwitchData(const TProgrammedSwitch& programmedSwitch,
                                   const TDateTimeSettings& notation);
  // Why a tweet condition cannot be stored, or "".
  std::string CheckTweet(TProgrammedSwitch& programmedSwitch) const;
  // False, with the refusal answered, when an idle condition names a user
  // this computer does not have; a known name takes the user database's
  // spelling, the one the user's helper reports.
  bool CheckIdleUser(TPageContext& context, TProgrammedSwitch& programmedSwitch) const;
  // The "firesNow" answer, in the request's language.
  void AskBeforeActing(TPageContext& context, const TProgrammedSwitch& programmedSwitch) const;

  TEditorLinks m_Links;
};
