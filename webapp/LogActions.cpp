/*
 * Serves the event log to the web pages. It registers the log page and two POST actions: one
 * returns a page of entries as JSON, the other clears the log. It also gives the first page to the
 * page's script data. LogList is the shared path. It settles the lines per page, storing a new
 * value a request asks for, and calls the optional callback. It then walks the log under a walk
 * guard from the newest entry down. Texts come from resource strings in the caller's language, and
 * time stamps are shown against today on the given clock.
 */
#include "webapp/LogActions.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "config/Configuration.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/i18n/LanguageTimeSettings.h"
#include "foundation/i18n/ResourceManager.h"
#include "webapp/FormValues.h"
#include "webapp/PagePreparation.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

namespace {

// Whatever is asked or stored, a page holds between 5 and 99 lines.
constexpr int64_t kMinLines = 5;
constexpr int64_t kMaxLines = 99;

// slNormal, and any value outside the enum, falls to "n".
const char* SeverityCode(TLogSeverityLevel severity) {
  switch (severity) {
    case TLogSeverityLevel::slWarning:
      return "w";
    case TLogSeverityLevel::slError:
      return "e";
    case TLogSeverityLevel::slNormal:
      break;
  }
  return "n";
}

}  // namespace

TLogActions::TLogActions(TEventLog& eventLog, TConfiguration& config, std::string configPath,
                         const TResourceManager& resources,
                         const TLanguageTimeSettings& timeSettings, const TPagePreparation& pages,
                         std::function<void()> writeDueEvents, const TClock& clock)
    : m_EventLog(eventLog),
      m_Config(config),
      m_ConfigPath(std::move(configPath)),
      m_Resources(resources),
      m_TimeSettings(timeSettings),
      m_Pages(pages),
      m_WriteDueEvents(std::move(writeDueEvents)),
      m_Clock(clock) {}

void TLogActions::Register(TWebServer& server, TWebApplicationContext& application) {
  server.RegisterActionEvent(application, "log", [this](TWebServer&, TPageContext& context) {
    // The page is forwarded to log.html only when Prepare returns true.
    if (m_Pages.Prepare(context)) {
      context.GetResponse().m_ForwardDocumentUrl = "log.html";
    }
  });
  server.RegisterActionEvent(
      application, "getLogPage", {THttpMethod::hmPOST}, [this](TWebServer&, TPageContext& context) {
        THttpRequest& request = context.GetRequest();
        // A missing, invalid or negative page becomes 0.
        const int64_t page = std::max<int64_t>(0, FormInt64(request, "page", 0));
        TJSONObjectPtr list =
            LogList(request.GetLanguageId(), page, request.GetFormParameter("nl"));
        context.SetJSONResponse(list);
      });
  server.RegisterActionEvent(application, "clearLog", {THttpMethod::hmPOST},
                             [this](TWebServer&, TPageContext& context) {
                               // After clearing, the answer holds the first page under "list",
                               // using the stored page length.
                               m_EventLog.ClearLog();
                               THttpRequest& request = context.GetRequest();
                               TJSONObjectPtr answer = TJSONObject::CreateObject();
                               answer->SetValue("list", LogList(request.GetLanguageId(), 0, ""));
                               context.SetJSONResponse(answer);
                             });
}

void TLogActions::AddScriptData(int language, TJSONObject& labels, TJSONObject& data) {
  labels.SetValueString("lbl_prev", m_Resources.GetString("w.prev", language));
  labels.SetValueString("lbl_next", m_Resources.GetString("w.next", language));
  data.SetValue("list", LogList(language, 0, ""));
}

int64_t TLogActions::LinesPerPage(const std::string& linesParameter) {
  // A numeric request is clamped, then stored and saved, so later lists use it. Example: "200"
  // becomes 99. Empty or non-numeric text falls to the stored value, clamped, or the default when
  // none is stored.
  if (const std::optional<int64_t> asked = WholeNumber(linesParameter)) {
    const int64_t lines = std::clamp(*asked, kMinLines, kMaxLines);
    m_Config.SetValueInt64(kLinesPerPageKey, lines);
    m_Config.SaveToFile(m_ConfigPath);
    return lines;
  }
  return std::clamp(m_Config.GetValueInt64(kLinesPerPageKey, kDefaultLinesPerPage), kMinLines,
                    kMaxLines);
}

// Position 0 is the newest entry: position k is index n - 1 - k.
TJSONObjectPtr TLogActions::LogList(int language, int64_t page, const std::string& linesParameter) {
  const int64_t lines = LinesPerPage(linesParameter);
  // The callback, when set, runs before the guard is taken and the count read.
  if (m_WriteDueEvents) {
    m_WriteDueEvents();
  }
  TJSONObjectPtr entries = TJSONObject::CreateArray();
  TEventLog::TWalkGuard guard(m_EventLog);
  const int64_t count = m_EventLog.Count();
  const int64_t first = page > count / lines ? count : page * lines;
  for (int64_t position = first; position < std::min(first + lines, count); ++position) {
    // Position 0 maps to index count - 1, the newest entry. With 23 entries, position 20 is index
    // 2.
    const TEventLogEntry& entry = m_EventLog.Items(static_cast<int>(count - 1 - position));
    TJSONObjectPtr item = TJSONObject::CreateObject();
    item->SetValueString("ts", TimeStampText(entry.Timestamp(), language));
    item->SetValueString("co", SeverityCode(entry.Severity()));
    item->SetValueString("de", EntryText(entry, language));
    entries->AddArrayItem(std::move(item));
  }
  TJSONObjectPtr list = TJSONObject::CreateObject();
  list->SetValueNumber("n", count);
  // The requested page is echoed as asked, even when it lies past the last one.
  list->SetValueNumber("p", page);
  list->SetValueNumber("nl", lines);
  list->SetValue("l", std::move(entries));
  return list;
}

void TLogActions::ForNewest(int limit,
                            const std::function<void(const TEventLogEntry& entry)>& visit) {
  if (m_WriteDueEvents) {
    m_WriteDueEvents();
  }
  TEventLog::TWalkGuard guard(m_EventLog);
  const int count = m_EventLog.Count();
  // At most limit entries are visited, newest first. A limit of zero or less visits none, and one
  // above count visits all.
  for (int index = count - 1; index >= std::max(0, count - limit); --index) {
    visit(m_EventLog.Items(index));
  }
}

std::string TLogActions::EntryText(const TEventLogEntry& entry, int language) const {
  try {
    return entry.FormatText(
        m_Resources.GetString(entry.MessageId(), language),
        [this, language](TDateTime value) { return ParamDateTimeText(value, language); });
  } catch (const EResNotFound&) {
    // A message id without a resource string is shown as the id itself, so one bad entry does not
    // break the list.
    return entry.MessageId();
  }
}

std::string TLogActions::ParamDateTimeText(TDateTime value, int language) const {
  const TDateTimeSettings& notation = m_TimeSettings.ForLanguage(language);
  const std::string time = notation.FormatTime(value);
  // The whole-number part, taken by floor, counts as the day. A parameter time on today's day
  // shows only the time.
  if (std::floor(value) == std::floor(m_Clock.Now())) {
    return time;
  }
  return notation.FormatDate(value) + " " + time;
}

std::string TLogActions::TimeStampText(TDateTime value, int language) const {
  // A zero time stamp is shown as "-".
  if (value == 0) {
    return "-";
  }
  const TDateTimeSettings& notation = m_TimeSettings.ForLanguage(language);
  const std::string time = notation.FormatTime(value);
  const double day = std::floor(value);
  const double today = std::floor(m_Clock.Now());
  if (day == today) {
    return '(' + m_Resources.GetString("date.today", language) + ") " + time;
  }
  // Yesterday is the day one below today. Older days get the full date.
  if (day == today - 1) {
    return '(' + m_Resources.GetString("date.yesterday", language) + ") " + time;
  }
  return notation.FormatDate(value) + " " + time;
}
