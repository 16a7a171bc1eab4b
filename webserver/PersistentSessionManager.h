#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "foundation/runtime/Mutex.h"
#include "webserver/PersistentSession.h"

class TClock;
class THttpRequest;
class THttpResponse;
class THttpSession;

// The persistent log-in: a random token in the cookie CookieName maps to a
// stored session. Every restore replaces the token (and the cookie), so a
// copied cookie stops working within seconds of its first use. A browser sends its next requests
// with the previous token until the answer with the new one arrives, so the previous token still
// restores for kPreviousTokenGraceSeconds after it was replaced, without a new token, while the
// stored session lives; not after. The store is memory until SetDAO. Thread-safe: one operation at
// a time, so two requests with the same token cannot both renew it.
class TPersistentSessionManager {
 public:
  // The cookie belongs to the whole site: without a path, a browser would
  // keep one per folder in which a log-in was restored, and send a dead
  // token to the others.
  static constexpr const char* kCookiePath = "/";
  static constexpr int kPreviousTokenGraceSeconds = 10;

  explicit TPersistentSessionManager(const TClock& clock);

  const std::string& GetCookieName() const { return m_CookieName; }
  void SetCookieName(std::string name) { m_CookieName = std::move(name); }
  // Replaces (and frees) the store.
  void SetDAO(std::unique_ptr<TSessionDAO> dao);
  TSessionDAO& GetDAO() const {
    TMutexLock lock(m_Lock);
    return *m_DAO;
  }

  // Stores a new persistent session for the session's user (none for an
  // empty user id) and sets the cookie.
  void StartPersistentSession(const THttpSession& session, THttpRequest& request,
                              THttpResponse& response);
  // True when the request's cookie names a stored session: userId gets its
  // user and the session a new token and cookie. Store errors propagate.
  bool CheckPersistentSession(THttpRequest& request, THttpResponse& response, std::string& userId);
  // Deletes the stored session named by the cookie and always sends the
  // cookie's removal.
  void EndPersistentSession(THttpRequest& request, THttpResponse& response);
  void TerminatePersistentSessions();
  // The sessions of that user (compared trimmed and without case).
  void TerminatePersistentSessions(const std::string& userId);

 private:
  // A token replaced at most the grace period ago.
  struct TPreviousToken {
    std::string m_Successor;
    TDateTime m_Replaced = 0;
  };

  // Returns the new token.
  std::string Renew(TPersistentSessionPtr stored, const std::string& userId,
                    THttpResponse& response) NODRIX_REQUIRES(m_Lock);
  // The stored session of a token, also of a token in its grace period.
  TPersistentSessionPtr LoadCurrentOrPrevious(const std::string& token) NODRIX_REQUIRES(m_Lock);

  const TClock& m_Clock;
  mutable TMutex m_Lock;
  std::unique_ptr<TSessionDAO> m_DAO NODRIX_GUARDED_BY(m_Lock);
  std::unordered_map<std::string, TPreviousToken> m_PreviousTokens NODRIX_GUARDED_BY(m_Lock);
  std::string m_CookieName = "SID";  // set before the server starts
};
