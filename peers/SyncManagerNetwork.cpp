// TSyncManager: starting and stopping the peer network, its tasks, the
// checks of known peers and the network explorer.
#include "foundation/runtime/Mutex.h"
#include "peers/SyncManager.h"

#include <algorithm>

#include "foundation/concurrent/ExecutorService.h"
#include "foundation/logging/Logger.h"
#include "peers/SyncManagerInternal.h"
#include "platform/PlatformNetwork.h"
#include "webserver/WebServer.h"

using sync_internal::NetworkPrefix;

namespace {

// Connect timeout per address for the explorer's TCP probe. With two /24 prefixes (510
// candidates), a sweep where every probe waits the full timeout lasts about 510 × 200 ms ≈ 102 s.
constexpr int kProbeTimeoutMs = 200;
// A known peer is pinged again only when its last contact is more than two minutes old. A gap of
// exactly 120 000 ms does not qualify, as the recheck test shows.
constexpr int64_t kRecheckAfterMs = 120'000;

// Builds a recurrent task that first runs after initialMs and then every delayMs. The owner handle
// ties it to the manager's lifetime. run is moved into the callback, so each task holds its own
// copy.
std::unique_ptr<TExecutionTask> Task(const std::string& name, int initialMs, int delayMs,
                                     TLifetime::THandle owner, std::function<void()> run) {
  auto task = std::make_unique<TExecutionTask>(name);
  task->SetRecurrent(true);
  task->SetInitialDelay(TTimeSpan::FromMilliseconds(initialMs));
  task->SetDelay(TTimeSpan::FromMilliseconds(delayMs));
  task->SetOwner(std::move(owner));
  task->SetOnExecute([run = std::move(run)](TExecutionTask&) { run(); });
  return task;
}

}  // namespace

// The discovery port is taken from the web server before the network can start. m_Started gates
// UpdateNetwork, so UpdateNetwork calls made before Start leave the network stopped.
void TSyncManager::Start(TWebServer& server) {
  m_Logger.debug("Initializing Sync manager...");
  m_Discovery->SetPort(server.GetListeningPort());
  m_Started = true;
  RefreshAdvertisedProperties();
  UpdateNetwork();
  m_Logger.debug("Sync manager initialized.");
}

bool TSyncManager::NetworkRunning() const {
  return m_Discovery->Running();
}

void TSyncManager::UpdateNetwork() {
  // The network runs only while the manager is started, at least one kind is synchronised and a
  // pass phrase is held. Losing any of the three stops it at the next UpdateNetwork.
  const bool wanted = m_Started && (SyncingSettings() || SyncingSwitches()) && HasPassPhrase();
  if (wanted) {
    StartNetwork();
  } else {
    StopNetwork();
  }
}

// A non-null m_ExecutorSvc marks the network as running, so repeated StartNetwork calls return
// early. m_NetworkLock serialises start against stop.
void TSyncManager::StartNetwork() {
  TMutexLock lock(m_NetworkLock);
  if (m_ExecutorSvc) {
    return;
  }
  m_Logger.info("Starting the peer network");
  m_Discovery->Start();
  m_ExecutorSvc = std::make_unique<TExecutorService>(m_Links.m_ExecutorName);
  const TLifetime::THandle owner = m_Lifetime.Handle();
  // Each worker index adds one push task and one peer-check task. All of them pull work from the
  // shared m_SyncQueue and m_CheckPeersQueue under m_Lock.
  for (int i = 1; i <= kWorkers; ++i) {
    m_ExecutorSvc->Submit(
        Task("sync-out-" + std::to_string(i), 3000, 10'000, owner, [this] { RunOneSync(); }));
    m_ExecutorSvc->Submit(Task("peer-check-" + std::to_string(i), 30'000, 20'000, owner,
                               [this] { CheckKnownPeer(); }));
  }
  // The monitor first runs after 3 s and then every 30 s. The check-peers refill runs after 20 s
  // and then every 10 min. The explorer first waits the configured delay and then repeats every 30
  // min.
  m_ExecutorSvc->Submit(Task("sync-monitor", 3000, 30'000, owner, [this] { MonitorPeers(); }));
  m_ExecutorSvc->Submit(
      Task("check-peers", 20'000, 600'000, owner, [this] { QueueKnownPeerChecks(); }));
  m_ExecutorSvc->Submit(Task("sync-net-explorer",
                             static_cast<int>(m_Links.m_ExplorerFirstDelay.count()), 1'800'000,
                             owner, [this] { ExploreNetworks(); }));
}

// The executor service goes first, then discovery stops. A null executor means the network is
// already stopped, so a second call does nothing.
void TSyncManager::StopNetwork() {
  TMutexLock lock(m_NetworkLock);
  if (!m_ExecutorSvc) {
    return;
  }
  m_Logger.info("Stopping the peer network");
  m_ExecutorSvc.reset();
  m_Discovery->Stop();
}

void TSyncManager::QueueKnownPeerChecks() {
  TMutexLock lock(m_Lock);
  // The queue is rebuilt rather than appended, so each id appears once even if a refill comes
  // before the previous round was drained.
  m_CheckPeersQueue.clear();
  for (const auto& [id, peer] : m_Peers) {
    m_CheckPeersQueue.push_back(id);
  }
}

// Each run takes one id from the queue. The peer is copied out under m_Lock and pinged without the
// lock, so a slow ping does not block the registry. Ids of peers removed since queuing, and peers
// heard from within two minutes, are consumed without a ping.
void TSyncManager::CheckKnownPeer() {
  if (!SyncingSettings() && !SyncingSwitches()) {
    return;
  }
  std::optional<TSyncPeer> peer;
  {
    TMutexLock lock(m_Lock);
    if (m_CheckPeersQueue.empty()) {
      return;
    }
    const std::string id = m_CheckPeersQueue.front();
    m_CheckPeersQueue.pop_front();
    const auto found = m_Peers.find(id);
    if (found != m_Peers.end() && MillisecondsBetween(found->second.m_LastContacted,
                                                      m_Links.m_Clock.Now()) > kRecheckAfterMs) {
      peer = found->second;
    }
  }
  if (peer) {
    m_Logger.debug("Checking on peer: " + peer->ToString());
    if (const std::optional<TPeer> answered = m_Discovery->PingAndAdd(peer->m_Ip, peer->m_Port)) {
      // Flag 1 makes RegisterPeer log a status change. The peer is reported as found only if it is
      // new to the map and has just become active.
      RegisterPeer(*answered, TPeerStatus::psUnknown, 1);
    }
  }
}

std::vector<std::string> TSyncManager::ExplorerCandidates() const {
  const std::vector<std::string> local = m_Links.m_Discovery.m_LocalAddresses
                                             ? m_Links.m_Discovery.m_LocalAddresses()
                                             : std::vector<std::string>();
  std::vector<std::string> prefixes;
  std::set<std::string> excluded(local.begin(), local.end());
  {
    TMutexLock lock(m_Lock);
    for (const std::string& address : local) {
      const std::string prefix = NetworkPrefix(address);
      // Loopback, addresses without a dot, prefixes already seen through multicast and duplicate
      // prefixes are skipped.
      if (address != "127.0.0.1" && !prefix.empty() && !m_MulticastNetworks.contains(prefix) &&
          std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end()) {
        prefixes.push_back(prefix);
      }
    }
    for (const auto& [id, peer] : m_Peers) {
      excluded.insert(peer.m_Ip);
    }
  }
  std::vector<std::string> candidates;
  for (int n = 0; n <= 255; ++n) {
    for (const std::string& prefix : prefixes) {
      const std::string address = prefix + std::to_string(n);
      if (!excluded.contains(address)) {
        candidates.push_back(address);
      }
    }
  }
  return candidates;
}

void TSyncManager::ExploreNetworks() {
  TStopWatch watch;
  watch.Start();
  const std::vector<std::string> candidates = ExplorerCandidates();
  int found = 0;
  // Exceptions are caught per address, so one failed probe does not end the sweep. found counts
  // open ports, not peers that answered the ping.
  for (const std::string& address : candidates) {
    try {
      if (!ProbeTcpPort(address, m_Links.m_ExplorerPort, kProbeTimeoutMs)) {
        continue;
      }
      m_Logger.info("Possible peer detected on " + address);
      ++found;
      m_Logger.debug("Ping & add peer: " + address);
      if (const std::optional<TPeer> peer =
              m_Discovery->PingAndAdd(address, m_Links.m_ExplorerPort)) {
        RegisterPeer(*peer, TPeerStatus::psUnknown, 0);
      }
    } catch (const std::exception& e) {
      m_Logger.warn("Unexpected exception in network explorer:" + DescribeException(e, ":") +
                    " - " + address);
    }
  }
  watch.Stop();
  m_Logger.info("Explored " + std::to_string(candidates.size()) + " addresses in " +
                watch.ToString() + ". " + std::to_string(found) + " possible peers found.");
}
