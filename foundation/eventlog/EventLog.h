#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "foundation/concurrent/Atomic.h"
#include "foundation/concurrent/ConcurrentObjectList.h"
#include "foundation/eventlog/EventLogEntry.h"
#include "foundation/io/DataFile.h"
#include "foundation/json/JSON.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/Runtime.h"

// The user-visible history of the service. Entries live in memory in
// ascending time order and are appended, one compact JSON object per CR LF
// line, to the open file (event.log). On the first entry of a new day the
// file is rolled into event-<yesterday as yyyymmdd>.log, rolled files last
// written more than 30 whole days ago are deleted and entries older than 30
// whole days are dropped.
//
// Threading: Log, ClearLog, SaveToJSON, LoadFromJSON, FilePath and the roll
// run under the entry list's modification lock, so they happen one at a time;
// a reader walking Items() holds LockModifications for the whole walk.
class TEventLog : public TEntityObject {
 public:
  // Empty, enabled, without a file; the current day comes from clock, which
  // must outlive the log.
  explicit TEventLog(const TClock& clock = TClock::System());
  ~TEventLog() override;

  // A new entry stamped with the clock's now (or timestamp), for the caller
  // to fill with parameters and hand to Log.
  TEventLogEntryPtr New(std::string messageId, TLogCategory category,
                        TLogSeverityLevel severity) const;
  TEventLogEntryPtr New(std::string messageId, TDateTime timestamp, TLogCategory category,
                        TLogSeverityLevel severity) const;

  // Adds the entry to the list and, while enabled, rolls the file when the
  // day has changed and appends the entry's line. A failed write is logged
  // and the entry stays in memory.
  void Log(TEventLogEntryPtr entry);

  // The open file's path; empty without a file (or after Disable).
  std::string FilePath() const;
  // Closes any open file and opens path for appending, creating it when
  // missing. Raises EFOpenError when the file cannot be opened (for example
  // while another process holds it); the log then has no file. An empty
  // path only closes; after Disable nothing is opened.
  void SetFilePath(const std::string& path);

  // Diagnostics go to logger (not owned, may be null).
  void SetLogger(TLogger* logger) { m_Logger.store(logger); }

  // Inserts the entries of a file into the list; the open file is unchanged.
  // Blank lines, lines that are not JSON and JSON values that are not objects
  // are skipped. Raises EFOpenError when the file cannot be opened, and
  // passes on every other error (a malformed number inside a line, an object
  // without "id", "ts", "ct" or "sv"); the entries read before stay.
  void LoadFromFile(const std::string& path);

  // At start-up, after SetFilePath: rolls the file when it was last written
  // before today, then deletes the old rolled files.
  void InitialRollFile();

  // Frees all entries and, while enabled with a file open, deletes the live
  // file and every rolled file, then starts an empty live file.
  void ClearLog();

  // Stops all file activity for good (closing the open file); entries are
  // still collected in memory.
  void Disable();
  bool IsEnabled() const { return m_Enabled.GetValue(); }

  int Count() const { return m_Events.Count(); }
  bool IsEmpty() const { return m_Events.IsEmpty(); }
  // The entry at index (0 is the oldest); EListError outside the list. Valid
  // while the caller holds LockModifications.
  const TEventLogEntry& Items(int index) const { return *m_Events.GetItem(index); }
  void LockModifications() { m_Events.LockModifications(); }
  void UnlockModifications() { m_Events.UnlockModifications(); }

  // Holds the modification lock for a scope, for a reader walking Items.
  class TWalkGuard {
   public:
    explicit TWalkGuard(TEventLog& log) : m_Log(log) { m_Log.LockModifications(); }
    ~TWalkGuard() { m_Log.UnlockModifications(); }
    TWalkGuard(const TWalkGuard&) = delete;
    TWalkGuard& operator=(const TWalkGuard&) = delete;

   private:
    TEventLog& m_Log;
  };

  // The entries' objects in list order.
  TJSONObjectPtr SaveToJSON() const;
  // Replaces the list with the objects of an array (other items skipped);
  // a value that is not an array changes nothing. Raises like
  // TEventLogEntry::LoadFromJSON, leaving the list as it was.
  void LoadFromJSON(const TJSONObject& json);

 private:
  using TEventList = TConcurrentObjectList<TEventLogEntryPtr>;

  // Holds the list's modification lock for a scope.
  class TModificationGuard {
   public:
    explicit TModificationGuard(TEventList& events) : m_Events(events) {
      m_Events.LockModifications();
    }
    ~TModificationGuard() { m_Events.UnlockModifications(); }
    TModificationGuard(const TModificationGuard&) = delete;
    TModificationGuard& operator=(const TModificationGuard&) = delete;

   private:
    TEventList& m_Events;
  };

  // All below run with the modification lock held.
  void SetCurrentDay(TDateTime now);
  void WriteLine(const std::string& line);
  // Opens the file again for appending; a failure is logged and leaves the
  // log without a file.
  void ReopenFile();
  void RollFile(TDateTime now);
  void MoveToRolledFile(const std::string& livePath, const std::string& rolledPath);
  void DeleteOldFiles(TDateTime now);
  void DropOldEntries(TDateTime now);
  void DeleteAllFiles();

  void LogText(const TLevel& level, const std::string& text) const;

  const TClock& m_Clock;
  // Locking is not a change, so const operations take the lock too.
  mutable TEventList m_Events;
  std::unique_ptr<TDataFile> m_File;  // guarded by the modification lock
  TDateTime m_CurrentDateEnd = 0;     // guarded by the modification lock
  TDateTime m_CurrentDateStart = 0;   // guarded by the modification lock
  TAtomicBoolean m_Enabled{true};
  std::atomic<TLogger*> m_Logger{nullptr};
};

// One line of an event log file as the loader reads it: the JSON object, or
// nullptr for a blank line, a line that is not JSON (cut short by a crash,
// or garbage) and a JSON value that is no object.
TJSONObjectPtr ParseEventLogLine(const std::string& line);
