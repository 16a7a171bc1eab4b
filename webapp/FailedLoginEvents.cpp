/*
 * Rate-limits failed log-in warnings. Record logs a client group's first failure and counts the
 * later ones. WriteDueLocked, reached from Record, WriteDue and Flush under m_Lock, turns counts
 * over a minute old into summary entries. TakeAllowance is the one budget shared by all clients,
 * and anything it refuses goes to m_Unlisted, written later as one "others" entry.
 */
#include "webapp/FailedLoginEvents.h"

#include <algorithm>

#include "foundation/eventlog/EventLog.h"
#include "foundation/misc/ClientAddress.h"
#include "foundation/runtime/Mutex.h"

namespace {

// TDateTime counts days, so this is one minute; the test converts with 86,400 seconds a day.
constexpr TDateTime kMinute = 1.0 / (24 * 60);

}  // namespace

TFailedLoginEvents::TFailedLoginEvents(TEventLog& eventLog, const TClock& clock)
    : m_EventLog(eventLog), m_Clock(clock) {}

void TFailedLoginEvents::Record(const std::string& address, const std::string& adminName) {
  const TDateTime now = m_Clock.Now();
  TMutexLock lock(m_Lock);
  // Writing what is due first lets a returning client's old count be written, or the client
  // forgotten, before this failure is looked up.
  WriteDueLocked(now, false);
  const std::string group = ClientAddressGroup(address);
  if (auto known = m_Clients.find(group); known != m_Clients.end()) {
    ++known->second.m_Pending;
    known->second.m_LastPending = now;
    return;
  }
  if (!TakeAllowance(now)) {
    ++m_Unlisted;
    m_LastUnlisted = now;
    return;
  }
  TEventLogEntryPtr entry =
      NewEntry(adminName.empty() ? "log-event.login.failed" : "log-event.login.failed.user", now);
  entry->AddParam(address);
  if (!adminName.empty()) {
    entry->AddParam(adminName);
  }
  m_EventLog.Log(std::move(entry));
  m_Clients[group] = {address, now};
}

void TFailedLoginEvents::WriteDue() {
  const TDateTime now = m_Clock.Now();
  TMutexLock lock(m_Lock);
  WriteDueLocked(now, false);
}

void TFailedLoginEvents::Flush() {
  const TDateTime now = m_Clock.Now();
  TMutexLock lock(m_Lock);
  WriteDueLocked(now, true);
}

// all: the stop; every count is written, allowance or not.
void TFailedLoginEvents::WriteDueLocked(TDateTime now, bool all) {
  if (m_Unlisted > 0 && (all || TakeAllowance(now))) {
    TEventLogEntryPtr entry = NewEntry("log-event.login.failed.others", m_LastUnlisted);
    entry->AddParam(m_Unlisted);
    m_EventLog.Log(std::move(entry));
    m_Unlisted = 0;
  }
  for (auto it = m_Clients.begin(); it != m_Clients.end();) {
    TClient& client = it->second;
    if (!all && now - client.m_LastEntry < kMinute) {
      ++it;
      continue;
    }
    // A client whose minute is over with nothing pending is dropped, so its next failure is a
    // fresh entry again.
    if (client.m_Pending == 0) {
      it = m_Clients.erase(it);
      continue;
    }
    if (all || TakeAllowance(now)) {
      TEventLogEntryPtr entry = NewEntry("log-event.login.failed.more", client.m_LastPending);
      entry->AddParam(client.m_Address).AddParam(client.m_Pending);
      m_EventLog.Log(std::move(entry));
      client.m_LastEntry = now;
      client.m_Pending = 0;
      ++it;
    } else {
      // Without allowance the count moves to the others tally and the client is dropped, so no
      // failure is lost and the map stays small.
      m_Unlisted += client.m_Pending;
      m_LastUnlisted = std::max(m_LastUnlisted, client.m_LastPending);
      it = m_Clients.erase(it);
    }
  }
}

bool TFailedLoginEvents::TakeAllowance(TDateTime now) {
  // The second test restarts the window if the clock went backwards.
  if (now - m_MinuteStart >= kMinute || now < m_MinuteStart) {
    m_MinuteStart = now;
    m_EntriesThisMinute = 0;
  }
  if (m_EntriesThisMinute >= kMaxEntriesPerMinute) {
    return false;
  }
  ++m_EntriesThisMinute;
  return true;
}

TEventLogEntryPtr TFailedLoginEvents::NewEntry(const char* id, TDateTime when) {
  return m_EventLog.New(id, when, TLogCategory::lcApp, TLogSeverityLevel::slWarning);
}
