// TSyncManager: the stored file sync.dat.
#include "foundation/runtime/Mutex.h"
#include "peers/SyncManager.h"

#include <filesystem>

#include "config/DataFiles.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/misc/TextUtils.h"
#include "foundation/runtime/Exceptions.h"
#include "peers/SyncManagerInternal.h"

namespace fs = std::filesystem;

namespace {

// Peers whose m_LastContacted lies more than this many days before now are dropped on load. The
// TDateTime difference is cast to a whole number, which truncates, so a difference of 7.9 still
// counts as 7 and the peer is kept. A difference of 8 is dropped.
constexpr int kPruneAfterDays = 7;
// By TKindIndex.
constexpr const char* kHistoryKeys[] = {"settingsVersions", "switchVersions"};
// Both arrays are indexed by TKindIndex, so the positions of kSettings and kSwitches decide which
// JSON key each kind reads and writes; reordering either array or the enum swaps the stored
// histories.
constexpr const char* kHighestKeys[] = {"highestSettingsVersion", "highestSwitchesVersion"};

}  // namespace

// A missing file only warns and leaves every in-memory field unchanged. A parse or type failure is
// caught at the end and logged. Any section applied before the throw stays applied, since each
// section is stored as soon as it is read.
void TSyncManager::LoadFromFile() {
  const std::string path = m_Links.m_DataDir + kSyncFile;
  if (!fs::exists(path)) {
    m_Logger.warn("Peer data file not found.");
    return;
  }
  try {
    const TJSONObjectPtr json = TJSONObject::LoadFromFile(m_Links.m_Files, path);
    if (json == nullptr || !json->IsObject()) {
      throw JSONException("Invalid peer data file");
    }
    // Peers are filtered in a local map and moved in under m_Lock in one step, so readers never
    // see a half-pruned registry. A file without "peers" keeps the current map.
    if (const TJSONObject* peers = json->GetValue("peers")) {
      TSyncPeerMap loaded = SyncPeersFromJSON(*peers);
      const TDateTime now = m_Links.m_Clock.Now();
      // erase returns the next iterator, so the loop advances by hand only in the keep branch. A
      // zero m_LastContacted means never contacted, and such a peer is kept whatever its age.
      for (auto it = loaded.begin(); it != loaded.end();) {
        const TSyncPeer& peer = it->second;
        if (!Compatible(peer.m_Version)) {
          m_Logger.warn("Removing peer with non compatible version(" + peer.m_Version + "); peer " +
                        peer.m_Host + " - " + peer.m_GlobalId + ".");
          it = loaded.erase(it);
        } else if (peer.m_LastContacted != 0 &&
                   static_cast<int64_t>(now - peer.m_LastContacted) > kPruneAfterDays) {
          m_Logger.warn("Removing peer not seen since " + FormatISODateTime(peer.m_LastContacted) +
                        "; peer " + peer.m_Host + " - " + peer.m_GlobalId + ".");
          it = loaded.erase(it);
        } else {
          ++it;
        }
      }
      TMutexLock lock(m_Lock);
      m_Peers = std::move(loaded);
    }
    if (const TJSONObject* table = json->GetValue("p2p")) {
      m_Discovery->LoadFromJson(*table);
    }
    if (const TJSONObject* blocked = json->GetValue("blocked")) {
      m_Discovery->LoadBlockedFromJson(*blocked);
    }
    // For each kind, RaiseHighest is called once per history entry and then once for the separate
    // highest key. A missing key gives an empty string to TVersion::Parse.
    for (const TKindIndex index : {kSwitches, kSettings}) {
      if (const TJSONObject* versions = json->GetValue(kHistoryKeys[index])) {
        m_Kinds[index].m_History.LoadFromJSON(*versions);
        // A file written before the newest version was kept apart.
        for (int i = 0; versions->IsArray() && i < versions->Count(); ++i) {
          m_Kinds[index].RaiseHighest(TVersion::Parse(versions->GetArrayString(i)));
        }
      }
      m_Kinds[index].RaiseHighest(TVersion::Parse(json->GetValueString(kHighestKeys[index], "")));
    }
    const TDateTime lastSync = json->GetValueDateTime("lastSync", 0);
    const std::string networks = json->GetValueString("multicastNetworks", "");
    // lastSync and networks are read before m_Lock is taken, so the lock covers only the
    // assignments. The network set is rebuilt from scratch, and empty pieces from an empty string
    // or a trailing comma are skipped.
    TMutexLock lock(m_Lock);
    m_LastSync = lastSync;
    m_MulticastNetworks.clear();
    for (const std::string& prefix : SplitList(',', networks)) {
      if (!prefix.empty()) {
        m_MulticastNetworks.insert(prefix);
      }
    }
    m_Logger.info("Peer data file loaded.");
  } catch (const std::exception& e) {
    m_Logger.error("Unable to read sync.dat: " + DescribeException(e));
  }
}

// Registry fields are copied under m_Lock in one block, and discovery and kind data are read
// outside it. Only the disk write is serialised by m_FileSaveLock, so concurrent saves do not
// interleave while m_Lock stays free during I/O.
void TSyncManager::SaveToFile() {
  try {
    TJSONObjectPtr json = TJSONObject::CreateObject();
    std::string networks;
    TDateTime lastSync = 0;
    {
      TMutexLock lock(m_Lock);
      json->SetValue("peers", SyncPeersToJSON(m_Peers));
      for (const std::string& prefix : m_MulticastNetworks) {
        // Joins the set in its iteration order with commas between entries. For example,
        // {"192.168.1.", "10.0.0."} is written as "10.0.0.,192.168.1.", as the load test checks.
        networks += (networks.empty() ? "" : ",") + prefix;
      }
      lastSync = m_LastSync;
    }
    json->SetValue("p2p", m_Discovery->SaveToJson());
    json->SetValue("blocked", m_Discovery->SaveBlockedToJson());
    for (const TKindIndex index : {kSwitches, kSettings}) {
      json->SetValue(kHistoryKeys[index], m_Kinds[index].m_History.SaveToJSON());
      json->SetValueString(kHighestKeys[index], m_Kinds[index].Highest().Id());
    }
    json->SetValueDateTime("lastSync", lastSync);
    json->SetValueString("multicastNetworks", networks);
    TMutexLock lock(m_FileSaveLock);
    json->SaveToFile(m_Links.m_Files, m_Links.m_DataDir + kSyncFile, true);
  } catch (const std::exception& e) {
    m_Logger.error("Unable to write sync.dat: " + DescribeException(e));
  }
}
