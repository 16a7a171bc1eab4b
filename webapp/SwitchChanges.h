#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "switch/ProgrammedSwitch.h"

class IUserAccounts;
class TEventLog;
class TLanguageTimeSettings;
class TResourceManager;
class TSettings;
class TSwitchConditionTweet;
class TSwitchEngine;
class TTwitterLink;

// What the switch changes work with; every member must outlive them.
struct TSwitchChangesLinks {
  TSwitchEngine& m_Engine;
  // Whether sleep hibernates: the question before a switch acts at once names it.
  const TSettings& m_Settings;
  TEventLog& m_EventLog;
  const TResourceManager& m_Resources;
  // Dates and times in the notation of a language.
  const TLanguageTimeSettings& m_TimeSettings;
  // The users of this computer: an idle condition may wait for one of them.
  IUserAccounts& m_UserAccounts;
  // Asks the Twitter service whether a tweet condition's tokens are good.
  // Empty while the service has no Twitter link: a tweet switch is then
  // accepted only with tokens it already holds.
  std::function<bool(const TSwitchConditionTweet& condition)> m_VerifyTwitter;
  // The linked Twitter account (tokens for new tweet switches); none: no account.
  TTwitterLink* m_Twitter = nullptr;
  // Called after every change of the switch list: the peers and the
  // linked Twitter account follow it.
  std::function<void()> m_SwitchesChanged = nullptr;
};

// How a save ended.
struct TSwitchSaveResult {
  // Empty when the switch was stored; else why not: "nameExists" (names are
  // unique without case), "switchGone" (the switch edited was deleted
  // meanwhile), "twitterAuth" (Twitter refused the tweet condition's
  // tokens), "idleUserUnknown" (the idle condition names a user this
  // computer does not have) or "firesNow" (the switch would act as soon as
  // it is stored, and that was not confirmed).
  std::string m_Refusal;
  // "idleUserUnknown" and "firesNow": the text for the user, in the language
  // asked for ("There is no user ana on this computer.", "This condition
  // holds now: the computer will restart as soon as you save.").
  std::string m_Message;
  // "firesNow": the label of the button that saves all the same.
  std::string m_Confirm;
  int64_t m_Id = -1;  // of the stored switch

  bool Saved() const { return m_Refusal.empty(); }
};

// The one way the switch list changes from here (the editor, the dashboard,
// the API): the checks every save makes, the events, the end of the pause
// when the last switch goes, and the hand-over to the peers.
//
// Threading: any thread; the switches live in the engine, which guards them.
class TSwitchChanges {
 public:
  explicit TSwitchChanges(TSwitchChangesLinks links);

  // Stores a new switch (id -1) or replaces the one of its id, with the
  // event "log-event.save.switch". An idle condition's user is stored as
  // the user database spells it; a tweet condition keeps the tokens of the
  // switch it replaces, else takes those of the linked account. Nothing
  // refused is stored or logged. Texts are in the language given.
  TSwitchSaveResult Save(TProgrammedSwitchPtr programmedSwitch, bool confirmFiresNow, int language);
  // Removes the switches of these ids, unknown ones skipped, each with the
  // event "log-event.delete.switch"; the number removed.
  int Remove(const std::vector<int64_t>& ids);
  // Removes every switch, with the event "log-event.clear.switches".
  void RemoveAll();

 private:
  bool CheckIdleUser(TProgrammedSwitch& programmedSwitch, int language,
                     TSwitchSaveResult& result) const;
  bool CheckTweet(TProgrammedSwitch& programmedSwitch) const;
  void AskBeforeActing(const TProgrammedSwitch& programmedSwitch, int language,
                       TSwitchSaveResult& result) const;
  // After a removal: without switches there is nothing left to hold back.
  void Removed();

  TSwitchChangesLinks m_Links;
};
