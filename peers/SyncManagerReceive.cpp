// TSyncManager: whether a state another computer sent is taken, and taking it.
#include "foundation/runtime/Mutex.h"
#include "peers/SyncManager.h"

#include "foundation/logging/Logger.h"
#include "switch/ProgrammedSwitchList.h"
#include "switch/SwitchSettings.h"

// Only rNewer lets a version through. The direction word goes into the log, for example "Ignoring
// switches sync response with older version: …".
bool TSyncManager::Refused(TKindIndex index, const TVersion& received,
                           const char* direction) const {
  const char* why = nullptr;
  switch (m_Kinds[index].Judge(received, m_Links.m_Clock)) {
    case TReceivedVersion::rNewer:
      return false;
    case TReceivedVersion::rKnown:
      why = " with known version: ";
      break;
    case TReceivedVersion::rOlder:
      why = " with older version: ";
      break;
    case TReceivedVersion::rFromTheFuture:
      why = " with a version from the future: ";
      break;
  }
  m_Logger.info(std::string("Ignoring ") + m_Kinds[index].m_Name + " sync " + direction + why +
                received.Id());
  return true;
}

// The version is judged again under m_ReceiveLock, because another receive may have taken a newer
// state after the caller's check. States from peers not in the registry are refused until they are
// registered. After the application's callback, the state is held, added to history, raised as
// highest and advertised. Then the sender's version is recorded and the file saved.
bool TSyncManager::TakeReceived(TKindIndex index, const TJSONObject& state,
                                const std::string& versionId, const std::string& peerId) {
  TSyncKind& kind = m_Kinds[index];
  // One received state at a time; the held state's lock is not held while
  // the application applies it, as a local save takes the locks the other
  // way round.
  TMutexLock receiving(kind.m_ReceiveLock);
  const TVersion version = TVersion::Parse(versionId);
  const TReceivedVersion verdict = kind.Judge(version, m_Links.m_Clock);
  if (verdict == TReceivedVersion::rKnown) {
    m_Logger.info(std::string(kind.m_Capital) + " sync previously received: " + versionId);
    return false;
  }
  if (verdict != TReceivedVersion::rNewer) {
    // A newer state was taken since it was judged.
    return false;
  }
  std::optional<TSyncPeer> sender;
  {
    TMutexLock lock(m_Lock);
    if (const auto found = m_Peers.find(peerId); found != m_Peers.end()) {
      sender = found->second;
    }
  }
  if (!sender) {
    m_Logger.info(std::string(kind.m_Capital) +
                  " sync from unknown peer, ignoring for the moment: " + peerId);
    return false;
  }
  if (index == kSettings) {
    TSettings settings;
    settings.LoadFromJSON(&state);
    if (m_OnSettingsReceived) {
      m_OnSettingsReceived(settings, *sender);
    }
    m_HeldSettingsSyncOn = settings.Get(&TSettingsValues::m_SettingsSync);
  } else {
    TProgrammedSwitchList switches;
    switches.LoadFromJSON(state, m_Links.m_Clock);
    if (m_OnSwitchesReceived) {
      m_OnSwitchesReceived(switches, *sender);
    }
  }
  // These updates follow the callback, so a version is recorded as held only after the application
  // has applied its state.
  kind.Hold(state.Serialize());
  kind.m_History.Add(version);
  kind.RaiseHighest(version);
  RefreshAdvertisedProperties();
  {
    TMutexLock lock(m_Lock);
    m_LastSync = m_Links.m_Clock.Now();
  }
  RecordPeerVersion(index, peerId, versionId);
  SaveToFile();
  return true;
}
