#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "foundation/json/JSON.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/Runtime.h"

class TFileIOManager;
class TLogger;

// A stored log-in ("stay logged in"): the browser holds the token in a
// cookie; the id stays the same while the token changes at every restore.
class TPersistentSession : public TEntityObject {
 public:
  const std::string& GetId() const { return m_Id; }
  void SetId(std::string id) { m_Id = std::move(id); }
  const std::string& GetToken() const { return m_Token; }
  void SetToken(std::string token) { m_Token = std::move(token); }
  const std::string& GetUserId() const { return m_UserId; }
  void SetUserId(std::string userId) { m_UserId = std::move(userId); }
  TDateTime GetCreated() const { return m_Created; }
  void SetCreated(TDateTime created) { m_Created = created; }
  TDateTime GetLastAccess() const { return m_LastAccess; }
  void SetLastAccess(TDateTime lastAccess) { m_LastAccess = lastAccess; }

  bool IsClonable() const override { return true; }
  std::unique_ptr<TEntityObject> Clone() const override;
  std::string ToString() const override;

  // {"id", "tkn", "usr", "crt", "lst"}; missing members read as empty texts
  // and date-time 0.
  TJSONObjectPtr SaveToJSON() const;
  void LoadFromJSON(const TJSONObject& json);

 private:
  std::string m_Id;
  std::string m_Token;
  std::string m_UserId;
  TDateTime m_Created = 0;
  TDateTime m_LastAccess = 0;
};

using TPersistentSessionPtr = std::unique_ptr<TPersistentSession>;

// Stored sessions by id (owning) and by token. Every operation takes the
// modification lock; LockModifications holds it around a caller's steps.
class TPersistentSessionCollection {
 public:
  TPersistentSessionCollection() = default;
  TPersistentSessionCollection(const TPersistentSessionCollection&) = delete;
  TPersistentSessionCollection& operator=(const TPersistentSessionCollection&) = delete;

  // A session with the id of a stored one replaces it.
  void Add(TPersistentSessionPtr session);
  // Stores a copy: replaces the stored session of the same id (its old token
  // no longer finds it) or adds one.
  void Update(const TPersistentSession& session);
  // Removes the stored session of that id and both tokens.
  void Remove(const TPersistentSession& session);
  // Copies, or nullptr.
  TPersistentSessionPtr FindById(const std::string& id) const;
  TPersistentSessionPtr FindByToken(const std::string& token) const;
  // A copy of the session at that position in id order; EListError outside.
  TPersistentSessionPtr GetItem(int index) const;
  int Count() const;
  bool IsEmpty() const { return Count() == 0; }
  void Clear();

  void LockModifications() const NODRIX_ACQUIRE(m_Lock) { m_Lock.Lock(); }
  void UnlockModifications() const NODRIX_RELEASE(m_Lock) { m_Lock.Unlock(); }
  // Holds the modification lock for its scope.
  class NODRIX_SCOPED_CAPABILITY TGuard {
   public:
    explicit TGuard(const TPersistentSessionCollection& list) NODRIX_ACQUIRE(list.m_Lock)
        : m_Lock(list.m_Lock) {
      m_Lock.Lock();
    }
    ~TGuard() NODRIX_RELEASE() { m_Lock.Unlock(); }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;

   private:
    TRecursiveMutex& m_Lock;
  };

  // An array with one object per session, in id order.
  TJSONObjectPtr SaveToJSON() const;
  // Replaces the content. Elements that are not objects, or lack an id or a
  // token, cannot restore a log-in and are skipped.
  void LoadFromJSON(const TJSONObject& array);
  std::unique_ptr<TPersistentSessionCollection> Clone() const;

 private:
  void RemoveStored(const std::string& id) NODRIX_REQUIRES(m_Lock);

  mutable TRecursiveMutex m_Lock;
  std::map<std::string, TPersistentSessionPtr> m_Sessions NODRIX_GUARDED_BY(m_Lock);
  std::unordered_map<std::string, TPersistentSession*> m_SessionsByToken NODRIX_GUARDED_BY(m_Lock);
};

// Where persistent sessions are kept.
class TSessionDAO {
 public:
  virtual ~TSessionDAO() = default;

  virtual void Save(const TPersistentSession& session) = 0;
  // A copy of the session with that token, or nullptr.
  virtual TPersistentSessionPtr Load(const std::string& token) = 0;
  // A copy of every stored session.
  virtual std::unique_ptr<TPersistentSessionCollection> List() = 0;
  virtual void Delete(const std::string& token) = 0;

  void DeleteAll();
  // Deletes the sessions whose user id, trimmed and lower-cased, equals the
  // given one trimmed and lower-cased.
  void DeleteForUser(const std::string& userId);
};

// Sessions in memory only (the default store).
class TMemorySessionDAO : public TSessionDAO {
 public:
  void Save(const TPersistentSession& session) override;
  TPersistentSessionPtr Load(const std::string& token) override;
  std::unique_ptr<TPersistentSessionCollection> List() override;
  void Delete(const std::string& token) override;

 protected:
  TPersistentSessionCollection m_Sessions;
};

// Sessions in memory and in a file (sessions.dat), rewritten whole through
// the data-file manager after every change, so it is encrypted when the file
// is registered so. Write failures reach the caller of Save or Delete.
class TFileSessionDAO : public TMemorySessionDAO {
 public:
  // Loads the file when it exists. A file that cannot be read or parsed is
  // logged and the store keeps what was loaded before the failure.
  TFileSessionDAO(std::string filePath, TFileIOManager& files, TLogger& logger);

  void Save(const TPersistentSession& session) override;
  void Delete(const std::string& token) override;

 private:
  void LoadFile();
  void Write();

  const std::string m_FilePath;
  TFileIOManager& m_Files;
  TLogger& m_Logger;
};
