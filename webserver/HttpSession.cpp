/*
 * Implements per-browser session attributes, the list of live sessions, and the table of session
 * ids that expire when idle. Attributes sit in a name-keyed map under the session's attributes
 * lock; text values carry their own lock, so a value that other requests hold can be changed in
 * place. TSessionTable changes its state only under m_Lock. It gathers the ids of ended sessions
 * there and passes them to the end handler only after the lock is released. Each create or touch
 * first sweeps expired ids, at most about once a second.
 */
#include "webserver/HttpSession.h"

#include <vector>

#include "foundation/crypt/Crypt.h"
#include "foundation/crypt/Random.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/Mutex.h"

std::string THttpSessionValue::GetValueString() const {
  TMutexLock lock(m_CS);
  return m_ValueStr;
}

void THttpSessionValue::SetValueString(std::string value) {
  TMutexLock lock(m_CS);
  m_ValueStr = std::move(value);
}

// Returns a shared_ptr copy, so the object stays alive for this caller even if the attribute is
// replaced or removed afterwards.
std::shared_ptr<TEntityObject> THttpSession::GetAttribute(const std::string& name) const {
  TMutexLock lock(m_AttributesLock);
  auto found = m_Attributes.find(name);
  return found == m_Attributes.end() ? nullptr : found->second;
}

void THttpSession::SetAttribute(const std::string& name, std::unique_ptr<TEntityObject> object) {
  TMutexLock lock(m_AttributesLock);
  m_Attributes.insert_or_assign(name, std::shared_ptr<TEntityObject>(std::move(object)));
}

// The caller must hold m_AttributesLock. dynamic_cast yields nullptr for an object that is not a
// THttpSessionValue, so such attributes read as absent text.
THttpSessionValue* THttpSession::ValueAttribute(const std::string& name) const {
  auto found = m_Attributes.find(name);
  return found == m_Attributes.end() ? nullptr
                                     : dynamic_cast<THttpSessionValue*>(found->second.get());
}

void THttpSession::SetAttributeStr(const std::string& name, const std::string& value) {
  TMutexLock lock(m_AttributesLock);
  // An existing text value is changed in place, so requests that already hold it see the new text.
  // Any other object stored under the name is replaced by a new text value.
  if (THttpSessionValue* existing = ValueAttribute(name)) {
    existing->SetValueString(value);
  } else {
    m_Attributes.insert_or_assign(name, std::make_shared<THttpSessionValue>(value));
  }
}

void THttpSession::SetAttributeBool(const std::string& name, bool value) {
  SetAttributeStr(name, value ? "true" : "false");
}

std::string THttpSession::GetAttributeStr(const std::string& name) const {
  TMutexLock lock(m_AttributesLock);
  THttpSessionValue* value = ValueAttribute(name);
  return value == nullptr ? std::string() : value->GetValueString();
}

// Only the exact text "true" reads as true; "yes" or "TRUE" read as false.
bool THttpSession::GetAttributeBool(const std::string& name) const {
  return GetAttributeStr(name) == "true";
}

void THttpSession::RemoveAttribute(const std::string& name) {
  TMutexLock lock(m_AttributesLock);
  m_Attributes.erase(name);
}

void THttpSessionList::AddSession(THttpSessionPtr session) {
  TMutexLock lock(m_CS);
  // The id is copied out before the session is moved into the map; a second session with the same
  // id replaces the first.
  std::string id = session->GetSessionID();
  m_Sessions.insert_or_assign(std::move(id), std::move(session));
}

void THttpSessionList::RemoveSession(const std::string& sessionId) {
  TMutexLock lock(m_CS);
  m_Sessions.erase(sessionId);
}

THttpSessionPtr THttpSessionList::GetSession(const std::string& sessionId) const {
  TMutexLock lock(m_CS);
  auto found = m_Sessions.find(sessionId);
  // Returns a copy of the pointer, so a request keeps its session after RemoveSession.
  return found == m_Sessions.end() ? nullptr : found->second;
}

int THttpSessionList::Count() const {
  TMutexLock lock(m_CS);
  return static_cast<int>(m_Sessions.size());
}

std::string NewSessionToken() {
  // A new TRandom per call; the token is derived from 32 random characters through a SHA-256 key.
  return GenerateToken(TCipherKeySha256(TRandom().NextString(32)));
}

void TSessionTable::SetTimeoutSeconds(int seconds) {
  TMutexLock lock(m_Lock);
  m_TimeoutSeconds = seconds;
}

int TSessionTable::GetTimeoutSeconds() const {
  TMutexLock lock(m_Lock);
  return m_TimeoutSeconds;
}

// Stored without the lock, and Announce reads it without the lock too, so it must be set before
// sessions can end.
void TSessionTable::SetOnSessionEnd(TEndHandler handler) {
  m_OnSessionEnd = std::move(handler);
}

bool TSessionTable::Expired(TDateTime lastAccess, TDateTime now) const {
  // Strictly greater: with a 60-second time-out, an idle time of 60000 ms is alive and 60001 ms is
  // expired. Multiplying as int64_t keeps a large time-out from overflowing.
  return MillisecondsBetween(lastAccess, now) > int64_t{m_TimeoutSeconds} * 1000;
}

std::vector<std::string> TSessionTable::RemoveExpired(TDateTime now) {
  std::vector<std::string> ended;
  // A sweep over all sessions at most once a second keeps lookups cheap.
  if (MillisecondsBetween(m_LastSweep, now) < 1000 && m_LastSweep <= now) {
    return ended;
  }
  m_LastSweep = now;
  for (auto entry = m_LastAccess.begin(); entry != m_LastAccess.end();) {
    if (Expired(entry->second, now)) {
      ended.push_back(entry->first);
      // erase returns the next entry, so the loop goes on without using an invalidated iterator.
      entry = m_LastAccess.erase(entry);
    } else {
      ++entry;
    }
  }
  return ended;
}

// Runs without m_Lock held, so a handler that calls back into the table does not wait on the
// table's own lock.
void TSessionTable::Announce(const std::vector<std::string>& ended) const {
  if (m_OnSessionEnd) {
    for (const std::string& id : ended) {
      m_OnSessionEnd(id);
    }
  }
}

std::string TSessionTable::CreateSession() {
  // The token is made before the lock is taken, so random and hash work does not hold up other
  // requests.
  std::string id = NewSessionToken();
  std::vector<std::string> ended;
  {
    TMutexLock lock(m_Lock);
    TDateTime now = m_Clock.Now();
    ended = RemoveExpired(now);
    m_LastAccess[id] = now;
  }
  Announce(ended);
  return id;
}

bool TSessionTable::TouchSession(const std::string& sessionId) {
  std::vector<std::string> ended;
  bool alive = false;
  {
    TMutexLock lock(m_Lock);
    TDateTime now = m_Clock.Now();
    // The sweep may already have removed this id; it is then in ended, is not found below, and is
    // announced once.
    ended = RemoveExpired(now);
    auto found = m_LastAccess.find(sessionId);
    if (found != m_LastAccess.end()) {
      // Checked again here because the sweep is skipped within a second of the previous one.
      if (Expired(found->second, now)) {
        ended.push_back(sessionId);
        m_LastAccess.erase(found);
      } else {
        found->second = now;
        alive = true;
      }
    }
  }
  Announce(ended);
  return alive;
}

void TSessionTable::EndSession(const std::string& sessionId) {
  bool removed;
  {
    TMutexLock lock(m_Lock);
    removed = m_LastAccess.erase(sessionId) > 0;
  }
  if (removed) {
    // Announced only when the id was present, so a second EndSession or an unknown id announces
    // nothing.
    Announce({sessionId});
  }
}

void TSessionTable::EndSessionsExcept(const std::string& keptSessionId) {
  std::vector<std::string> ended;
  {
    TMutexLock lock(m_Lock);
    for (auto entry = m_LastAccess.begin(); entry != m_LastAccess.end();) {
      // Ids are never empty, so an empty keptSessionId matches none and ends every session. No
      // expiry sweep runs here.
      if (entry->first == keptSessionId) {
        ++entry;
      } else {
        ended.push_back(entry->first);
        entry = m_LastAccess.erase(entry);
      }
    }
  }
  Announce(ended);
}

int TSessionTable::Count() const {
  TMutexLock lock(m_Lock);
  // Counts expired ids that have not yet been swept.
  return static_cast<int>(m_LastAccess.size());
}
