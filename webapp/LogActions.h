#pragma once

#include <functional>
#include <string>

#include "foundation/json/JSON.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/DateTime.h"

class TConfiguration;
class TEventLog;
class TEventLogEntry;
class TLanguageTimeSettings;
class TPageContext;
class TPagePreparation;
class TResourceManager;
class TWebApplicationContext;
class TWebServer;

// The event-log page: "log" (the page), "getLogPage" (one page of entries,
// newest first) and "clearLog", and the page's data for resources.js.
//
// Threading: the actions run on any request thread; the event log and the
// configuration guard themselves, and the list is read under the event
// log's modification lock.
class TLogActions {
 public:
  static constexpr const char* kLinesPerPageKey = "log.lines.per.page";
  static constexpr int64_t kDefaultLinesPerPage = 10;

  // writeDueEvents: writes the entries that wait for their time (the counts
  // of failed log-ins), so that the list is up to date; may be empty.
  TLogActions(TEventLog& eventLog, TConfiguration& config, std::string configPath,
              const TResourceManager& resources, const TLanguageTimeSettings& timeSettings,
              const TPagePreparation& pages, std::function<void()> writeDueEvents,
              const TClock& clock = TClock::System());

  // Registers "log", "getLogPage" and "clearLog".
  void Register(TWebServer& server, TWebApplicationContext& application);

  // The labels and data of "resources.js?p=log".
  void AddScriptData(int language, TJSONObject& labels, TJSONObject& data);

  // {"n": entries, "p": page, "nl": lines per page, "l": [{"ts", "co", "de"}]}.
  // linesParameter: the form's "nl"; a whole number is clamped to 5 ... 99
  // and remembered, anything else reads the remembered value.
  TJSONObjectPtr LogList(int language, int64_t page, const std::string& linesParameter);

  // The newest entries, at most limit, newest first, each handed to visit
  // under the event log's lock; the entries that wait for their time are
  // written first.
  void ForNewest(int limit, const std::function<void(const TEventLogEntry& entry)>& visit);
  // The entry's text in the language; an id the table lacks stands as it is.
  std::string EntryText(const TEventLogEntry& entry, int language) const;

  // "-" for 0; "(Today) 10:05 AM", "(Yesterday) ...", else date and time,
  // in the notation of the language.
  std::string TimeStampText(TDateTime value, int language) const;

 private:
  int64_t LinesPerPage(const std::string& linesParameter);
  // A date-time inside a text, in the language's notation: the time alone
  // when it is today.
  std::string ParamDateTimeText(TDateTime value, int language) const;

  TEventLog& m_EventLog;
  TConfiguration& m_Config;
  const std::string m_ConfigPath;
  const TResourceManager& m_Resources;
  const TLanguageTimeSettings& m_TimeSettings;
  const TPagePreparation& m_Pages;
  const std::function<void()> m_WriteDueEvents;
  const TClock& m_Clock;
};
