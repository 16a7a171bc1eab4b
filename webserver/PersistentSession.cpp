/*
 * Implements stored log-ins and the stores that keep them. A session serialises to a small JSON
 * object. The collection indexes sessions by id in an owning map and by token through raw pointers
 * into those sessions, all under one recursive lock. Every insert and removal goes through Add and
 * RemoveStored, which keep the two indexes in step, and lookups hand out copies. The memory store
 * wraps one collection, and the file store loads its file once on construction and rewrites it
 * whole after each change while holding the collection's guard.
 */
#include "webserver/PersistentSession.h"

#include <filesystem>
#include <vector>

#include "foundation/io/FileIOManager.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/TextCase.h"
#include "webserver/WebText.h"

std::unique_ptr<TEntityObject> TPersistentSession::Clone() const {
  return std::make_unique<TPersistentSession>(*this);
}

// For example a token "k9Xq…" shows as "k9Xq***".
std::string TPersistentSession::ToString() const {
  // The token is a credential: only its first characters appear in logs.
  return "PersistentSession@" + ObjectAddress(this) + "[id=" + m_Id +
         ", token=" + m_Token.substr(0, 4) + "***, user=" + m_UserId + "]";
}

TJSONObjectPtr TPersistentSession::SaveToJSON() const {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValueString("id", m_Id);
  json->SetValueString("tkn", m_Token);
  json->SetValueString("usr", m_UserId);
  json->SetValueDateTime("crt", m_Created);
  json->SetValueDateTime("lst", m_LastAccess);
  return json;
}

// Missing members leave empty texts and 0; the collection's LoadFromJSON then drops entries whose
// id or token is empty.
void TPersistentSession::LoadFromJSON(const TJSONObject& json) {
  m_Id = json.GetValueString("id", "");
  m_Token = json.GetValueString("tkn", "");
  m_UserId = json.GetValueString("usr", "");
  m_Created = json.GetValueDateTime("crt", 0);
  m_LastAccess = json.GetValueDateTime("lst", 0);
}

// The token entry is erased first because its key is read from the session that erasing the map
// entry frees. The caller must hold m_Lock.
void TPersistentSessionCollection::RemoveStored(const std::string& id) {
  auto stored = m_Sessions.find(id);
  if (stored != m_Sessions.end()) {
    m_SessionsByToken.erase(stored->second->GetToken());
    m_Sessions.erase(stored);
  }
}

// Removing by id first drops the old token's entry, so a replaced session leaves no pointer to
// freed memory. A token already held by a session of another id is repointed to this one.
void TPersistentSessionCollection::Add(TPersistentSessionPtr session) {
  TMutexLock lock(m_Lock);
  RemoveStored(session->GetId());
  m_SessionsByToken[session->GetToken()] = session.get();
  // The id is copied out before the emplace, so the key is never read from the pointer that is
  // being moved into the value.
  std::string id = session->GetId();
  m_Sessions.emplace(std::move(id), std::move(session));
}

void TPersistentSessionCollection::Update(const TPersistentSession& session) {
  Add(CloneAs(session));
}

// The id and the token of the passed session may belong to two different stored sessions, and both
// are removed.
void TPersistentSessionCollection::Remove(const TPersistentSession& session) {
  TMutexLock lock(m_Lock);
  RemoveStored(session.GetId());
  auto byToken = m_SessionsByToken.find(session.GetToken());
  if (byToken != m_SessionsByToken.end()) {
    RemoveStored(byToken->second->GetId());
  }
}

TPersistentSessionPtr TPersistentSessionCollection::FindById(const std::string& id) const {
  TMutexLock lock(m_Lock);
  auto found = m_Sessions.find(id);
  return found == m_Sessions.end() ? nullptr : CloneAs(*found->second);
}

TPersistentSessionPtr TPersistentSessionCollection::FindByToken(const std::string& token) const {
  TMutexLock lock(m_Lock);
  auto found = m_SessionsByToken.find(token);
  return found == m_SessionsByToken.end() ? nullptr : CloneAs(*found->second);
}

TPersistentSessionPtr TPersistentSessionCollection::GetItem(int index) const {
  TMutexLock lock(m_Lock);
  if (index < 0 || index >= static_cast<int>(m_Sessions.size())) {
    ThrowListIndexError(index);
  }
  // The index counts positions in the std::map, which is id order, and std::next walks there step
  // by step.
  return CloneAs(*std::next(m_Sessions.begin(), index)->second);
}

int TPersistentSessionCollection::Count() const {
  TMutexLock lock(m_Lock);
  return static_cast<int>(m_Sessions.size());
}

void TPersistentSessionCollection::Clear() {
  TMutexLock lock(m_Lock);
  m_SessionsByToken.clear();
  m_Sessions.clear();
}

TJSONObjectPtr TPersistentSessionCollection::SaveToJSON() const {
  TMutexLock lock(m_Lock);
  TJSONObjectPtr array = TJSONObject::CreateArray();
  for (const auto& [id, session] : m_Sessions) {
    array->AddArrayItem(session->SaveToJSON());
  }
  return array;
}

// Clear and Add take the lock again, which works only because it is a recursive mutex. A later
// element with an id already loaded replaces the earlier one.
void TPersistentSessionCollection::LoadFromJSON(const TJSONObject& array) {
  TMutexLock lock(m_Lock);
  Clear();
  for (int i = 0; i < array.Count(); ++i) {
    const TJSONObject& element = array.GetArrayItem(i);
    if (!element.IsObject()) {
      continue;
    }
    auto session = std::make_unique<TPersistentSession>();
    session->LoadFromJSON(element);
    if (!session->GetId().empty() && !session->GetToken().empty()) {
      Add(std::move(session));
    }
  }
}

// Each session is cloned, so the copy shares no objects with this collection.
std::unique_ptr<TPersistentSessionCollection> TPersistentSessionCollection::Clone() const {
  TMutexLock lock(m_Lock);
  auto copy = std::make_unique<TPersistentSessionCollection>();
  for (const auto& [id, session] : m_Sessions) {
    copy->Add(CloneAs(*session));
  }
  return copy;
}

void TSessionDAO::DeleteAll() {
  // The loop runs over a List copy, so Delete can change the store without shifting the indices
  // being walked.
  std::unique_ptr<TPersistentSessionCollection> sessions = List();
  for (int i = 0; i < sessions->Count(); ++i) {
    Delete(sessions->GetItem(i)->GetToken());
  }
}

void TSessionDAO::DeleteForUser(const std::string& userId) {
  // For example " Alice " and "alice" match.
  const std::string wanted = LowerCase(Trim(userId));
  std::unique_ptr<TPersistentSessionCollection> sessions = List();
  for (int i = 0; i < sessions->Count(); ++i) {
    TPersistentSessionPtr session = sessions->GetItem(i);
    if (LowerCase(Trim(session->GetUserId())) == wanted) {
      Delete(session->GetToken());
    }
  }
}

void TMemorySessionDAO::Save(const TPersistentSession& session) {
  m_Sessions.Update(session);
}

TPersistentSessionPtr TMemorySessionDAO::Load(const std::string& token) {
  return m_Sessions.FindByToken(token);
}

std::unique_ptr<TPersistentSessionCollection> TMemorySessionDAO::List() {
  return m_Sessions.Clone();
}

void TMemorySessionDAO::Delete(const std::string& token) {
  // The guard keeps the lookup and the removal together, so no other thread changes the session in
  // between. The inner calls relock the same recursive mutex.
  TPersistentSessionCollection::TGuard guard(m_Sessions);
  TPersistentSessionPtr stored = m_Sessions.FindByToken(token);
  if (stored != nullptr) {
    m_Sessions.Remove(*stored);
  }
}

TFileSessionDAO::TFileSessionDAO(std::string filePath, TFileIOManager& files, TLogger& logger)
    : m_FilePath(std::move(filePath)), m_Files(files), m_Logger(logger) {
  LoadFile();
}

void TFileSessionDAO::LoadFile() {
  m_Logger.debug("Loading sessions from file: " + m_FilePath);
  std::error_code error;
  // The error_code overload does not throw, and when the check itself fails exists returns false,
  // so the file is treated as absent.
  if (!std::filesystem::exists(m_FilePath, error)) {
    m_Logger.info("Sessions file not found: " + m_FilePath);
    return;
  }
  try {
    TJSONObjectPtr json = TJSONObject::LoadFromFile(m_Files, m_FilePath);
    // A top-level value that is not an array is ignored and the store stays empty.
    if (json->IsArray()) {
      m_Sessions.LoadFromJSON(*json);
    }
    m_Logger.debug("Sessions loaded");
  } catch (const std::exception& e) {
    m_Logger.error("Exception while loading sessions - " + DescribeException(e));
  }
}

// The whole collection, serialised and written under its modification lock,
// so that concurrent changes are written one after the other.
void TFileSessionDAO::Write() {
  m_Files.SaveContent(m_FilePath, m_Sessions.SaveToJSON()->ToString(true));
}

void TFileSessionDAO::Save(const TPersistentSession& session) {
  // The guard spans both the memory change and the write, so concurrent saves reach the file in
  // the order they changed the collection.
  TPersistentSessionCollection::TGuard guard(m_Sessions);
  TMemorySessionDAO::Save(session);
  Write();
}

void TFileSessionDAO::Delete(const std::string& token) {
  TPersistentSessionCollection::TGuard guard(m_Sessions);
  TMemorySessionDAO::Delete(token);
  Write();
}
