// TSyncManager: the registry of known peers.
#include "foundation/runtime/Mutex.h"
#include "peers/SyncManager.h"

#include "foundation/logging/Logger.h"
#include "foundation/misc/TextUtils.h"
#include "peers/SyncManagerInternal.h"

using sync_internal::NetworkPrefix;

// Only verified peers with a preferred endpoint are registered. Their network prefix is recorded
// as reached by multicast, which removes it from the explorer's candidates. Flag 0 means
// discovery; any other value means a status change.
void TSyncManager::RegisterPeer(const TPeer& peer, TPeerStatus previous, int flag) {
  const std::optional<TPeerEndPoint> preferred = peer.GetPreferredEndPoint();
  if (!peer.m_Verified || !preferred) {
    return;
  }
  {
    TMutexLock lock(m_Lock);
    m_MulticastNetworks.insert(NetworkPrefix(preferred->m_Host));
  }
  m_Logger.debug(std::string("Peer ") + (flag == 0 ? "discovered" : "status changed") + ": " +
                 peer.ToString() + " (previously " + PeerStatusName(previous) + ")");
  TSyncPeer syncPeer;
  syncPeer.m_GlobalId = peer.m_GlobalId;
  syncPeer.m_Host = peer.m_Name;
  syncPeer.m_Ip = preferred->m_Host;
  syncPeer.m_Port = preferred->m_Port;
  syncPeer.m_LastContacted = preferred->m_LastSeen;
  // Version, sync flags, versions and MAC addresses come from the peer's advertised JSON. Missing
  // or unparsable text leaves them at their defaults, and an empty version counts as compatible.
  if (!peer.m_Additional.empty()) {
    const TJSONObjectPtr additional = TJSONObject::Parse(peer.m_Additional);
    if (additional && additional->IsObject()) {
      syncPeer.m_Version = additional->GetValueString("v", "");
      syncPeer.m_SyncSwitches = additional->GetValueBoolean("sw", false);
      syncPeer.m_SyncSettings = additional->GetValueBoolean("sett", false);
      syncPeer.m_SettingsVersion = additional->GetValueString("settv", "");
      syncPeer.m_SwitchesVersion = additional->GetValueString("swv", "");
      syncPeer.m_MacAddresses = MacAddressesFromJSON(additional->GetValue("mac"));
    }
  }
  bool added = false;
  // Each registration saves the file. The found callback fires only for peers new to the map, on
  // discovery or on the transition into psActive, so re-registering a known peer stays silent.
  AddOrUpdate(syncPeer, &added, true);
  const bool nowActive =
      peer.m_Status == TPeerStatus::psActive && previous != TPeerStatus::psActive;
  if (added && (flag == 0 || nowActive) && m_OnPeerFound) {
    m_OnPeerFound(syncPeer);
  }
}

// Same path as registration, but the file is not saved.
void TSyncManager::AddDummyPeer(const TSyncPeer& peer) {
  bool added = false;
  AddOrUpdate(peer, &added, false);
  if (added) {
    m_Logger.info("Added dummy peer: " + peer.ToString());
  }
}

bool TSyncManager::Compatible(const std::string& version) const {
  if (version.empty() || m_CurrentVersion.empty() || version == m_CurrentVersion) {
    return true;
  }
  const std::vector<std::string> parts = SplitList('.', version);
  if (parts.size() < 2) {
    return false;
  }
  try {
    size_t end = 0;
    const int major = std::stoi(parts[0], &end);
    if (end != parts[0].size()) {
      return false;
    }
    const int minor = std::stoi(parts[1], &end);
    return end == parts[1].size() && major == m_CurrentVersionMajor &&
           minor == m_CurrentVersionMinor;
  } catch (const std::exception&) {
    return false;
  }
}

// A known entry is replaced whole, or removed if it is now incompatible. A new peer is added only
// while the map holds fewer than kMaxPeers; otherwise it is dropped silently. The file is saved in
// every case except refusing a new incompatible peer.
void TSyncManager::AddOrUpdate(TSyncPeer peer, bool* added, bool save) {
  const bool compatible = Compatible(peer.m_Version);
  {
    TMutexLock lock(m_Lock);
    const auto found = m_Peers.find(peer.m_GlobalId);
    if (found != m_Peers.end()) {
      if (compatible) {
        found->second = peer;
      } else {
        m_Logger.warn("Removing peer with non compatible version(" + peer.m_Version + "); peer " +
                      peer.m_Host + ".");
        m_Peers.erase(found);
      }
    } else if (!compatible) {
      m_Logger.warn("Won't add peer with non compatible version(" + peer.m_Version + "); peer " +
                    peer.m_Host + ".");
      return;
    } else if (m_Peers.size() < kMaxPeers) {
      m_Peers.emplace(peer.m_GlobalId, peer);
      *added = true;
    }
  }
  if (save) {
    SaveToFile();
  }
}

// Unknown ids are ignored. Recording a version also counts as contact at the current time.
void TSyncManager::RecordPeerVersion(TKindIndex kind, const std::string& peerId,
                                     const std::string& version) {
  TMutexLock lock(m_Lock);
  const auto found = m_Peers.find(peerId);
  if (found == m_Peers.end()) {
    return;
  }
  (kind == kSettings ? found->second.m_SettingsVersion : found->second.m_SwitchesVersion) = version;
  found->second.m_LastContacted = m_Links.m_Clock.Now();
}

// The peer goes from discovery first and then from the registry; blocking is passed to discovery
// by id.
void TSyncManager::RemovePeer(const std::string& id, bool blockPeer) {
  m_Discovery->Remove(id);
  {
    TMutexLock lock(m_Lock);
    m_Peers.erase(id);
  }
  if (blockPeer) {
    m_Discovery->BlockPeer(id);
  }
}

// Returns a copy, so callers iterate without holding m_Lock.
TSyncPeerMap TSyncManager::GetSyncPeers() const {
  TMutexLock lock(m_Lock);
  return m_Peers;
}

size_t TSyncManager::PeerCount() const {
  TMutexLock lock(m_Lock);
  return m_Peers.size();
}
