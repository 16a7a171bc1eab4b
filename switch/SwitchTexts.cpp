/*
 * Turns a switch's action, condition, time restriction and next-due state into localized text by
 * choosing a resource key and filling it through TResourceManager. Every date and time goes
 * through m_Notation. Depending on the constructor, m_Notation returns either one fixed
 * TDateTimeSettings or the settings for the language asked for, so the same methods serve both
 * notations. NextDueAsText builds its text from WaitAsText, DateAsText and TimeAsText.
 * ConditionAsText and WaitAsText pass every user-typed value through UserValue, so the html flag
 * decides escaping in one place. No state changes after construction, and both referenced objects
 * are read again on each call.
 */
#include "switch/SwitchTexts.h"

#include <vector>

#include "foundation/i18n/DateTimeSettings.h"
#include "foundation/i18n/HtmlText.h"
#include "foundation/i18n/LanguageTimeSettings.h"
#include "foundation/i18n/ResourceManager.h"
#include "switch/NextDue.h"
#include "switch/SwitchConditions.h"
#include "switch/SwitchPeriod.h"

namespace {

// The number of milliseconds in a day, 24·60·60·1000 = 86,400,000. NextDueAsText adds it to now to
// find tomorrow's date.
constexpr int64_t kDayMilliseconds = 24 * 60 * 60 * 1000;

// Pages show what the user typed as text: a process or account named like
// markup must not become markup.
std::string UserValue(const std::string& value, bool html) {
  // Only user values pass through here. Resource text is never escaped, so the markup that some
  // resources carry, such as the tweet's span, survives.
  return html ? HtmlEncodeText(value) : value;
}

// The plural day names Monday to Sunday: "Mondays, Wednesdays and Fridays".
std::string DaysAsText(const TResourceManager& resources, int language, TDayOfWeekSet days) {
  // The full set gets a single phrase instead of seven joined names.
  if (days == TDayOfWeekSet::AllDays()) {
    return resources.GetString("w.every.day", language);
  }
  std::vector<std::string> names;
  // Walking from 1 to 7 always lists the days Monday first, whatever order they were added in. An
  // empty set yields an empty string.
  for (int day = 1; day <= 7; ++day) {
    if (days.Contains(day)) {
      names.push_back(resources.GetString(DayOfWeekResourceKey(day), language));
    }
  }
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // Every name after the first gets a separator: the last gets the "w.and" resource and the
    // others get a comma. For Monday, Wednesday and Friday, i=1 adds ", " and i=2 adds "w.and".
    if (i > 0) {
      text += i + 1 == names.size() ? resources.GetString("w.and", language) : ", ";
    }
    text += names[i];
  }
  return text;
}

}  // namespace

// The lambda ignores the language and returns the one settings object by reference, so later
// changes to that object show up in later texts.
TSwitchTexts::TSwitchTexts(const TResourceManager& resources, const TDateTimeSettings& timeSettings)
    : m_Resources(resources),
      m_Notation([&timeSettings](int) -> const TDateTimeSettings& { return timeSettings; }) {}

// Each call asks the per-language settings for the notation of the language passed in.
TSwitchTexts::TSwitchTexts(const TResourceManager& resources,
                           const TLanguageTimeSettings& timeSettings)
    : m_Resources(resources), m_Notation([&timeSettings](int language) -> const TDateTimeSettings& {
        return timeSettings.ForLanguage(language);
      }) {}

std::string TSwitchTexts::ActionAsText(int language, TSwitchActionType action) const {
  switch (action) {
    case TSwitchActionType::actionShutdown:
      return m_Resources.GetString("w.shut.down", language);
    case TSwitchActionType::actionReboot:
      return m_Resources.GetString("w.reboot", language);
    case TSwitchActionType::actionSleep:
      return m_Resources.GetString("w.sleep", language);
    // actionNone leaves the switch and returns the empty string, so a switch without an action
    // shows no action text.
    case TSwitchActionType::actionNone:
      break;
  }
  return "";
}

std::string TSwitchTexts::ConditionAsText(int language, const TSwitchCondition& condition,
                                          bool html) const {
  // The lambda captures only the flag, so every case escapes user values the same way, and only
  // when html is set.
  const auto userValue = [html](const std::string& value) { return UserValue(value, html); };
  switch (condition.GetType()) {
    case TSwitchConditionType::condNone:
      return m_Resources.GetString("w.none", language);
    case TSwitchConditionType::condTime: {
      // The cast relies on GetType matching the concrete class. The clock comes from the
      // language's notation, so the same hour reads 22:30 or 10:30 PM.
      const THour& hour = static_cast<const TSwitchConditionTime&>(condition).GetHour();
      return m_Resources.FormatString(
          "res.time", language,
          m_Notation(language).Is24HourClock() ? hour.As24Hours(false) : hour.As12Hours(false));
    }
    case TSwitchConditionType::condProcess: {
      const auto& process = static_cast<const TSwitchConditionProcess&>(condition);
      return m_Resources.FormatString(process.GetRunning() ? "res.running" : "res.notrunning",
                                      language, userValue(process.GetProcessId()));
    }
    case TSwitchConditionType::condIdle: {
      const auto& idle = static_cast<const TSwitchConditionIdle&>(condition);
      // An empty user means every logged-on user, and that case uses a key with one fewer
      // argument.
      if (idle.GetIdleUser().empty()) {
        return m_Resources.FormatString("res.idle", language, idle.GetIdleTimeMin());
      }
      return m_Resources.FormatString("res.idle.user", language, userValue(idle.GetIdleUser()),
                                      idle.GetIdleTimeMin());
    }
    case TSwitchConditionType::condPing: {
      const auto& ping = static_cast<const TSwitchConditionPing&>(condition);
      return m_Resources.FormatString("res.ping", language, userValue(ping.GetHost()),
                                      ping.GetPingTimeMin());
    }
    case TSwitchConditionType::condTweet: {
      const auto& tweet = static_cast<const TSwitchConditionTweet&>(condition);
      // The html key adds the span around the account. The account is escaped before insertion, so
      // a typed closing tag stays text inside the span.
      return m_Resources.FormatString(html ? "res.tweet.html" : "res.tweet", language,
                                      userValue(tweet.GetTweetAccount()),
                                      userValue(tweet.GetTweetText()));
    }
    case TSwitchConditionType::condBattery:
      return m_Resources.FormatString(
          "res.battery", language,
          static_cast<const TSwitchConditionBattery&>(condition).GetBatteryLevel());
    case TSwitchConditionType::condCpuLoad:
    // CPU and network load share one class and one argument order, below then minutes; only the
    // resource key depends on the type.
    case TSwitchConditionType::condNetLoad: {
      const auto& load = static_cast<const TSwitchConditionLoad&>(condition);
      return m_Resources.FormatString(
          load.GetType() == TSwitchConditionType::condCpuLoad ? "res.cpu" : "res.net", language,
          load.GetBelow(), load.GetLoadTimeMin());
    }
    case TSwitchConditionType::condUnknown:
      return m_Resources.GetString("w.cond.unknown", language);
  }
  // Reached only for a type value that none of the cases lists.
  return "";
}

std::string TSwitchTexts::TimeRestrictionAsText(int language, const TSwitchPeriod& period) const {
  switch (period.GetType()) {
    case TSwitchPeriodType::spAlways:
      break;
    case TSwitchPeriodType::spSpecificDate:
      // A start date of 0 counts as not set and gives an empty text, not "Always".
      return period.GetStartDate() == 0 ? "" : DateAsText(language, period.GetStartDate());
    case TSwitchPeriodType::spWeekdays:
      return DaysAsText(m_Resources, language, period.GetDaysOfWeek());
    case TSwitchPeriodType::spDatePeriod:
      // A period needs both ends set. If either end is 0, the case falls through to "Always".
      if (period.GetStartDate() != 0 && period.GetEndDate() != 0) {
        return m_Resources.FormatString("w.date.period", language,
                                        DateAsText(language, period.GetStartDate()),
                                        DateAsText(language, period.GetEndDate()));
      }
      break;
  }
  return m_Resources.GetString("w.always", language);
}

std::string TSwitchTexts::DateAsText(int language, TDateTime date) const {
  return m_Notation(language).FormatDate(date);
}

std::string TSwitchTexts::TimeAsText(int language, TDateTime time) const {
  return m_Notation(language).FormatTime(time);
}

std::string TSwitchTexts::NextDueAsText(int language, const TNextDue& next,
                                        const TSwitchCondition& condition, TDateTime now,
                                        bool html) const {
  std::string text;
  // ndExpired and ndPaused return at once, so the paused-until prefix further down applies only to
  // ndAt and ndWhen texts.
  switch (next.m_Kind) {
    case TNextDueKind::ndExpired:
      return m_Resources.GetString("w.next.expired", language);
    case TNextDueKind::ndPaused:
      return m_Resources.GetString("w.next.paused", language);
    case TNextDueKind::ndAt: {
      // Compares calendar dates, not times. A due time of 06:05 while now is 10:00 the day before
      // counts as tomorrow, because now plus one day falls on the due date.
      const TDateTime day = DateOf(next.m_At);
      const std::string time = TimeAsText(language, next.m_At);
      if (day == DateOf(now)) {
        text = m_Resources.FormatString("w.next.today", language, time);
      } else if (day == DateOf(IncMilliseconds(now, kDayMilliseconds))) {
        text = m_Resources.FormatString("w.next.tomorrow", language, time);
      } else {
        // Beyond tomorrow, the full date is shown, formatted through DateAsText.
        text = m_Resources.FormatString("w.next.at", language, DateAsText(language, day), time);
      }
      break;
    }
    case TNextDueKind::ndWhen:
      text = WaitAsText(language, condition, next.m_MinutesSoFar, html);
      // For ndWhen, m_At holds the day that waiting starts from. A value of 0 means waiting is
      // already under way, so no date prefix is added.
      if (next.m_At != 0) {
        text = m_Resources.FormatString("w.next.from", language, DateAsText(language, next.m_At),
                                        text);
      }
      break;
  }
  // The pause end wraps whatever text was built and shows only its time of day, e.g. "Paused until
  // 10:08; Next: tomorrow at 06:05".
  if (next.m_PausedUntil != 0) {
    text = m_Resources.FormatString("w.next.paused.until", language,
                                    TimeAsText(language, next.m_PausedUntil), text);
  }
  return text;
}

std::string TSwitchTexts::WaitAsText(int language, const TSwitchCondition& condition,
                                     int64_t minutesSoFar, bool html) const {
  const auto userValue = [html](const std::string& value) { return UserValue(value, html); };
  switch (condition.GetType()) {
    // Conditions with nothing to wait for fall through to the "w.next.when.none" text at the end.
    case TSwitchConditionType::condNone:
    case TSwitchConditionType::condTime:
      break;
    case TSwitchConditionType::condProcess: {
      const auto& process = static_cast<const TSwitchConditionProcess&>(condition);
      return m_Resources.FormatString(
          process.GetRunning() ? "w.next.when.running" : "w.next.when.notrunning", language,
          userValue(process.GetProcessId()));
    }
    case TSwitchConditionType::condIdle: {
      const auto& idle = static_cast<const TSwitchConditionIdle&>(condition);
      // A minutesSoFar of 0 or more is measured progress and reads "n of m min". A negative value,
      // which the tests pass as -1, selects the plain waiting text.
      if (minutesSoFar >= 0) {
        return m_Resources.FormatString("w.next.idle.sofar", language, minutesSoFar,
                                        idle.GetIdleTimeMin());
      }
      if (idle.GetIdleUser().empty()) {
        return m_Resources.FormatString("w.next.when.idle", language, idle.GetIdleTimeMin());
      }
      return m_Resources.FormatString("w.next.when.idle.user", language,
                                      userValue(idle.GetIdleUser()), idle.GetIdleTimeMin());
    }
    case TSwitchConditionType::condPing: {
      const auto& ping = static_cast<const TSwitchConditionPing&>(condition);
      if (minutesSoFar >= 0) {
        return m_Resources.FormatString("w.next.ping.sofar", language, userValue(ping.GetHost()),
                                        minutesSoFar, ping.GetPingTimeMin());
      }
      return m_Resources.FormatString("w.next.when.ping", language, userValue(ping.GetHost()),
                                      ping.GetPingTimeMin());
    }
    // Process, tweet and battery have no progress form, so minutesSoFar is ignored for them.
    case TSwitchConditionType::condTweet:
      return m_Resources.FormatString(
          "w.next.when.tweet", language,
          userValue(static_cast<const TSwitchConditionTweet&>(condition).GetTweetAccount()));
    case TSwitchConditionType::condBattery:
      return m_Resources.FormatString(
          "w.next.when.battery", language,
          static_cast<const TSwitchConditionBattery&>(condition).GetBatteryLevel());
    case TSwitchConditionType::condCpuLoad:
    case TSwitchConditionType::condNetLoad: {
      const auto& load = static_cast<const TSwitchConditionLoad&>(condition);
      const bool cpu = load.GetType() == TSwitchConditionType::condCpuLoad;
      // As with idle and ping, a value of 0 still counts as progress: it reads "0 of 15 min", not
      // the waiting text.
      if (minutesSoFar >= 0) {
        return m_Resources.FormatString(cpu ? "w.next.cpu.sofar" : "w.next.net.sofar", language,
                                        load.GetBelow(), minutesSoFar, load.GetLoadTimeMin());
      }
      return m_Resources.FormatString(cpu ? "w.next.when.cpu" : "w.next.when.net", language,
                                      load.GetBelow(), load.GetLoadTimeMin());
    }
    case TSwitchConditionType::condUnknown:
      return m_Resources.GetString("w.cond.unknown", language);
  }
  return m_Resources.GetString("w.next.when.none", language);
}
