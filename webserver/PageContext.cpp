/*
 * Gives an action or a page rendering its view of one request by forwarding session, user,
 * parameter, resource-text and logging calls to the server, request and response it was built
 * with. AnswerLater links three parties: the new later-answer object, the request's listener
 * time-out and the response, so the action can return while the connection waits. It needs the
 * application context set through SetAppContext first. The Ajax validator exists only after
 * GetAjaxValidator, and EndOfValidation does nothing until then.
 */
#include "webserver/PageContext.h"

#include "foundation/i18n/ResourceManager.h"
#include "users/Users.h"
#include "webserver/AjaxValidator.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/LaterAnswer.h"
#include "webserver/WebServer.h"
#include "webserver/tags/ListBundle.h"

TPageContext::TPageContext(TWebServer& server, THttpRequest& request, THttpResponse& response)
    : m_Server(server), m_Request(request), m_Response(response) {}

TPageContext::~TPageContext() = default;

THttpSessionPtr TPageContext::StartSession(const std::string& userId, bool persistent) {
  return m_Server.StartSession(m_Request, m_Response, userId, persistent);
}

void TPageContext::EndSession() {
  m_Server.EndSession(m_Request, m_Response);
}

// Throws std::logic_error while m_AppContext is null, which is the case while a page is rendered
// rather than an action run.
std::shared_ptr<TLaterAnswer> TPageContext::AnswerLater(
    std::chrono::milliseconds timeout, std::function<void(TPageContext&)> onTimeout) {
  if (m_AppContext == nullptr) {
    throw std::logic_error("Only an action can answer later");
  }
  // The time-out callback captures the shared_ptr, so the object stays alive while the listener
  // holds the time-out, even after the action drops its own copy.
  auto later = std::make_shared<TLaterAnswer>(m_Server, *m_AppContext, std::move(onTimeout));
  // The listener holds the time-out until it has fired or the answer is sent.
  later->SetListenerAnswer(
      m_Request.AnswerLater(timeout, [later] { later->Answer(later->m_OnTimeout); }));
  m_Response.SetLaterAnswer(later);
  return later;
}

// Null when there is no session, and also when the attribute is missing or holds something that is
// not a TUser, because the dynamic_pointer_cast then yields null.
std::shared_ptr<TUser> TPageContext::GetUser() const {
  const THttpSessionPtr& session = m_Request.GetSession();
  if (session == nullptr) {
    return nullptr;
  }
  return std::dynamic_pointer_cast<TUser>(session->GetAttribute(kCurrentUserAttribute));
}

void TPageContext::SetSessionUser(const TUser& user) {
  if (const THttpSessionPtr& session = m_Request.GetSession()) {
    // Without a session the user is silently not stored.
    session->SetAttribute(kCurrentUserAttribute, user.Clone());
  }
}

std::string TPageContext::GetString(const std::string& resourceId) const {
  return GetString(resourceId, m_Request.GetLanguageId());
}

std::string TPageContext::GetString(const std::string& resourceId, int language) const {
  return m_Server.Resources().GetString(resourceId, language);
}

// The stream is cleared first so that earlier output does not precede the JSON. The text is
// serialised before json is reset, and the caller's pointer is empty afterwards.
void TPageContext::SetJSONResponse(TJSONObjectPtr& json) {
  m_Response.ClearResponseStream();
  m_Response.SetContentText(json->Serialize());
  json.reset();
  std::string accept = m_Request.GetHeader("Accept");
  bool acceptsJson = accept.find("application/json") != std::string::npos ||
                     accept.find("*/*") != std::string::npos;
  m_Response.SetContentType(acceptsJson ? "application/json" : "text/plain");
}

TAjaxValidator& TPageContext::GetAjaxValidator() {
  // Built lazily from the same server, request and response, so actions that never validate pay
  // nothing.
  if (m_AjaxValidator == nullptr) {
    m_AjaxValidator = std::make_unique<TAjaxValidator>(m_Server, m_Request, m_Response);
  }
  return *m_AjaxValidator;
}

void TPageContext::EndOfValidation() {
  if (m_AjaxValidator != nullptr) {
    m_AjaxValidator->EndOfValidation();
  }
}

std::string TPageContext::GetParameter(const std::string& name) const {
  return m_Request.GetParameter(name);
}

bool TPageContext::GetContextParameterBoolean(const std::string& name) const {
  return m_Request.GetContextParameterBoolean(name);
}

TListBundle* TPageContext::GetListBundle(const std::string& name) const {
  return dynamic_cast<TListBundle*>(m_Request.GetContextParameterObject(name));
}

void TPageContext::AttachListBundleItem(const std::string& id, TListBundleItem& item) {
  m_Request.AttachContextObject(id, item);
}

void TPageContext::RemoveListBundleItem(const std::string& id) {
  m_Request.RemoveContextParameter(id);
}

std::string TPageContext::GetFormParameter(const std::string& name) const {
  return m_Request.GetFormParameter(name);
}

bool TPageContext::UserIsAtLeast(int roleLevel) const {
  std::shared_ptr<TUser> user = GetUser();
  // False when nobody is logged in, whatever the level.
  return user != nullptr && user->GetRoles().IsAtLeast(roleLevel);
}

std::string TPageContext::GetCharset() const {
  return m_Response.GetCharset();
}

TLogger& TPageContext::GetLogger() const {
  return m_Server.GetLogger();
}
