#pragma once

#include <functional>
#include <string>

#include "foundation/runtime/DateTime.h"
#include "switch/SwitchTypes.h"

class TDateTimeSettings;
class TLanguageTimeSettings;
class TResourceManager;
class TSwitchCondition;
class TSwitchPeriod;
struct TNextDue;

// The texts that describe a switch to its user: its action, condition and
// period in the language asked for (1 English, 2 Spanish). The dashboard,
// the editor and the notification e-mail show them.
//
// Threading: const and stateless; the resource manager and the time
// settings must outlive it and not change while it is used.
class TSwitchTexts {
 public:
  // Dates and times in one notation whatever the language (the e-mails: the
  // notation the computer's user chose).
  TSwitchTexts(const TResourceManager& resources, const TDateTimeSettings& timeSettings);
  // Dates and times in the notation of the language asked for (the pages).
  TSwitchTexts(const TResourceManager& resources, const TLanguageTimeSettings& timeSettings);

  // "Shut Down", "Reboot", "Sleep"; empty for no action.
  std::string ActionAsText(int language, TSwitchActionType action) const;
  // "At 22:30", "If backup.exe is running", ... With html the text is HTML:
  // every value the user typed (process, host, user, account, tweet text)
  // is escaped, and the tweet's account is wrapped in a span; without html
  // it is plain text.
  std::string ConditionAsText(int language, const TSwitchCondition& condition, bool html) const;
  // "Always", a date, "Mondays, Wednesdays and Fridays", "Every day",
  // "From <date> til <date>".
  std::string TimeRestrictionAsText(int language, const TSwitchPeriod& period) const;
  // The date in the notation of the language.
  std::string DateAsText(int language, TDateTime date) const;
  // When the switch of condition will next act (NextDue.h), seen at now:
  // "Next: today at 22:30", "When idle for 30 min", "Idle for 12 of 30 min",
  // "Expired", "Paused until 22:40; ..."; html as for ConditionAsText.
  std::string NextDueAsText(int language, const TNextDue& next, const TSwitchCondition& condition,
                            TDateTime now, bool html) const;

 private:
  // What a switch of condition waits for: "When idle for 30 min".
  std::string WaitAsText(int language, const TSwitchCondition& condition, int64_t minutesSoFar,
                         bool html) const;
  std::string TimeAsText(int language, TDateTime time) const;

  const TResourceManager& m_Resources;
  const std::function<const TDateTimeSettings&(int language)> m_Notation;
};
