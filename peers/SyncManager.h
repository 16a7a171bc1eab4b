#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/concurrent/Lifetime.h"
#include "foundation/crypt/KeyDerivation.h"
#include "foundation/json/JSON.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/Mutex.h"
#include "peers/PeerDiscovery.h"
#include "peers/PeerEnvelope.h"
#include "peers/SyncKind.h"
#include "peers/SyncPeer.h"
#include "peers/Version.h"

class TExecutorService;
class TFileIOManager;
class TLogger;
class TPageContext;
class TProgrammedSwitchList;
class TSettings;
class TWebServer;

// What the synchronisation works with; every member must outlive it.
struct TSyncManagerLinks {
  TLogger& m_Logger;  // "server"
  TPeerDiscoveryLinks m_Discovery;
  std::string m_DataDir;    // sync.dat and peer.id; ends with "/"
  TFileIOManager& m_Files;  // reads and writes sync.dat
  const TClock& m_Clock = TClock::System();
  std::string m_ExecutorName = "nodrix-sync";
  // The web-server port the network explorer looks for.
  int m_ExplorerPort = 2388;
  // Until the explorer's first scan.
  std::chrono::milliseconds m_ExplorerFirstDelay{120'000};
  // What deriving the network key from the pass phrase costs.
  TScryptCost m_KeyCost = kNetworkKeyCost;
};

// Keeps the settings and the switch list of the computers of one network in
// step. Every local change gets a version id and is pushed to the peers the
// discovery verified; pushes from peers arrive at "_sync"; the newer version
// wins, an older or known one is refused and answered with the own state.
// A version older than the newest one this computer ever held is refused
// too, after a reset as well, so that a deleted switch cannot come back.
// Everything exchanged with other computers is sealed (TPeerEnvelope) under
// a key derived from the network pass phrase; without a strong one nothing
// is sent or read.
//
// The peer network (discovery and every task here) runs only while at least
// one kind is synchronised and a pass phrase is set.
//
// Threading: every operation may be called from any thread. Each kind's
// held state and history are guarded by that kind's lock; the peer list,
// the task queue and the networks by m_Lock; sync.dat is written under
// m_FileSaveLock. Events are set before Start and run on worker or request
// threads.
//
// Lock order, the same in every file of this class, outermost first: a
// kind's m_ReceiveLock; the kinds' m_Lock (both in Reset, the settings' first); m_Lock;
// the discovery's and a history's own locks. m_FileSaveLock is taken with
// none of these held but a m_ReceiveLock. m_NetworkLock is taken alone
// (the discovery's lock inside it).
class TSyncManager {
 public:
  enum TKindIndex { kSettings = 0, kSwitches = 1 };
  static constexpr size_t kMaxPeers = TPeerDiscovery::kMaxPeers;
  static constexpr int kWorkers = 5;

  explicit TSyncManager(TSyncManagerLinks links);
  ~TSyncManager();
  TSyncManager(const TSyncManager&) = delete;
  TSyncManager& operator=(const TSyncManager&) = delete;

  // Settings and switches another computer sent, and a newly found peer.
  std::function<void(const TSettings&, const TSyncPeer&)> m_OnSettingsReceived;
  std::function<void(const TProgrammedSwitchList&, const TSyncPeer&)> m_OnSwitchesReceived;
  std::function<void(const TSyncPeer&)> m_OnPeerFound;
  // This computer's MAC addresses, advertised so that the others can wake
  // it (set before Start); none when unset.
  std::function<std::vector<std::string>()> m_MacAddresses;

  // "a.b.c.d": peers of another major.minor are neither added nor kept.
  void SetCurrentVersion(const std::string& version);
  const std::string& CurrentVersion() const { return m_CurrentVersion; }
  // Derives the key (about 0.4 s at the production cost) and takes effect
  // at once. Empty, or too weak (JudgePassPhrase, logged), stops the
  // network until a strong one is set.
  void SetPassPhrase(const std::string& passPhrase);
  bool HasPassPhrase() const;

  // The current state, without distributing it.
  void SetSettings(const TSettings& settings);
  void SetSwitches(const TProgrammedSwitchList& switches);
  // Turning a kind off clears its history and the last synchronisation time
  // (the newest version ever held stays).
  void SetSyncSettings(bool on);
  void SetSyncSwitches(bool on);
  bool SyncingSettings() const { return m_Kinds[kSettings].m_Sync; }
  bool SyncingSwitches() const { return m_Kinds[kSwitches].m_Sync; }
  // A local change: held, and pushed to every peer when that kind is
  // synchronised (settings only when they were synchronised before too).
  void SyncSettings(const TSettings& settings);
  void SyncSwitches(const TProgrammedSwitchList& switches);

  // Registers "_sync" and "_peer" on the context "nodrix" (raises Exception
  // "Undefined application context on web server" without it), before the
  // server serves.
  void RegisterActions(TWebServer& server);
  // Takes the server's port; the network follows the synchronisation flags
  // from now on.
  void Start(TWebServer& server);
  bool Started() const { return m_Started; }
  // For good: the network stops, and no task or event of this object runs
  // any more once it returns (it waits for the ones in progress).
  void Shutdown();
  bool NetworkRunning() const;
  // Forgets every peer, the queued pushes, both histories and the networks;
  // keeps the newest version of each kind ever held.
  void Reset();
  void LoadFromFile();
  void SaveToFile();

  void RemovePeer(const std::string& id, bool blockPeer);
  // Adds or updates as a peer found by the discovery would be, without
  // saving sync.dat.
  void AddDummyPeer(const TSyncPeer& peer);
  TSyncPeerMap GetSyncPeers() const;
  void GetCurrentVersions(std::string& settingsVersion, std::string& switchesVersion) const;
  TDateTime GetLastSyncTime() const;
  size_t PeerCount() const;
  std::string OwnPeerId() const { return m_Discovery->OwnId(); }
  std::string OwnName() const { return m_Discovery->Name(); }
  TPeerDiscovery& Discovery() { return *m_Discovery; }
  // Seals and opens every message between this computer and the others
  // (also those of other peer actions), under the network key.
  TPeerEnvelope& Envelope() { return m_Envelope; }
  const TPeerDiscovery& Discovery() const { return *m_Discovery; }

  // The work of the tasks, one step each; public so that tests drive them.
  // A push to the next peer of the current task; false when nothing was due.
  bool RunOneSync();
  void MonitorPeers();
  void RegisterPeer(const TPeer& peer, TPeerStatus previous, int flag);
  // The answer to a "_sync" body (not sealed).
  std::string AnswerSync(const std::string& body);
  std::vector<std::string> ExplorerCandidates() const;
  void ExploreNetworks();
  // Queues every known peer for a check; each CheckKnownPeer takes one and
  // pings it when it was last contacted more than two minutes ago.
  void QueueKnownPeerChecks();
  void CheckKnownPeer();
  size_t QueuedTasks() const;

 private:
  // One distribution of one version to a set of peers.
  struct TSyncTask;

  // SyncManager.cpp: the held states and what the advertisement says of them.
  void SetSync(TKindIndex kind, bool on);
  void RefreshAdvertisedProperties();
  // SyncManagerPeers.cpp: the registry of known peers.
  void AddOrUpdate(TSyncPeer peer, bool* added, bool save);
  bool Compatible(const std::string& version) const;
  void RecordPeerVersion(TKindIndex kind, const std::string& peerId, const std::string& version);
  // SyncManagerReceive.cpp: states other computers send.
  // Logs why a version is not taken; false for none. direction: "request"
  // or "response".
  bool Refused(TKindIndex kind, const TVersion& received, const char* direction) const;
  // A received state: taken when its version is new and the sender known.
  bool TakeReceived(TKindIndex kind, const TJSONObject& state, const std::string& versionId,
                    const std::string& peerId);
  // SyncManagerPush.cpp: the queue of pushes.
  void Distribute(TKindIndex kind, const TJSONObject& state);
  void QueueTask(TKindIndex kind, TJSONObjectPtr state, const std::string& version,
                 std::vector<TSyncPeer> peers);
  bool Push(const TSyncTask& task, const TSyncPeer& peer);
  // SyncManagerNetwork.cpp: the discovery, the tasks and the explorer.
  void UpdateNetwork();
  void StartNetwork();
  void StopNetwork();
  // SyncManagerActions.cpp: "_sync".
  void AnswerSyncAction(TPageContext& context);
  // SyncManagerFile.cpp holds LoadFromFile and SaveToFile.

  TSyncManagerLinks m_Links;
  TLogger& m_Logger;
  std::unique_ptr<TPeerDiscovery> m_Discovery;
  std::string m_CurrentVersion;
  int m_CurrentVersionMajor = 0;
  int m_CurrentVersionMinor = 0;
  TSyncKind m_Kinds[2];
  std::atomic<bool> m_HeldSettingsSyncOn{false};
  std::atomic<bool> m_Started{false};

  TPeerEnvelope m_Envelope;

  mutable TMutex m_Lock;
  TSyncPeerMap m_Peers NODRIX_GUARDED_BY(m_Lock);
  std::set<std::string> m_MulticastNetworks NODRIX_GUARDED_BY(m_Lock);
  std::deque<std::shared_ptr<TSyncTask>> m_SyncQueue NODRIX_GUARDED_BY(m_Lock);
  std::shared_ptr<TSyncTask> m_CurrentSyncTask NODRIX_GUARDED_BY(m_Lock);
  std::deque<std::string> m_CheckPeersQueue NODRIX_GUARDED_BY(m_Lock);
  TDateTime m_LastSync NODRIX_GUARDED_BY(m_Lock) = 0;

  TMutex m_FileSaveLock;
  TMutex m_NetworkLock;  // starting and stopping the network
  std::unique_ptr<TExecutorService> m_ExecutorSvc NODRIX_GUARDED_BY(m_NetworkLock);
  TLifetime m_Lifetime;  // last: revoked first (Shutdown revokes it before that)
};
