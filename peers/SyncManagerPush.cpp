// TSyncManager: the queue of pushes to the peers and the pushes themselves.
#include "foundation/runtime/Mutex.h"
#include "peers/SyncManager.h"

#include <algorithm>

#include "foundation/logging/Logger.h"
#include "foundation/runtime/Exceptions.h"
#include "peers/HttpClient.h"
#include "peers/PeerPostAction.h"
#include "peers/SyncManagerInternal.h"

namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr int kReadTimeoutMs = 8000;

}  // namespace

// One distribution of one version to a set of peers.
struct TSyncManager::TSyncTask {
  TKindIndex m_Kind;
  TJSONObjectPtr m_State;
  std::string m_Version;
  std::deque<TSyncPeer> m_PeerQueue;  // guarded by the manager's m_Lock
  // m_Total is fixed at queuing. m_Ok and m_Failed are atomic because workers pushing different
  // peers of the same task update them without m_Lock.
  int m_Total = 0;
  std::atomic<int> m_Ok{0};
  std::atomic<int> m_Failed{0};
};

void TSyncManager::Distribute(TKindIndex kind, const TJSONObject& state) {
  // A change made here must win over every version held before, also over
  // one stamped ahead by a computer whose clock runs fast: peers take only
  // what is newer than the newest they held.
  uint32_t seconds = static_cast<uint32_t>(UnixMilliseconds(m_Links.m_Clock) / 1000);
  // For example, with the clock at second 1000 and the highest held version stamped 1200, the new
  // version gets 1201.
  seconds = std::max(seconds, m_Kinds[kind].Highest().Timestamp() + 1);
  // The version is stamped, raised as highest and advertised before the peer list is copied, so a
  // peer checking in meanwhile already sees it.
  const TVersion version = m_Kinds[kind].m_History.GenerateNewVersion(seconds);
  m_Kinds[kind].RaiseHighest(version);
  RefreshAdvertisedProperties();
  std::vector<TSyncPeer> peers;
  for (auto& [id, peer] : GetSyncPeers()) {
    peers.push_back(peer);
  }
  // The state is cloned, so later changes to the caller's object do not alter the push. Every
  // known peer is queued, whatever its sync flags.
  QueueTask(kind, state.Clone(), version.Id(), std::move(peers));
  TMutexLock lock(m_Lock);
  m_LastSync = m_Links.m_Clock.Now();
}

void TSyncManager::QueueTask(TKindIndex kind, TJSONObjectPtr state, const std::string& version,
                             std::vector<TSyncPeer> peers) {
  // The task is filled completely before it enters m_SyncQueue under m_Lock, so workers never see
  // a partly built task.
  auto task = std::make_shared<TSyncTask>();
  task->m_Kind = kind;
  task->m_State = std::move(state);
  task->m_Version = version;
  task->m_PeerQueue.assign(peers.begin(), peers.end());
  task->m_Total = static_cast<int>(peers.size());
  TMutexLock lock(m_Lock);
  m_SyncQueue.push_back(std::move(task));
}

size_t TSyncManager::QueuedTasks() const {
  TMutexLock lock(m_Lock);
  // The task in progress counts as well, so a task whose peer queue is empty still counts until a
  // worker retires it.
  return m_SyncQueue.size() + (m_CurrentSyncTask ? 1 : 0);
}

// Returns false only when no task is in progress or queued, so looping until false drains
// everything. A task with no peers left is retired by a separate call that returns true. The
// current task stays in m_CurrentSyncTask across calls, so workers share it one peer at a time.
bool TSyncManager::RunOneSync() {
  std::shared_ptr<TSyncTask> task;
  TSyncPeer peer;
  {
    TMutexLock lock(m_Lock);
    if (!m_CurrentSyncTask) {
      if (m_SyncQueue.empty()) {
        m_Logger.debug("No sync task to process.");
        return false;
      }
      m_Logger.info("Init peer sync.");
      m_CurrentSyncTask = m_SyncQueue.front();
      m_SyncQueue.pop_front();
    }
    if (m_CurrentSyncTask->m_PeerQueue.empty()) {
      m_Logger.info("No more peers in sync task.");
      m_CurrentSyncTask.reset();
      return true;
    }
    task = m_CurrentSyncTask;
    peer = task->m_PeerQueue.front();
    task->m_PeerQueue.pop_front();
  }
  m_Logger.info(std::string("Synching ") + m_Kinds[task->m_Kind].m_Name +
                " with peer: " + peer.ToString());
  // Push runs outside m_Lock. The shared_ptr keeps the task alive even if another worker retires
  // it meanwhile.
  const bool ok = Push(*task, peer);
  (ok ? task->m_Ok : task->m_Failed)++;
  m_Logger.info(std::string("Synching ") + (ok ? "successful." : "failed."));
  return true;
}

// Sends the own state, version and id, sealed as a sync request. The answer is opened against the
// request it replies to, and the peer's version is recorded and saved. If the peer reports not
// updated and sends its own state, that state is judged and taken when newer, so an older push
// pulls the newer state back.
bool TSyncManager::Push(const TSyncTask& task, const TSyncPeer& peer) {
  TSyncKind& kind = m_Kinds[task.m_Kind];
  const std::string url =
      "http://" + peer.m_Ip + ":" + std::to_string(peer.m_Port) + "/nodrix/_sync.do";
  try {
    TJSONObjectPtr json = TJSONObject::CreateObject();
    json->SetValue(kind.m_Name, task.m_State->Clone());
    json->SetValueString("version", task.m_Version);
    json->SetValueString("peerId", OwnPeerId());
    const std::string request =
        m_Envelope.Seal(TPeerMessageKind::pmSyncRequest, json->ToString(true));
    THttpClient client(url, "nodrix-sync");
    PreparePeerPost(client, kConnectTimeoutMs, kReadTimeoutMs);
    std::string answer;
    if (!client.Post(request, answer)) {
      // An empty exception text means the HTTP exchange finished with a failing status rather than
      // a transport error.
      if (client.GetException().empty()) {
        m_Logger.warn("Exception sending HTTP sync request: HTTP status " +
                      std::to_string(client.GetRespCode()) + " " + client.GetRespText());
      } else {
        m_Logger.warn("Exception sending HTTP sync request: " + client.GetException());
      }
      return false;
    }
    const std::string text = m_Envelope.Open(TPeerMessageKind::pmSyncAnswer, answer, request);
    // The states carry the settings' secrets: never their text in the log.
    m_Logger.debug("HTTP response: " + std::to_string(text.size()) + " bytes");
    const TSyncMessage response = ReadSyncMessage(text);
    RecordPeerVersion(task.m_Kind, response.m_PeerId, response.m_Version);
    // Saved after every successful exchange, so the recorded peer version persists even when
    // nothing else changes.
    SaveToFile();
    const TJSONObjectPtr& state =
        task.m_Kind == kSettings ? response.m_Settings : response.m_Switches;
    if (!response.m_Updated && state) {
      const TVersion received = TVersion::Parse(response.m_Version);
      const std::string name = kind.m_Name;
      if (!Refused(task.m_Kind, received, "response")) {
        m_Logger.info("Sync " + name + " response received with version: " + received.Id());
        if (kind.m_Sync) {
          TakeReceived(task.m_Kind, *state, received.Id(), response.m_PeerId);
        } else {
          m_Logger.info("Sync " + name + " is disabled.");
        }
      }
    }
    return true;
  } catch (const std::exception& e) {
    m_Logger.warn("Exception sending HTTP sync request: " + DescribeException(e));
    return false;
  }
}

// Runs only while nothing is queued or in progress. A peer whose advertised version differs from
// ours in either direction counts as out of sync. Switches are checked first, so a peer behind on
// both kinds is queued only for switches this round.
void TSyncManager::MonitorPeers() {
  if (!SyncingSettings() && !SyncingSwitches()) {
    return;
  }
  if (QueuedTasks() > 0) {
    return;
  }
  std::string ownSettings;
  std::string ownSwitches;
  GetCurrentVersions(ownSettings, ownSwitches);
  std::vector<TSyncPeer> switchesBehind;
  std::vector<TSyncPeer> settingsBehind;
  for (const auto& [id, peer] : GetSyncPeers()) {
    if (SyncingSwitches() && peer.m_SyncSwitches && peer.m_SwitchesVersion != ownSwitches) {
      switchesBehind.push_back(peer);
    } else if (SyncingSettings() && peer.m_SyncSettings && peer.m_SettingsVersion != ownSettings) {
      settingsBehind.push_back(peer);
    }
  }
  const std::pair<TKindIndex, std::vector<TSyncPeer>*> rounds[] = {{kSwitches, &switchesBehind},
                                                                   {kSettings, &settingsBehind}};
  for (const auto& [index, peers] : rounds) {
    if (peers->empty()) {
      continue;
    }
    m_Logger.info("Detected " + std::to_string(peers->size()) + " peers with " +
                  m_Kinds[index].m_Name + " out of sync.");
    // No task is queued while no state is held yet.
    if (TJSONObjectPtr state = m_Kinds[index].HeldState()) {
      QueueTask(index, std::move(state), m_Kinds[index].m_History.CurrentId(), *peers);
    }
  }
}
