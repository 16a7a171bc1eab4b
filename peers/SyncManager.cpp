/*
 * Builds and configures the synchronisation. The constructor names both kinds and wires the
 * discovery's callbacks to a peer-id file in the data directory, to RegisterPeer and to the
 * envelope, so every discovery message is sealed and opened under the network key. The setters
 * hold each kind's serialised current state; SyncSettings and SyncSwitches also hand it to
 * Distribute when that kind is synchronised. SetPassPhrase and SetSync end in UpdateNetwork, so
 * the network follows the key and the flags, and RefreshAdvertisedProperties publishes versions
 * and flags through the discovery. Reset forgets peers, queue and histories; Shutdown stops
 * everything.
 */
#include "peers/SyncManager.h"

#include <fstream>

#include "foundation/concurrent/ExecutorService.h"
#include "foundation/crypt/PassPhraseStrength.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/TextUtils.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Mutex.h"
#include "platform/os/PlatformFiles.h"
#include "switch/ProgrammedSwitchList.h"
#include "switch/SwitchSettings.h"

// The rest of this class, by concern: SyncManagerPeers.cpp,
// SyncManagerReceive.cpp, SyncManagerPush.cpp, SyncManagerNetwork.cpp,
// SyncManagerActions.cpp and SyncManagerFile.cpp.

namespace {

// Appended to m_DataDir, which ends with "/".
constexpr const char* kPeerIdFile = "peer.id";

}  // namespace

TSyncManager::TSyncManager(TSyncManagerLinks links)
    : m_Links(std::move(links)),
      m_Logger(m_Links.m_Logger),
      m_Envelope(m_Links.m_Logger, m_Links.m_Clock) {
  m_Kinds[kSettings].m_Name = "settings";
  m_Kinds[kSettings].m_Capital = "Settings";
  m_Kinds[kSwitches].m_Name = "switches";
  m_Kinds[kSwitches].m_Capital = "Switches";
  m_Discovery = std::make_unique<TPeerDiscovery>(m_Links.m_Discovery);
  const std::string idPath = m_Links.m_DataDir + kPeerIdFile;
  // An absent or empty file gives an empty id.
  m_Discovery->m_OnLoadPeerId = [idPath]() {
    std::ifstream file(idPath);
    std::string id;
    std::getline(file, id);
    return id;
  };
  // An id once stored is never replaced; only this service may read it.
  m_Discovery->m_OnSavePeerId = [idPath](const std::string& id) {
    // file_exists is not an error: the id already stored stays, whoever wrote it.
    const std::error_code error = CreateNewPrivateFile(idPath, id + "\n");
    if (error && error != std::errc::file_exists) {
      throw Exception("Could not write " + idPath + ": " + error.message());
    }
  };
  // Each peer event of the discovery goes to the registry.
  m_Discovery->m_OnPeerUpdate = [this](const TPeer& peer, TPeerStatus previous, int flag) {
    RegisterPeer(peer, previous, flag);
  };
  // These capture this; Shutdown stops the discovery before the object goes, so no filter runs on
  // a destroyed envelope.
  m_Discovery->m_FilterIn = [this](TPeerMessageKind kind, const std::string& message,
                                   const std::string& request) {
    return m_Envelope.Open(kind, message, request);
  };
  m_Discovery->m_FilterOut = [this](TPeerMessageKind kind, const std::string& text,
                                    const std::string& request) {
    return m_Envelope.Seal(kind, text, request);
  };
}

TSyncManager::~TSyncManager() {
  Shutdown();
}

void TSyncManager::Shutdown() {
  // Clears the flag and revokes the lifetime first, so no new task or event starts while the
  // network and then the discovery stop.
  m_Started = false;
  m_Lifetime.Revoke();
  StopNetwork();
  // Its tasks call back into this object.
  m_Discovery->Shutdown();
}

void TSyncManager::SetCurrentVersion(const std::string& version) {
  m_CurrentVersion = version;
  const std::vector<std::string> parts = SplitList('.', version);
  int major = 0;
  int minor = 0;
  try {
    if (parts.size() >= 2) {
      major = std::stoi(parts[0]);
      minor = std::stoi(parts[1]);
    }
  } catch (const std::exception&) {
    major = minor = 0;
  }
  m_CurrentVersionMajor = major;
  m_CurrentVersionMinor = minor;
}

void TSyncManager::SetPassPhrase(const std::string& passPhrase) {
  std::string key;
  // Empty phrase: empty key; weak one: a warning and an empty key; only a strong one derives a
  // key.
  if (!passPhrase.empty() && JudgePassPhrase(passPhrase) != TPassPhraseStrength::psStrong) {
    // A phrase stored before this check: the service runs, the network waits.
    m_Logger.warn(
        "The network pass phrase is too weak: the peer network stays off until a stronger one "
        "is set");
  } else if (!passPhrase.empty()) {
    key = DeriveNetworkKey(passPhrase, m_Links.m_KeyCost);
  }
  // Set in every case, so a weak or empty phrase also drops any earlier key.
  m_Envelope.SetKey(std::move(key));
  UpdateNetwork();
}

bool TSyncManager::HasPassPhrase() const {
  return m_Envelope.HasKey();
}

void TSyncManager::SetSettings(const TSettings& settings) {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  settings.SaveSharedToJSON(json.get());
  m_Kinds[kSettings].Hold(json->Serialize());
  // The settings' own sync flag in this state, the baseline SyncSettings compares the next change
  // against.
  m_HeldSettingsSyncOn = settings.Get(&TSettingsValues::m_SettingsSync);
}

void TSyncManager::SetSwitches(const TProgrammedSwitchList& switches) {
  m_Kinds[kSwitches].Hold(switches.SaveToJSON()->Serialize());
}

void TSyncManager::SetSyncSettings(bool on) {
  SetSync(kSettings, on);
}

void TSyncManager::SetSyncSwitches(bool on) {
  SetSync(kSwitches, on);
}

void TSyncManager::SetSync(TKindIndex kind, bool on) {
  // exchange returns the old flag, so only turning on to off clears the history and m_LastSync;
  // m_Highest stays, and older versions are still refused.
  const bool was = m_Kinds[kind].m_Sync.exchange(on);
  if (was && !on) {
    m_Kinds[kind].m_History.Clear();
    TMutexLock lock(m_Lock);
    m_LastSync = 0;
  }
  // The advertisement is refreshed only once started.
  if (m_Started) {
    RefreshAdvertisedProperties();
  }
  UpdateNetwork();
}

void TSyncManager::SyncSettings(const TSettings& settings) {
  TSyncKind& kind = m_Kinds[kSettings];
  TJSONObjectPtr json = TJSONObject::CreateObject();
  settings.SaveSharedToJSON(json.get());
  const bool on = settings.Get(&TSettingsValues::m_SettingsSync);
  // With the flag off before and on now, the change is held and only logged; the next change, on
  // both times, is distributed.
  const bool wasOn = m_HeldSettingsSyncOn.exchange(on);
  kind.Hold(json->Serialize());
  if (on && wasOn) {
    m_Logger.info("Settings sync enabled, distributing changes...");
    Distribute(kSettings, *json);
  } else if (on) {
    m_Logger.info("Settings sync enabled, will start distributing changes on next update.");
  }
}

void TSyncManager::SyncSwitches(const TProgrammedSwitchList& switches) {
  TSyncKind& kind = m_Kinds[kSwitches];
  TJSONObjectPtr json = switches.SaveToJSON();
  kind.Hold(json->Serialize());
  // Unlike settings, the kind's own m_Sync flag decides.
  if (kind.m_Sync) {
    m_Logger.info("Switches sync enabled, distributing changes...");
    Distribute(kSwitches, *json);
  }
}

void TSyncManager::RefreshAdvertisedProperties() {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValueString("v", m_CurrentVersion);
  json->SetValueBoolean("sw", SyncingSwitches());
  json->SetValueBoolean("sett", SyncingSettings());
  // The current version ids of both kinds, so peers can compare them with their own.
  json->SetValueString("settv", m_Kinds[kSettings].m_History.CurrentId());
  json->SetValueString("swv", m_Kinds[kSwitches].m_History.CurrentId());
  if (m_MacAddresses) {
    json->SetValue("mac", TJSONObject::CreateArray(m_MacAddresses()));
  }
  m_Discovery->SetAdditionalProperties(json->Serialize());
}

void TSyncManager::Reset() {
  m_Logger.info("Resetting sync...");
  {
    // The order the header sets: the settings' lock, the switches', then m_Lock.
    TMutexLock settings(m_Kinds[kSettings].m_Lock);
    TMutexLock switches(m_Kinds[kSwitches].m_Lock);
    TMutexLock lock(m_Lock);
    m_Peers.clear();
    m_Discovery->Reset();
    m_SyncQueue.clear();
    m_CurrentSyncTask.reset();
    m_Kinds[kSettings].m_History.Clear();
    m_Kinds[kSwitches].m_History.Clear();
    m_LastSync = 0;
    m_MulticastNetworks.clear();
  }
  m_Logger.info("Sync has been reset");
  // Outside the block: m_FileSaveLock is taken with none of those locks held.
  SaveToFile();
}

void TSyncManager::GetCurrentVersions(std::string& settingsVersion,
                                      std::string& switchesVersion) const {
  // Without the kind's lock: the history guards itself.
  settingsVersion = m_Kinds[kSettings].m_History.CurrentId();
  switchesVersion = m_Kinds[kSwitches].m_History.CurrentId();
}

TDateTime TSyncManager::GetLastSyncTime() const {
  TMutexLock lock(m_Lock);
  return m_LastSync;
}
