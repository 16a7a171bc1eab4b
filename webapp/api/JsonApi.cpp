/*
 * Serves the JSON API below kApiBase. Register sends every method on those paths to Handle. Handle
 * authenticates the bearer token under a per-address throttle, splits the path into segments, and
 * matches them against kApiRoutes in order; it then calls the handler at the same index in
 * kHandlers. Handlers read the request through TApiCall and return a JSON answer, or null for an
 * empty body; they set any status other than 200 on the call and report refusals by throwing
 * TApiError. Handle turns a TApiError into a JSON error answer, and any other exception into a
 * logged 500. The actual work is done by the objects in m_Links.
 */
#include "webapp/api/JsonApi.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/eventlog/EventLogEntry.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/TextCase.h"
#include "platform/PlatformPower.h"
#include "switch/NextDue.h"
#include "switch/ProgrammedSwitchList.h"
#include "switch/SwitchEngine.h"
#include "switch/SwitchSettings.h"
#include "switch/SwitchTexts.h"
#include "webapp/ComputerState.h"
#include "webapp/FormValues.h"
#include "webapp/LogActions.h"
#include "webapp/LoginThrottle.h"
#include "webapp/ManualPowerActions.h"
#include "webapp/SwitchChanges.h"
#include "webapp/WakeScheduleActions.h"
#include "webapp/api/ApiError.h"
#include "webapp/api/ApiRoutes.h"
#include "webapp/api/ApiSwitchJson.h"
#include "webapp/api/ApiTokens.h"
#include "webapp/api/ApiValues.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

// One request on its way through the API.
struct TApiCall {
  TApiCall(THttpRequest& request, THttpResponse& response)
      : m_Request(request), m_Response(response) {}

  THttpRequest& m_Request;
  THttpResponse& m_Response;
  // Set by Handle before any handler runs. It appears in log lines and in the origin given to
  // power and wake requests.
  std::string m_Caller;     // the token's name
  // PathMatches writes this as it scans, even for a route that then fails to match, so it is
  // meaningful only for the route that matched.
  std::string m_PathValue;  // the "{id}" or "{name}" of the route
  // Handlers change it to 201, 202 or 204; Answer sends it.
  int m_Status = 200;

  // The body as a JSON object; TApiError 413, 415 or 400 otherwise.
  TJSONObjectPtr Body() const;
  // A query parameter; empty when it was not sent.
  std::string Query(const std::string& name) const { return m_Request.GetFormParameter(name); }
};

namespace {

using THandler = TJSONObjectPtr (TJsonApi::*)(TApiCall&);

// The segments of a path below the base: "/switches/3" -> {"switches", "3"}.
std::vector<std::string_view> Segments(std::string_view path) {
  // For example, "/switches/3" gives {"switches", "3"}, "" gives no segments, "/" gives {""}, and
  // "/switches/" gives {"switches", ""}, so a trailing slash leaves an empty last segment.
  std::vector<std::string_view> segments;
  while (!path.empty()) {
    // The leading slash of each round is dropped, so a path written without one splits the same
    // way.
    path.remove_prefix(path.front() == '/' ? 1 : 0);
    const size_t end = path.find('/');
    segments.push_back(path.substr(0, end));
    // The rest keeps its slash, which the next round removes.
    path = end == std::string_view::npos ? std::string_view() : path.substr(end);
  }
  return segments;
}

// Whether the route's path matches; value takes its "{...}" segment.
bool PathMatches(std::string_view pattern, const std::vector<std::string_view>& segments,
                 std::string& value) {
  // The pattern is split anew at every call, into the same segments a request path would give.
  const std::vector<std::string_view> parts = Segments(pattern);
  if (parts.size() != segments.size()) {
    return false;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    // A "{...}" part matches any segment except an empty one, so "/switches/" does not reach a
    // switch handler with an empty id.
    if (parts[i].starts_with('{')) {
      if (segments[i].empty()) {
        return false;
      }
      value = std::string(segments[i]);
    } else if (parts[i] != segments[i]) {
      return false;
    }
  }
  return true;
}

// The scheme is compared without case and the token is trimmed. For example, " bearer  nxt_x "
// gives "nxt_x", while "Bearer " alone, once trimmed, is too short and gives none.
std::optional<std::string> BearerToken(const std::string& header) {
  const std::string_view value = Trim(header);
  constexpr std::string_view kScheme = "Bearer ";
  if (value.size() <= kScheme.size() || !SameText(value.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  return std::string(Trim(value.substr(kScheme.size())));
}

TApiError Unauthorized() {
  return TApiError{401, "unauthorized", "A valid bearer token is required."};
}

void Answer(THttpResponse& response, int status, const TJSONObjectPtr& json) {
  // The status line's text comes from the listener; the message serves error pages only.
  response.SetResult(status, "");
  response.SetHeader("Cache-Control", "no-store");
  if (json) {
    response.SetJSONResponse(json->Clone());
  } else {
    // A null answer, as in 204 replies, is sent as an empty text body.
    response.SetContentText("");
  }
}

// Severities other than warning and error, if any, are all named "info".
const char* SeverityName(TLogSeverityLevel severity) {
  switch (severity) {
    case TLogSeverityLevel::slWarning:
      return "warning";
    case TLogSeverityLevel::slError:
      return "error";
    default:
      return "info";
  }
}

// What another computer told of an action coming there; null for none.
TJSONObjectPtr PeerActionJson(const std::optional<TComingAction>& coming) {
  if (!coming) {
    return TJSONObject::CreateNull();
  }
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValueString("action", SwitchActionName(coming->m_Action));
  json->SetValueString("due", ApiDateTime(coming->m_Due));
  if (!coming->m_Switch.empty()) {
    json->SetValueString("switch", coming->m_Switch);
  } else {
    json->SetValue("switch", TJSONObject::CreateNull());
  }
  return json;
}

}  // namespace

// The checks run in this order: size (413) first, then content type (415), then JSON syntax and
// kind (400).
TJSONObjectPtr TApiCall::Body() const {
  const std::string& body = m_Request.GetPostBody();
  if (body.size() > TJsonApi::kMaxBodyBytes) {
    throw TApiError{413, "payload-too-large", "The body may hold at most 64 KiB."};
  }
  const std::string type = LowerCase(std::string(Trim(m_Request.GetContentType())));
  // The type is trimmed and lowered, and parameters after a semicolon, such as a charset, are
  // allowed. For example, "Application/JSON; charset=utf-8" passes.
  if (type != "application/json" && !type.starts_with("application/json;")) {
    throw TApiError{415, "unsupported-media-type", "The body must be application/json."};
  }
  TJSONObjectPtr json;
  try {
    json = TJSONObject::Parse(body);
  } catch (const std::exception& e) {
    // An empty field names the body as a whole.
    throw BadInput("", "The body is no JSON: " + std::string(e.what()));
  }
  // Parse may give a non-object such as an array or a number, and every handler expects members.
  if (!json || !json->IsObject()) {
    throw BadInput("", "The body must be a JSON object.");
  }
  return json;
}

TJsonApi::TJsonApi(TJsonApiLinks links) : m_Links(std::move(links)) {}

// The server's own authentication is switched off for the API paths because Handle checks bearer
// tokens itself. The pattern matches the base alone or followed by "/...", so a path that merely
// starts with the base's text is not taken.
void TJsonApi::Register(TWebServer& server) {
  const std::string base(kApiBase);
  server.AllowNoAuthentication().Add(base + "/*");
  server.RegisterActionPath(
      std::string("^").append(base).append("(/.*)?$"),
      {THttpMethod::hmGET, THttpMethod::hmPOST, THttpMethod::hmPUT, THttpMethod::hmDELETE,
       THttpMethod::hmPATCH, THttpMethod::hmHEAD, THttpMethod::hmOPTIONS},
      [this](TWebServer&, TPageContext& context) { Handle(context); });
}

void TJsonApi::Handle(TPageContext& context) {
  // Handlers are matched to routes by index: the array size is tied to kApiRoutes, but the order
  // is not. A route added to or moved in kApiRoutes needs the same change here, or the wrong
  // handler runs.
  static const std::array<THandler, kApiRoutes.size()> kHandlers = {
      &TJsonApi::GetStatus,   &TJsonApi::ListSwitches,  &TJsonApi::CreateSwitch,
      &TJsonApi::GetSwitch,   &TJsonApi::ReplaceSwitch, &TJsonApi::DeleteSwitch,
      &TJsonApi::StartAction, &TJsonApi::CancelAction,  &TJsonApi::ListEvents,
      &TJsonApi::ListPeers,   &TJsonApi::WakeOnLan,     &TJsonApi::ListTokens,
      &TJsonApi::CreateToken, &TJsonApi::DeleteToken,   &TJsonApi::GetWake,
      &TJsonApi::ReplaceWake,
  };
  THttpRequest& request = context.GetRequest();
  THttpResponse& response = context.GetResponse();
  TApiCall call(request, response);
  try {
    // Authentication comes before routing, so any request without a valid token, even to an
    // unknown path, is answered 401, or 429 while the address is throttled.
    call.m_Caller = Authenticate(context);
    const std::vector<std::string_view> segments =
        Segments(std::string_view(request.GetRequestURI()).substr(kApiBase.size()));
    std::string allowed;
    for (size_t i = 0; i < kApiRoutes.size(); ++i) {
      const TApiRoute& route = kApiRoutes[i];
      // The first route whose path and method both match wins. Routes whose path matched but whose
      // method did not are collected for the 405 answer.
      if (!PathMatches(route.m_Path, segments, call.m_PathValue)) {
        continue;
      }
      if (route.m_Method == request.GetCommand()) {
        TJSONObjectPtr answer = (this->*kHandlers[i])(call);
        Answer(response, call.m_Status, answer);
        return;
      }
      // For example, a PATCH to "/switches/3" collects the methods of every route on
      // "/switches/{id}" into a text such as "GET, PUT, DELETE".
      allowed += (allowed.empty() ? "" : ", ") + std::string(route.m_Method);
    }
    // 405 is answered only when some route had the path; otherwise the answer is 404.
    if (!allowed.empty()) {
      response.SetHeader("Allow", allowed);
      throw TApiError{405, "method-not-allowed",
                      request.GetCommand() + " is not allowed here; allowed: " + allowed};
    }
    throw TApiError{404, "not-found", "There is no such resource."};
  } catch (const TApiError& error) {
    // These headers are set before Answer writes the error body.
    if (error.m_Status == 401) {
      response.SetHeader("WWW-Authenticate", "Bearer");
    } else if (error.m_Status == 429) {
      response.SetHeader("Retry-After", "60");
    }
    Answer(response, error.m_Status, error.ToJSON());
  } catch (const std::exception& e) {
    // Details go only to the log; the caller gets a fixed 500 text.
    m_Links.m_Logger.error("API: " + request.GetCommand() + " " + request.GetRequestURI() +
                           " failed: " + DescribeException(e, " - "));
    Answer(response, 500, TApiError{500, "internal-error", "The request failed."}.ToJSON());
  }
}

// The throttle is asked first, so a throttled address is refused even with a valid token.
// firstRefusal lets the warning be logged once per refusal period, not at every request.
std::string TJsonApi::Authenticate(TPageContext& context) {
  const THttpRequest& request = context.GetRequest();
  const std::string& address = request.GetRemoteIP();
  bool firstRefusal = false;
  if (!m_Links.m_Throttle.Allows(address, &firstRefusal)) {
    if (firstRefusal) {
      m_Links.m_Logger.warn("Too many failed authentications from " + address +
                            ", refusing for now");
    }
    throw TApiError{429, "too-many-requests",
                    "Too many failed authentications from this address; try again later."};
  }
  const std::optional<std::string> token = BearerToken(request.GetHeader("Authorization"));
  // A missing or malformed header and an unknown token are both recorded as failures for the
  // address.
  if (std::optional<std::string> caller =
          token ? m_Links.m_Tokens.Authenticate(*token) : std::nullopt) {
    return std::move(*caller);
  }
  m_Links.m_Throttle.RecordFailure(address);
  m_Links.m_Logger.warn(std::string(token ? "Refused API token" : "API request without a token") +
                        " from " + address);
  throw Unauthorized();
}

bool TJsonApi::SleepHibernates() const {
  // Read at each call, so a change of the setting applies to the next request.
  return m_Links.m_Settings.Get(&TSettingsValues::m_Hibernate);
}

TJSONObjectPtr TJsonApi::GetStatus(TApiCall&) {
  TJSONObjectPtr status = TJSONObject::CreateObject();
  status->SetValueString("version", m_Links.m_Version);
  status->SetValueString("hostName", m_Links.m_HostName);
  // The uptime count is divided by 1000 to give whole seconds.
  status->SetValueNumber("uptimeSeconds", m_Links.m_Uptime().count() / 1000);
  status->SetValueString("powerMode", PowerModeName(m_Links.m_Power.Mode()));
  status->SetValueBoolean("countdown",
                          m_Links.m_Settings.Get(&TSettingsValues::m_AllowUserCancelShutdown));
  TDateTime pausedUntil = 0;
  // IsGracePeriodActive fills pausedUntil through the reference when it returns true.
  if (m_Links.m_Engine.IsGracePeriodActive(pausedUntil)) {
    status->SetValueString("pausedUntil", ApiDateTime(pausedUntil));
  } else {
    status->SetValue("pausedUntil", TJSONObject::CreateNull());
  }
  if (const std::optional<TPendingPowerAction> pending = m_Links.m_PowerActions.Pending()) {
    TJSONObjectPtr action = TJSONObject::CreateObject();
    // The pending action holds an internal action name; turning it back into the type lets
    // ApiActionName apply the hibernate naming.
    action->SetValueString("action",
                           ApiActionName(SwitchActionFromName(pending->m_Base), SleepHibernates()));
    action->SetValueString("due", ApiDateTime(pending->m_Due));
    action->SetValueNumber(
        "remainingSeconds",
        std::max<int64_t>(0, MillisecondsBetween(m_Links.m_Clock.Now(), pending->m_Due) / 1000));
    status->SetValue("pendingAction", std::move(action));
  } else {
    status->SetValue("pendingAction", TJSONObject::CreateNull());
  }
  if (const std::optional<TComingAction> next = NextTimedSwitch(m_Links.m_Engine)) {
    TJSONObjectPtr item = TJSONObject::CreateObject();
    item->SetValueNumber("id", next->m_SwitchId);
    item->SetValueString("name", next->m_Switch);
    item->SetValueString("action", ApiActionName(next->m_Action, SleepHibernates()));
    item->SetValueString("due", ApiDateTime(next->m_Due));
    status->SetValue("nextSwitch", std::move(item));
  } else {
    status->SetValue("nextSwitch", TJSONObject::CreateNull());
  }
  return status;
}

// A switch absent from nextDue gets no "nextDue" member at all. The text is always in English,
// whatever the request's language.
TJSONObjectPtr TJsonApi::SwitchJson(const TProgrammedSwitch& programmedSwitch,
                                    const std::map<int64_t, TNextDue>& nextDue) const {
  TJSONObjectPtr json = ApiSwitchJson(programmedSwitch, SleepHibernates());
  if (const auto next = nextDue.find(programmedSwitch.GetId()); next != nextDue.end()) {
    TJSONObjectPtr due = TJSONObject::CreateObject();
    due->SetValueString("kind", NextDueKindName(next->second.m_Kind));
    // A due time is written only for the ndAt kind; other kinds have only "kind" and "text".
    if (next->second.m_Kind == TNextDueKind::ndAt) {
      due->SetValueString("time", ApiDateTime(next->second.m_At));
    }
    due->SetValueString("text", m_Links.m_Texts.NextDueAsText(
                                    m_Links.m_Resources.GetLanguageId("en"), next->second,
                                    programmedSwitch.GetCondition(), m_Links.m_Clock.Now(), false));
    json->SetValue("nextDue", std::move(due));
  }
  return json;
}

TJSONObjectPtr TJsonApi::ListSwitches(TApiCall&) {
  std::unique_ptr<TProgrammedSwitchList> switches = m_Links.m_Engine.GetSwitches();
  // The switches and the due times are fetched in two calls; a switch missing from the map simply
  // has no "nextDue".
  const std::map<int64_t, TNextDue> nextDue = m_Links.m_Engine.NextDueTimes();
  TJSONObjectPtr list = TJSONObject::CreateArray();
  for (int i = 0; i < switches->GetCount(); ++i) {
    list->AddArrayItem(SwitchJson(*switches->GetItem(i), nextDue));
  }
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValue("switches", std::move(list));
  return answer;
}

int64_t TJsonApi::SwitchId(const TApiCall& call) const {
  // A path value that is not a whole number and an id with no switch both answer 404.
  const std::optional<int64_t> id = WholeNumber(call.m_PathValue);
  if (!id || !m_Links.m_Engine.GetSwitchById(*id)) {
    throw TApiError{404, "not-found", "There is no switch " + call.m_PathValue + "."};
  }
  return *id;
}

TJSONObjectPtr TJsonApi::GetSwitch(TApiCall& call) {
  TProgrammedSwitchPtr programmedSwitch = m_Links.m_Engine.GetSwitchById(SwitchId(call));
  // GetSwitchById is called a second time here, and the switch can be gone by then, which is
  // checked again.
  if (!programmedSwitch) {
    throw TApiError{404, "not-found", "There is no switch " + call.m_PathValue + "."};
  }
  return SwitchJson(*programmedSwitch, m_Links.m_Engine.NextDueTimes());
}

TJSONObjectPtr TJsonApi::CreateSwitch(TApiCall& call) {
  // -1 marks a new switch; Save gives it to the switch in place of any id the body carried.
  TJSONObjectPtr stored = Save(call, -1);
  call.m_Status = 201;
  // The Location header uses the id the stored switch was given, read from the answer.
  call.m_Response.SetHeader("Location", std::string(kApiBase) + "/switches/" +
                                            std::to_string(stored->GetValueNumber("id")));
  return stored;
}

TJSONObjectPtr TJsonApi::ReplaceSwitch(TApiCall& call) {
  return Save(call, SwitchId(call));
}

TJSONObjectPtr TJsonApi::Save(TApiCall& call, int64_t id) {
  const TJSONObjectPtr body = call.Body();
  TProgrammedSwitchPtr programmedSwitch = ReadApiSwitch(*body, SleepHibernates());
  // The body's "id" is ignored by ReadApiSwitch, so the id comes only from the route: -1 for a new
  // switch, the path id for a replacement.
  programmedSwitch->SetId(id);
  // A switch keeps its part in synchronisation; a new one takes part while
  // switches are synchronised.
  const TProgrammedSwitchPtr replaced = id >= 0 ? m_Links.m_Engine.GetSwitchById(id) : nullptr;
  programmedSwitch->SetSynchronized(replaced
                                        ? replaced->IsSynchronized()
                                        : m_Links.m_Settings.Get(&TSettingsValues::m_SwitchesSync));
  // Anything but a boolean true, including a missing member, counts as not confirmed. A switch
  // that would fire at once is then refused as "fires-now".
  const bool confirmed = body->GetValue("confirmFiresNow") != nullptr &&
                         body->GetValue("confirmFiresNow")->IsBoolean() &&
                         body->GetValueBoolean("confirmFiresNow");
  const std::string name = programmedSwitch->GetName();
  const TSwitchSaveResult saved = m_Links.m_Changes.Save(std::move(programmedSwitch), confirmed,
                                                         call.m_Request.GetLanguageId());
  // Each refusal from m_Changes.Save becomes a 409 for a conflict with the stored state, or a 400
  // naming the field for input the body can change.
  if (saved.m_Refusal == "nameExists") {
    throw TApiError{409, "name-exists", "There is a switch named " + name + " already.", "name"};
  }
  if (saved.m_Refusal == "switchGone") {
    throw TApiError{409, "switch-gone", "The switch was deleted meanwhile."};
  }
  if (saved.m_Refusal == "firesNow") {
    throw TApiError{409, "fires-now", saved.m_Message};
  }
  if (saved.m_Refusal == "idleUserUnknown") {
    throw BadInput("condition.user", saved.m_Message);
  }
  if (saved.m_Refusal == "twitterAuth") {
    throw BadInput("condition",
                   "Twitter does not accept the linked account; link it on the "
                   "settings page first.");
  }
  // The switch is read back by the id Save returned, so the answer shows what was stored, with its
  // next due time.
  TProgrammedSwitchPtr stored = m_Links.m_Engine.GetSwitchById(saved.m_Id);
  if (!stored) {
    throw TApiError{409, "switch-gone", "The switch was deleted meanwhile."};
  }
  return SwitchJson(*stored, m_Links.m_Engine.NextDueTimes());
}

TJSONObjectPtr TJsonApi::DeleteSwitch(TApiCall& call) {
  // Remove takes a list of ids and returns how many it removed; 0 means the switch went away after
  // SwitchId found it.
  if (m_Links.m_Changes.Remove({SwitchId(call)}) == 0) {
    throw TApiError{404, "not-found", "There is no switch " + call.m_PathValue + "."};
  }
  call.m_Status = 204;
  return nullptr;
}

TJSONObjectPtr TJsonApi::StartAction(TApiCall& call) {
  const TJSONObjectPtr body = call.Body();
  const TJSONObject* actionValue = body->GetValue("action");
  // A missing or non-string action gives none, as does "hibernate" while sleep does not hibernate,
  // so all of these get the same 400.
  const std::optional<TSwitchActionType> action =
      actionValue != nullptr && actionValue->IsString()
          ? ApiActionFromName(actionValue->AsString(), SleepHibernates())
          : std::nullopt;
  if (!action) {
    // The message names the sleep action as this computer's setting spells it.
    throw BadInput("action", SleepHibernates() ? "must be \"shutdown\", \"reboot\" or \"hibernate\""
                                               : "must be \"shutdown\", \"reboot\" or \"sleep\"");
  }
  int64_t minutes = 0;
  // An absent or null delay means 0 minutes.
  if (const TJSONObject* delay = body->GetValue("delayMinutes"); delay && !delay->IsNull()) {
    if (!delay->IsNumber() || delay->AsNumber() < 0 || delay->AsNumber() > kMaxDelayMinutes) {
      throw BadInput("delayMinutes",
                     "must be a whole number from 0 to " + std::to_string(kMaxDelayMinutes));
    }
    minutes = delay->AsNumber();
  }
  const TJSONObject* force = body->GetValue("force");
  // The power layer takes the internal action name, not the API's. "force" counts only as a
  // boolean true, and the origin names the token, as in "API (ci)".
  const TPowerRequestOutcome outcome = m_Links.m_PowerActions.Request(
      SwitchActionName(*action), static_cast<int>(minutes),
      force != nullptr && force->IsBoolean() && force->AsBoolean(), "API (" + call.m_Caller + ")");
  // A non-empty m_HeldOffBy means something holds the action off, and it is refused with 409.
  if (!outcome.m_HeldOffBy.empty()) {
    throw TApiError{409, "inhibited", outcome.m_HeldOffBy + " asks to hold this off."};
  }
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValueString("action", ApiActionName(*action, SleepHibernates()));
  answer->SetValueString("due",
                         ApiDateTime(outcome.m_Due != 0 ? outcome.m_Due : m_Links.m_Clock.Now()));
  answer->SetValueNumber("delayMinutes", minutes);
  // 202: the action is accepted and will run later, not finished.
  call.m_Status = 202;
  return answer;
}

TJSONObjectPtr TJsonApi::CancelAction(TApiCall& call) {
  // False from CancelDelayed, with nothing pending to cancel, answers 404.
  if (!m_Links.m_PowerActions.CancelDelayed()) {
    throw TApiError{404, "not-found", "No power action is pending."};
  }
  call.m_Status = 204;
  return nullptr;
}

TJSONObjectPtr TJsonApi::ListEvents(TApiCall& call) {
  int64_t limit = kDefaultEvents;
  // An absent limit takes kDefaultEvents; a given one must be a whole number from 1 to kMaxEvents,
  // so "0", "abc" and "2.5" are all refused.
  if (const std::string text = call.Query("limit"); !text.empty()) {
    const std::optional<int64_t> number = WholeNumber(text);
    if (!number || *number < 1 || *number > kMaxEvents) {
      throw BadInput("limit", "must be a whole number from 1 to " + std::to_string(kMaxEvents));
    }
    limit = *number;
  }
  const std::string lang = call.Query("lang").empty() ? "en" : call.Query("lang");
  // Only these two languages are accepted for the event texts; an absent "lang" means "en".
  if (lang != "en" && lang != "es") {
    throw BadInput("lang", "must be \"en\" or \"es\"");
  }
  const int language = m_Links.m_Resources.GetLanguageId(lang);
  TJSONObjectPtr events = TJSONObject::CreateArray();
  m_Links.m_Log.ForNewest(static_cast<int>(limit), [&](const TEventLogEntry& entry) {
    TJSONObjectPtr item = TJSONObject::CreateObject();
    item->SetValueString("time", ApiDateTime(entry.Timestamp()));
    item->SetValueString("severity", SeverityName(entry.Severity()));
    item->SetValueString("key", entry.MessageId());
    TJSONObjectPtr params = TJSONObject::CreateArray();
    // Parameters come from the entry's stored JSON "pa" array. Date-time values are rewritten as
    // API date-time strings, and all others are copied as they are.
    const TJSONObjectPtr stored = entry.SaveToJSON();
    if (const TJSONObject* values = stored->GetValue("pa")) {
      for (int i = 0; i < values->Count(); ++i) {
        const TJSONObject& value = values->GetArrayItem(i);
        params->AddArrayItem(value.IsDateTime()
                                 ? TJSONObject::Create(ApiDateTime(value.AsDateTime()))
                                 : value.Clone());
      }
    }
    item->SetValue("params", std::move(params));
    // The text is rendered in the requested language, while "key" and "params" stay
    // language-neutral.
    item->SetValueString("text", m_Links.m_Log.EntryText(entry, language));
    events->AddArrayItem(std::move(item));
  });
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValue("events", std::move(events));
  return answer;
}

TJSONObjectPtr TJsonApi::ListPeers(TApiCall&) {
  TJSONObjectPtr list = TJSONObject::CreateArray();
  for (const TKnownComputer& computer : m_Links.m_Computers()) {
    TJSONObjectPtr peer = TJSONObject::CreateObject();
    peer->SetValueString("id", computer.m_Id);
    peer->SetValueString("name", computer.m_Name);
    peer->SetValueString("address", computer.m_Address);
    peer->SetValueBoolean("online", computer.m_Online);
    // 0 marks a computer never seen, written as null.
    if (computer.m_LastSeen != 0) {
      peer->SetValueString("lastSeen", ApiDateTime(computer.m_LastSeen));
    } else {
      peer->SetValue("lastSeen", TJSONObject::CreateNull());
    }
    peer->SetValue("macAddresses", TJSONObject::CreateArray(computer.m_MacAddresses));
    peer->SetValue("pendingAction", PeerActionJson(computer.m_State.m_Pending));
    peer->SetValue("nextSwitch", PeerActionJson(computer.m_State.m_Next));
    list->AddArrayItem(std::move(peer));
  }
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValue("peers", std::move(list));
  return answer;
}

TJSONObjectPtr TJsonApi::WakeOnLan(TApiCall& call) {
  const TJSONObjectPtr body = call.Body();
  const TJSONObject* target = body->GetValue("target");
  // A missing, non-string or empty target is refused before any lookup.
  if (target == nullptr || !target->IsString() || target->AsString().empty()) {
    throw BadInput("target", "must name a computer of the peer network, a device or a MAC address");
  }
  const TWakeOutcome outcome =
      m_Links.m_WakeOnLan(target->AsString(), "API (" + call.m_Caller + ")");
  // The outcome's result text chooses the answer: "unknown-target" is 404, "no-mac" is 409, and
  // anything other than "sent" is 500.
  if (outcome.m_Result == "unknown-target") {
    throw TApiError{
        404, "not-found",
        "No computer or device is called " + outcome.m_Name + ", and it is no MAC address.",
        "target"};
  }
  if (outcome.m_Result == "no-mac") {
    throw TApiError{409, "no-mac", outcome.m_Name + " has not told its MAC address yet."};
  }
  if (outcome.m_Result != "sent") {
    throw TApiError{500, "send-failed", "The wake-up could not be sent: " + outcome.m_Message};
  }
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValueString("name", outcome.m_Name);
  answer->SetValue("macAddresses", TJSONObject::CreateArray(outcome.m_Macs));
  answer->SetValue("sentTo", TJSONObject::CreateArray(outcome.m_SentTo));
  // 202: the wake-up packets were sent, which does not mean the computer is awake.
  call.m_Status = 202;
  return answer;
}

TJSONObjectPtr TJsonApi::ListTokens(TApiCall&) {
  TJSONObjectPtr list = TJSONObject::CreateArray();
  // List holds only named tokens, so the local token never appears here.
  for (const TApiTokenInfo& info : m_Links.m_Tokens.List()) {
    TJSONObjectPtr item = TJSONObject::CreateObject();
    item->SetValueString("name", info.m_Name);
    item->SetValueString("created", ApiDateTime(info.m_Created));
    if (info.m_LastUsed != 0) {
      item->SetValueString("lastUsed", ApiDateTime(info.m_LastUsed));
    } else {
      item->SetValue("lastUsed", TJSONObject::CreateNull());
    }
    list->AddArrayItem(std::move(item));
  }
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValue("tokens", std::move(list));
  return answer;
}

TJSONObjectPtr TJsonApi::CreateToken(TApiCall& call) {
  const TJSONObjectPtr body = call.Body();
  const TJSONObject* nameValue = body->GetValue("name");
  const std::string name =
      nameValue != nullptr && nameValue->IsString() ? nameValue->AsString() : "";
  if (!TApiTokens::IsValidName(name)) {
    throw BadInput("name", "must be 1 to 64 of A-Z a-z 0-9 . _ -");
  }
  // Create returns none for a name already taken without case, "local" included.
  const std::optional<std::string> token = m_Links.m_Tokens.Create(name);
  if (!token) {
    throw TApiError{409, "name-exists", "There is a token named " + name + " already.", "name"};
  }
  m_Links.m_Logger.info("API token " + name + " made by " + call.m_Caller);
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValueString("name", name);
  // The time is read again here, so it can differ slightly from the creation time Create stored.
  answer->SetValueString("created", ApiDateTime(m_Links.m_Clock.Now()));
  // The plain token is returned only here; afterwards only its digest is kept.
  answer->SetValueString("token", *token);
  call.m_Status = 201;
  return answer;
}

TJSONObjectPtr TJsonApi::DeleteToken(TApiCall& call) {
  // Remove compares names without case, so a path naming "CI" removes a token named "ci".
  if (!m_Links.m_Tokens.Remove(call.m_PathValue)) {
    throw TApiError{404, "not-found", "There is no token named " + call.m_PathValue + "."};
  }
  m_Links.m_Logger.info("API token " + call.m_PathValue + " removed by " + call.m_Caller);
  call.m_Status = 204;
  return nullptr;
}

TJSONObjectPtr TJsonApi::GetWake(TApiCall&) {
  const TWakeUpSchedule& schedule = m_Links.m_WakeSchedule.Schedule();
  TJSONObjectPtr entries = TJSONObject::CreateArray();
  for (const TWakeEntry& entry : schedule.Entries()) {
    TJSONObjectPtr days = TJSONObject::CreateArray();
    // Days are written in order from "mon" to "sun", whatever order they were sent in.
    for (int day = 1; day <= 7; ++day) {
      if (entry.m_Days.Contains(day)) {
        days->AddArrayString(ApiDayName(day));
      }
    }
    TJSONObjectPtr item = TJSONObject::CreateObject();
    item->SetValue("days", std::move(days));
    // Seconds are asked for only when the hour has them, so a time sent as "07:30" reads back the
    // same.
    item->SetValueString("time", entry.m_Hour.As24Hours(entry.m_Hour.GetSecond() != 0));
    entries->AddArrayItem(std::move(item));
  }
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValue("entries", std::move(entries));
  const auto next = schedule.Next();
  // "next" is null when the schedule has no coming wake-up.
  answer->SetValue("next", next ? TJSONObject::Create(ApiDateTime(DateTimeFromTimePoint(*next)))
                                : TJSONObject::CreateNull());
  return answer;
}

TJSONObjectPtr TJsonApi::ReplaceWake(TApiCall& call) {
  const TJSONObjectPtr body = call.Body();
  const TJSONObject* list = body->GetValue("entries");
  if (list == nullptr || !list->IsArray()) {
    throw BadInput("entries", "must be an array");
  }
  TWakeEntries entries;
  // Every entry is checked before Change is called, so a refused body leaves the stored schedule
  // as it was.
  for (int i = 0; i < list->Count(); ++i) {
    const std::string field = "entries[" + std::to_string(i) + "]";
    const TJSONObject& item = list->GetArrayItem(i);
    if (!item.IsObject()) {
      throw BadInput(field, "must be an object");
    }
    const TJSONObject* days = item.GetValue("days");
    TWakeEntry entry;
    // A missing or non-array "days" skips the loop and is then refused as naming no day.
    for (int d = 0; days != nullptr && days->IsArray() && d < days->Count(); ++d) {
      const TJSONObject& day = days->GetArrayItem(d);
      const int number = day.IsString() ? ApiDayFromName(day.AsString()) : 0;
      // A non-string day or an unknown name gives 0 and is refused with the entry's index, as in
      // "entries[2].days".
      if (number == 0) {
        throw BadInput(field + ".days", "days are \"mon\" ... \"sun\"");
      }
      entry.m_Days.Include(number);
    }
    if (entry.m_Days.IsEmpty()) {
      throw BadInput(field + ".days", "must name at least one day");
    }
    const TJSONObject* time = item.GetValue("time");
    const std::optional<THour> hour =
        time != nullptr && time->IsString() ? THour::ParseGeneric(time->AsString()) : std::nullopt;
    if (!hour) {
      throw BadInput(field + ".time", "must be a time HH:MM or HH:MM:SS");
    }
    entry.m_Hour = *hour;
    entries.push_back(entry);
  }
  // The whole schedule is replaced; an empty "entries" array clears it.
  m_Links.m_WakeSchedule.Change(entries);
  // The answer is the schedule as now stored, built by GetWake.
  return GetWake(call);
}
