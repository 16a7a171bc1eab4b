#include "webserver/PersistentSessionManager.h"

#include "foundation/runtime/Clock.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/HttpSession.h"

TPersistentSessionManager::TPersistentSessionManager(const TClock& clock)
    : m_Clock(clock), m_DAO(std::make_unique<TMemorySessionDAO>()) {}

void TPersistentSessionManager::SetDAO(std::unique_ptr<TSessionDAO> dao) {
  std::lock_guard lock(m_Lock);
  m_DAO = std::move(dao);
}

void TPersistentSessionManager::Renew(TPersistentSessionPtr stored, const std::string& userId,
                                      THttpResponse& response) {
  const std::string token = NewSessionToken();
  const TDateTime now = m_Clock.Now();
  response.SetCookiePersistent(m_CookieName, token, kCookiePath, true);
  if (stored == nullptr) {
    stored = std::make_unique<TPersistentSession>();
    stored->SetCreated(now);
    stored->SetId(NewSessionToken());
  }
  stored->SetUserId(userId);
  stored->SetToken(token);
  stored->SetLastAccess(now);
  m_DAO->Save(*stored);
}

void TPersistentSessionManager::StartPersistentSession(const THttpSession& session,
                                                       THttpRequest& /*request*/,
                                                       THttpResponse& response) {
  if (session.GetUser().empty()) {
    return;
  }
  std::lock_guard lock(m_Lock);
  Renew(nullptr, session.GetUser(), response);
}

bool TPersistentSessionManager::CheckPersistentSession(THttpRequest& request,
                                                       THttpResponse& response,
                                                       std::string& userId) {
  const std::string token = request.GetCookie(m_CookieName);
  if (token.empty()) {
    return false;
  }
  std::lock_guard lock(m_Lock);
  TPersistentSessionPtr stored = m_DAO->Load(token);
  if (stored == nullptr) {
    return false;
  }
  userId = stored->GetUserId();
  Renew(std::move(stored), userId, response);
  return true;
}

void TPersistentSessionManager::EndPersistentSession(THttpRequest& request,
                                                     THttpResponse& response) {
  const std::string token = request.GetCookie(m_CookieName);
  if (!token.empty()) {
    std::lock_guard lock(m_Lock);
    m_DAO->Delete(token);
  }
  response.RemoveCookie(m_CookieName, kCookiePath);
}

void TPersistentSessionManager::TerminatePersistentSessions() {
  std::lock_guard lock(m_Lock);
  m_DAO->DeleteAll();
}

void TPersistentSessionManager::TerminatePersistentSessions(const std::string& userId) {
  std::lock_guard lock(m_Lock);
  m_DAO->DeleteForUser(userId);
}
