#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "foundation/eventlog/EventLogEntry.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"

class TEventLog;

// Puts failed log-ins into the event log (warnings) without letting a
// password-guessing flood fill it.
//
// A client's (see ClientAddressGroup) first failure is an entry of its own,
// with the administrator's name when it was typed. Its further failures
// within a minute of its last entry are counted and written as one "N more"
// entry once that minute is over, stamped with the last of them; a client
// quiet for a minute is forgotten. Entries that are due are written at the
// next failure of any client, by WriteDue (the log page calls it before it
// lists) and by Flush (at the stop).
//
// For everyone together at most kMaxEntriesPerMinute entries are written a
// minute; failures beyond that are counted and written as one entry of
// failures "from further addresses" as soon as a minute allows again. So the
// entries, and the clients remembered, stay few whatever comes in.
//
// Threading: every operation holds m_Lock.
class TFailedLoginEvents {
 public:
  static constexpr int kMaxEntriesPerMinute = 10;

  TFailedLoginEvents(TEventLog& eventLog, const TClock& clock);

  // adminName: the administrator's name when the failed log-in gave it,
  // else empty (anything else typed there may be a password).
  void Record(const std::string& address, const std::string& adminName);
  // Writes the counts whose minute is over.
  void WriteDue();
  // Writes every count not written yet.
  void Flush();

 private:
  struct TClient {
    std::string m_Address;  // as first seen; the entries name it
    TDateTime m_LastEntry;  // of the last entry about it
    int64_t m_Pending = 0;  // failures since then, not written yet
    TDateTime m_LastPending = 0;
  };

  void WriteDueLocked(TDateTime now, bool all) NODRIX_REQUIRES(m_Lock);
  // Takes one entry of the current minute's allowance; false when none is left.
  bool TakeAllowance(TDateTime now) NODRIX_REQUIRES(m_Lock);
  TEventLogEntryPtr NewEntry(const char* id, TDateTime when);

  TEventLog& m_EventLog;
  const TClock& m_Clock;
  TMutex m_Lock;
  std::map<std::string, TClient> m_Clients NODRIX_GUARDED_BY(m_Lock);  // by client group
  TDateTime m_MinuteStart NODRIX_GUARDED_BY(m_Lock) = 0;
  int m_EntriesThisMinute NODRIX_GUARDED_BY(m_Lock) = 0;
  int64_t m_Unlisted NODRIX_GUARDED_BY(m_Lock) = 0;  // failures beyond the allowance
  TDateTime m_LastUnlisted NODRIX_GUARDED_BY(m_Lock) = 0;
};
