/*
 * Restores log-ins from a cookie token and replaces the token at each restore. Each replaced token
 * is remembered with its successor and the time of replacement for a short grace period. Every
 * public operation takes m_Lock before touching the store or the previous-token table, and Renew
 * and LoadCurrentOrPrevious depend on it being held. The store is in memory until SetDAO swaps it.
 */
#include "webserver/PersistentSessionManager.h"

#include <cstdlib>

#include "foundation/runtime/Clock.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/HttpSession.h"

TPersistentSessionManager::TPersistentSessionManager(const TClock& clock)
    : m_Clock(clock), m_DAO(std::make_unique<TMemorySessionDAO>()) {}

void TPersistentSessionManager::SetDAO(std::unique_ptr<TSessionDAO> dao) {
  TMutexLock lock(m_Lock);
  m_DAO = std::move(dao);
}

// With a null stored, a new session gets a fresh random id and a creation time. An existing one
// keeps both and receives the new token, the user and the access time. The cookie is set on the
// response before the store is saved.
std::string TPersistentSessionManager::Renew(TPersistentSessionPtr stored,
                                             const std::string& userId, THttpResponse& response) {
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
  return token;
}

// Expired entries are pruned on every lookup. For example, an entry replaced 11 s ago gives 11000
// > 10000 and is removed, and so is one 11 s in the future after the clock was set back.
TPersistentSessionPtr TPersistentSessionManager::LoadCurrentOrPrevious(const std::string& token) {
  const TDateTime now = m_Clock.Now();
  // Either way round: a clock set back must not stretch the grace.
  std::erase_if(m_PreviousTokens, [now](const auto& entry) {
    return std::llabs(MillisecondsBetween(entry.second.m_Replaced, now)) >
           kPreviousTokenGraceSeconds * 1000;
  });
  if (TPersistentSessionPtr stored = m_DAO->Load(token)) {
    return stored;
  }
  // Only one step is followed: the successor must still be the current token of a stored session.
  auto previous = m_PreviousTokens.find(token);
  // A successor that was replaced or deleted in turn ends the grace too.
  return previous != m_PreviousTokens.end() ? m_DAO->Load(previous->second.m_Successor) : nullptr;
}

void TPersistentSessionManager::StartPersistentSession(const THttpSession& session,
                                                       THttpRequest& /*request*/,
                                                       THttpResponse& response) {
  if (session.GetUser().empty()) {
    return;
  }
  TMutexLock lock(m_Lock);
  Renew(nullptr, session.GetUser(), response);
}

bool TPersistentSessionManager::CheckPersistentSession(THttpRequest& request,
                                                       THttpResponse& response,
                                                       std::string& userId) {
  // Without the cookie, or with a token that finds nothing, the result is false and userId is left
  // unchanged.
  const std::string token = request.GetCookie(m_CookieName);
  if (token.empty()) {
    return false;
  }
  TMutexLock lock(m_Lock);
  TPersistentSessionPtr stored = LoadCurrentOrPrevious(token);
  if (stored == nullptr) {
    return false;
  }
  userId = stored->GetUserId();
  if (stored->GetToken() != token) {
    return true;  // a previous token: the browser gets the new one from that restore
  }
  const std::string renewed = Renew(std::move(stored), userId, response);
  // The table is keyed by the token just replaced, so a request still sending it finds the
  // successor for the next 10 s.
  m_PreviousTokens[token] = {renewed, m_Clock.Now()};
  return true;
}

void TPersistentSessionManager::EndPersistentSession(THttpRequest& request,
                                                     THttpResponse& response) {
  const std::string token = request.GetCookie(m_CookieName);
  if (!token.empty()) {
    TMutexLock lock(m_Lock);
    if (TPersistentSessionPtr stored = LoadCurrentOrPrevious(token)) {
      // The delete uses the stored session's own token, so ending with a previous token still
      // deletes the session it was replaced by.
      m_DAO->Delete(stored->GetToken());
    }
  }
  // The removal is sent even when the request had no cookie or no stored session matched.
  response.RemoveCookie(m_CookieName, kCookiePath);
}

void TPersistentSessionManager::TerminatePersistentSessions() {
  TMutexLock lock(m_Lock);
  m_DAO->DeleteAll();
}

void TPersistentSessionManager::TerminatePersistentSessions(const std::string& userId) {
  TMutexLock lock(m_Lock);
  m_DAO->DeleteForUser(userId);
}
