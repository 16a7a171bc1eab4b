/*
 * Joins the web application to power actions between peer computers. The constructor gives
 * TRemoteActions a callback into CarryOut, so what another computer asks for is decided here.
 * Register adds the page action "peerAction", which checks the switch locally, sends it through
 * m_Remote, and turns the answer into JSON for the page. CarryOut checks in order: the setting,
 * then "cancel", then a known manual action. It logs an event before acting.
 */
#include "webapp/PeerActions.h"

#include "foundation/eventlog/EventLog.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/json/JSON.h"
#include "foundation/logging/Logger.h"
#include "switch/SwitchSettings.h"
#include "webapp/ManualPowerActions.h"
#include "webapp/api/ApiValues.h"
#include "webserver/HttpRequest.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

namespace {

constexpr const char* kCancel = "cancel";

// The event names the computer that asked and what it asked for.
void LogEvent(TEventLog& eventLog, const char* id, const TRemoteActionRequest& request,
              TLogSeverityLevel severity = TLogSeverityLevel::slNormal) {
  TEventLogEntryPtr entry = eventLog.New(id, TLogCategory::lcApp, severity);
  entry->AddParam(request.m_FromName);
  entry->AddParam(request.m_Switch);
  eventLog.Log(std::move(entry));
}

}  // namespace

TPeerActions::TPeerActions(TPeerActionsLinks links)
    : m_Links(links),
      m_Remote(links.m_Sync, links.m_Logger,
               [this](const TRemoteActionRequest& request) { return CarryOut(request); }) {}

void TPeerActions::Register(TWebServer& server, TWebApplicationContext& application) {
  m_Remote.Register(server);
  server.RegisterActionEvent(
      application, "peerAction", {THttpMethod::hmPOST}, [this](TWebServer&, TPageContext& context) {
        THttpRequest& request = context.GetRequest();
        const std::string switchValue = request.GetFormParameter("switch");
        TRemoteActionAnswer answer;
        // Anything but "cancel" or a known manual action is answered here as "bad-request" and
        // never reaches the peer.
        if (switchValue == kCancel || FindManualAction(switchValue) != nullptr) {
          answer = m_Remote.Send(request.GetFormParameter("peer"), switchValue);
        } else {
          answer = {false, "bad-request", "", "Unknown action: " + switchValue};
        }
        TJSONObjectPtr json = TJSONObject::CreateObject();
        json->SetValueBoolean("ok", answer.m_Ok);
        json->SetValueString("result", answer.m_Result);
        json->SetValueString(
            "msg", m_Links.m_Resources.FormatString("peer.action." + answer.m_Result,
                                                    request.GetLanguageId(), answer.m_Message));
        // "due" is left out of the JSON when the answer has no time.
        if (!answer.m_Due.empty()) {
          json->SetValueString("due", answer.m_Due);
        }
        context.SetJSONResponse(json);
      });
}

TRemoteActionAnswer TPeerActions::CarryOut(const TRemoteActionRequest& request) {
  // Checked first, so even "cancel" is refused while remote actions are off.
  if (!m_Links.m_Settings.Get(&TSettingsValues::m_AllowRemoteActions)) {
    m_Links.m_Logger.info("Refused " + request.m_Switch + " asked for by " + request.m_FromName +
                          ": remote actions are not allowed");
    LogEvent(m_Links.m_EventLog, "log-event.remote.refused", request, TLogSeverityLevel::slWarning);
    return {false, "refused", "", "This computer does not allow power actions from the others."};
  }
  if (request.m_Switch == kCancel) {
    // The event is logged whether or not something was pending.
    LogEvent(m_Links.m_EventLog, "log-event.remote.action", request);
    if (m_Links.m_PowerActions.CancelDelayed()) {
      return {true, "cancelled", "", "The pending power action was cancelled."};
    }
    return {false, "nothing-to-cancel", "", "No power action was pending."};
  }
  const TManualAction* action = FindManualAction(request.m_Switch);
  if (action == nullptr) {
    // An unknown action leaves no event.
    return {false, "bad-request", "", "Unknown action: " + request.m_Switch};
  }
  LogEvent(m_Links.m_EventLog, "log-event.remote.action", request);
  const TPowerRequestOutcome outcome =
      m_Links.m_PowerActions.Request(action->m_Base, action->m_Delayed ? kDashboardDelayMinutes : 0,
                                     false, "Peer " + request.m_FromName);
  // A non-empty m_HeldOffBy names what holds the action off, and the answer is "inhibited" instead
  // of "started".
  if (!outcome.m_HeldOffBy.empty()) {
    return {false, "inhibited", "", outcome.m_HeldOffBy + " asks to hold this off."};
  }
  // A due of 0 gives an empty "due", which the page action then leaves out.
  return {true, "started", outcome.m_Due != 0 ? ApiDateTime(outcome.m_Due) : "",
          std::string("Started: ") + action->m_Name};
}
