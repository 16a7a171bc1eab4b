#pragma once

#include <atomic>
#include <string>

#include "foundation/json/JSON.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/Mutex.h"
#include "peers/Version.h"

// How a received version compares with what this computer holds.
enum class TReceivedVersion { rNewer, rKnown, rOlder, rFromTheFuture };

// One kind of synchronised data (the settings or the switch list) as this
// computer holds it: the state, its history and the newest version ever held.
//
// Threading: the history guards itself; m_ReceiveLock lets one received
// state in at a time and is taken before m_Lock.
struct TSyncKind {
  const char* m_Name = "";     // "settings" or "switches"
  const char* m_Capital = "";  // "Settings" or "Switches"
  mutable TMutex m_Lock;
  TMutex m_ReceiveLock;
  // Compact JSON text, a fraction of its tree's memory; empty until set.
  std::string m_State NODRIX_GUARDED_BY(m_Lock);
  TVersion m_Highest NODRIX_GUARDED_BY(m_Lock);  // the newest ever held, kept by Reset
  TVersionHistory m_History;
  std::atomic<bool> m_Sync{false};

  void Hold(std::string state);
  // The held state as a tree; none until set.
  TJSONObjectPtr HeldState() const;
  TVersion Highest() const;
  void RaiseHighest(const TVersion& version);
  TReceivedVersion Judge(const TVersion& received, const TClock& clock) const;
};
