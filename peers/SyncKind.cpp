#include "peers/SyncKind.h"

#include "foundation/runtime/Mutex.h"
#include "peers/PeerEnvelope.h"

void TSyncKind::Hold(std::string state) {
  TMutexLock lock(m_Lock);
  m_State = std::move(state);
}

TJSONObjectPtr TSyncKind::HeldState() const {
  TMutexLock lock(m_Lock);
  return m_State.empty() ? nullptr : TJSONObject::Parse(m_State);
}

TVersion TSyncKind::Highest() const {
  TMutexLock lock(m_Lock);
  return m_Highest;
}

void TSyncKind::RaiseHighest(const TVersion& version) {
  TMutexLock lock(m_Lock);
  if (version.IsHigherThan(&m_Highest)) {
    m_Highest = version;
  }
}

TReceivedVersion TSyncKind::Judge(const TVersion& received, const TClock& clock) const {
  if (m_History.Contains(&received)) {
    return TReceivedVersion::rKnown;
  }
  // Below the newest ever held, also one the history forgot (a reset, or
  // synchronisation off and on): taking it would bring back what a later
  // version deleted.
  if (Highest().IsHigherThan(&received)) {
    return TReceivedVersion::rOlder;
  }
  // Taking it would put the newest ever held out of reach for good.
  const int64_t latest = (UnixMilliseconds(clock) + TPeerEnvelope::kWindowMs) / 1000;
  if (received.Timestamp() > latest) {
    return TReceivedVersion::rFromTheFuture;
  }
  return TReceivedVersion::rNewer;
}
