#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/Runtime.h"
#include "foundation/runtime/TextCase.h"

class TClock;

// A text (or a Boolean as "true"/"false") kept as a session attribute.
class THttpSessionValue : public TEntityObject {
 public:
  explicit THttpSessionValue(std::string value = {}) : m_ValueStr(std::move(value)) {}

  std::string GetValueString() const;
  void SetValueString(std::string value);
  // True only for "true".
  bool GetValueBool() const { return GetValueString() == "true"; }
  void SetValueBool(bool value) { SetValueString(value ? "true" : "false"); }

 private:
  mutable TMutex m_CS;
  std::string m_ValueStr NODRIX_GUARDED_BY(m_CS);
};

// The short-lived session of one browser: the logged-in user's id and named
// attributes. Requests of the same browser may run at once, so attributes are
// shared pointers: an attribute replaced by one request stays valid for
// another that still uses it.
class THttpSession {
 public:
  // A session started by StartSession is always authenticated.
  THttpSession(std::string sessionId, std::string userId)
      : m_SessionId(std::move(sessionId)), m_User(std::move(userId)) {}
  THttpSession(const THttpSession&) = delete;
  THttpSession& operator=(const THttpSession&) = delete;

  const std::string& GetSessionID() const { return m_SessionId; }
  const std::string& GetUser() const { return m_User; }
  bool GetAuthenticated() const { return m_Authenticated; }

  // The object or nullptr.
  std::shared_ptr<TEntityObject> GetAttribute(const std::string& name) const;
  // The session takes the object; one stored under the name goes away.
  void SetAttribute(const std::string& name, std::unique_ptr<TEntityObject> object);
  void SetAttributeStr(const std::string& name, const std::string& value);
  void SetAttributeBool(const std::string& name, bool value);
  // Empty (false) when absent or not a text attribute.
  std::string GetAttributeStr(const std::string& name) const;
  bool GetAttributeBool(const std::string& name) const;
  void RemoveAttribute(const std::string& name);

  // For callers that need several steps as one.
  void LockSession() NODRIX_ACQUIRE(m_Lock) { m_Lock.Lock(); }
  void UnlockSession() NODRIX_RELEASE(m_Lock) { m_Lock.Unlock(); }

 private:
  THttpSessionValue* ValueAttribute(const std::string& name) const
      NODRIX_REQUIRES(m_AttributesLock);

  const std::string m_SessionId;
  const std::string m_User;
  const bool m_Authenticated = true;
  TRecursiveMutex m_Lock;  // LockSession / UnlockSession

  mutable TMutex m_AttributesLock;
  std::map<std::string, std::shared_ptr<TEntityObject>, TCaseInsensitiveLess> m_Attributes
      NODRIX_GUARDED_BY(m_AttributesLock);
};

using THttpSessionPtr = std::shared_ptr<THttpSession>;

// The live sessions by id. Removing a session does not end requests that
// still hold it; it goes away with the last of them.
class THttpSessionList {
 public:
  void AddSession(THttpSessionPtr session);
  void RemoveSession(const std::string& sessionId);
  // nullptr when there is none.
  THttpSessionPtr GetSession(const std::string& sessionId) const;
  int Count() const;

 private:
  mutable TMutex m_CS;
  std::unordered_map<std::string, THttpSessionPtr> m_Sessions NODRIX_GUARDED_BY(m_CS);
};

// The session ids that the server hands out in its own cookie: created at
// log-in, ended at log-off, and expired after the idle time-out without
// requests. Every end (also by expiry) is announced to the end handler.
// Ids are 44 random letters and digits. Thread-safe.
class TSessionTable {
 public:
  using TEndHandler = std::function<void(const std::string& sessionId)>;

  explicit TSessionTable(const TClock& clock) : m_Clock(clock) {}

  void SetTimeoutSeconds(int seconds);
  int GetTimeoutSeconds() const;
  // Called outside the table's lock.
  void SetOnSessionEnd(TEndHandler handler);

  std::string CreateSession();
  // True for a live session, whose idle time starts again.
  bool TouchSession(const std::string& sessionId);
  void EndSession(const std::string& sessionId);
  // Ends every session but keptSessionId (empty: every one).
  void EndSessionsExcept(const std::string& keptSessionId);
  int Count() const;

 private:
  // Ends the sessions idle for longer than the time-out; returns their ids.
  std::vector<std::string> RemoveExpired(TDateTime now) NODRIX_REQUIRES(m_Lock);
  void Announce(const std::vector<std::string>& ended) const;
  bool Expired(TDateTime lastAccess, TDateTime now) const NODRIX_REQUIRES(m_Lock);

  const TClock& m_Clock;
  mutable TMutex m_Lock;
  std::unordered_map<std::string, TDateTime> m_LastAccess NODRIX_GUARDED_BY(m_Lock);
  int m_TimeoutSeconds NODRIX_GUARDED_BY(m_Lock) = 60;
  TDateTime m_LastSweep NODRIX_GUARDED_BY(m_Lock) = 0;
  TEndHandler m_OnSessionEnd;  // set before use
};

// 44 random letters and digits, for session ids and log-in tokens.
std::string NewSessionToken();
