#include "peers/SyncManager.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/DataFiles.h"
#include "foundation/concurrent/ExecutorService.h"
#include "foundation/crypt/PassPhraseStrength.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/misc/TextUtils.h"
#include "foundation/runtime/Exceptions.h"
#include "peers/HttpClient.h"
#include "platform/PlatformNetwork.h"
#include "platform/os/PlatformFiles.h"
#include "switch/ProgrammedSwitchList.h"
#include "switch/SwitchSettings.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kContext = "nodrix";
constexpr const char* kOctetStream = "application/octet-stream";
constexpr const char* kPeerIdFile = "peer.id";
constexpr int kConnectTimeoutMs = 5000;
constexpr int kReadTimeoutMs = 8000;
constexpr int kProbeTimeoutMs = 200;
constexpr int kPruneAfterDays = 7;
constexpr int64_t kRecheckAfterMs = 120'000;
// sync.dat, by TKindIndex.
constexpr const char* kHistoryKeys[] = {"settingsVersions", "switchVersions"};
constexpr const char* kHighestKeys[] = {"highestSettingsVersion", "highestSwitchesVersion"};

std::string Describe(const std::exception& e) {
  return ExceptionClassName(e) + ": " + e.what();
}

// "192.168.1.20" -> "192.168.1."
std::string NetworkPrefix(const std::string& address) {
  const size_t dot = address.rfind('.');
  return dot == std::string::npos ? std::string() : address.substr(0, dot + 1);
}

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

// One distribution of one version to a set of peers.
struct TSyncManager::TSyncTask {
  TKindIndex m_Kind;
  TJSONObjectPtr m_State;
  std::string m_Version;
  std::deque<TSyncPeer> m_PeerQueue;  // guarded by the manager's m_Lock
  int m_Total = 0;
  std::atomic<int> m_Ok{0};
  std::atomic<int> m_Failed{0};
};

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
  m_Discovery->m_OnLoadPeerId = [idPath]() {
    std::ifstream file(idPath);
    std::string id;
    std::getline(file, id);
    return id;
  };
  // An id once stored is never replaced; only this service may read it.
  m_Discovery->m_OnSavePeerId = [idPath](const std::string& id) {
    const std::error_code error = CreateNewPrivateFile(idPath, id + "\n");
    if (error && error != std::errc::file_exists) {
      throw Exception("Could not write " + idPath + ": " + error.message());
    }
  };
  m_Discovery->m_OnPeerUpdate = [this](const TPeer& peer, TPeerStatus previous, int flag) {
    RegisterPeer(peer, previous, flag);
  };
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
  if (!passPhrase.empty() && JudgePassPhrase(passPhrase) != TPassPhraseStrength::psStrong) {
    // A phrase stored before this check: the service runs, the network waits.
    m_Logger.warn(
        "The network pass phrase is too weak: the peer network stays off until a stronger one "
        "is set");
  } else if (!passPhrase.empty()) {
    key = DeriveNetworkKey(passPhrase, m_Links.m_KeyCost);
  }
  m_Envelope.SetKey(std::move(key));
  UpdateNetwork();
}

bool TSyncManager::HasPassPhrase() const {
  return m_Envelope.HasKey();
}

void TSyncManager::SetSettings(const TSettings& settings) {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  settings.SaveSharedToJSON(json.get());
  std::lock_guard lock(m_Kinds[kSettings].m_Lock);
  m_Kinds[kSettings].m_State = json->Serialize();
  m_HeldSettingsSyncOn = settings.Get(&TSettingsValues::m_SettingsSync);
}

void TSyncManager::SetSwitches(const TProgrammedSwitchList& switches) {
  const std::string text = switches.SaveToJSON()->Serialize();
  std::lock_guard lock(m_Kinds[kSwitches].m_Lock);
  m_Kinds[kSwitches].m_State = text;
}

void TSyncManager::SetSyncSettings(bool on) {
  SetSync(kSettings, on);
}

void TSyncManager::SetSyncSwitches(bool on) {
  SetSync(kSwitches, on);
}

void TSyncManager::SetSync(TKindIndex kind, bool on) {
  const bool was = m_Kinds[kind].m_Sync.exchange(on);
  if (was && !on) {
    m_Kinds[kind].m_History.Clear();
    std::lock_guard lock(m_Lock);
    m_LastSync = 0;
  }
  if (m_Started) {
    RefreshAdvertisedProperties();
  }
  UpdateNetwork();
}

void TSyncManager::SyncSettings(const TSettings& settings) {
  TKind& kind = m_Kinds[kSettings];
  TJSONObjectPtr json = TJSONObject::CreateObject();
  settings.SaveSharedToJSON(json.get());
  const bool on = settings.Get(&TSettingsValues::m_SettingsSync);
  const bool wasOn = m_HeldSettingsSyncOn.exchange(on);
  {
    std::lock_guard lock(kind.m_Lock);
    kind.m_State = json->Serialize();
  }
  if (on && wasOn) {
    m_Logger.info("Settings sync enabled, distributing changes...");
    Distribute(kSettings, *json);
  } else if (on) {
    m_Logger.info("Settings sync enabled, will start distributing changes on next update.");
  }
}

void TSyncManager::SyncSwitches(const TProgrammedSwitchList& switches) {
  TKind& kind = m_Kinds[kSwitches];
  TJSONObjectPtr json = switches.SaveToJSON();
  {
    std::lock_guard lock(kind.m_Lock);
    kind.m_State = json->Serialize();
  }
  if (kind.m_Sync) {
    m_Logger.info("Switches sync enabled, distributing changes...");
    Distribute(kSwitches, *json);
  }
}

void TSyncManager::Distribute(TKindIndex kind, const TJSONObject& state) {
  // A change made here must win over every version held before, also over
  // one stamped ahead by a computer whose clock runs fast: peers take only
  // what is newer than the newest they held.
  uint32_t seconds = static_cast<uint32_t>(UnixMilliseconds(m_Links.m_Clock) / 1000);
  {
    std::lock_guard lock(m_Kinds[kind].m_Lock);
    seconds = std::max(seconds, m_Kinds[kind].m_Highest.Timestamp() + 1);
  }
  const TVersion version = m_Kinds[kind].m_History.GenerateNewVersion(seconds);
  RaiseHighest(kind, version);
  RefreshAdvertisedProperties();
  std::vector<TSyncPeer> peers;
  for (auto& [id, peer] : GetSyncPeers()) {
    peers.push_back(peer);
  }
  QueueTask(kind, state.Clone(), version.Id(), std::move(peers));
  std::lock_guard lock(m_Lock);
  m_LastSync = m_Links.m_Clock.Now();
}

void TSyncManager::QueueTask(TKindIndex kind, TJSONObjectPtr state, const std::string& version,
                             std::vector<TSyncPeer> peers) {
  auto task = std::make_shared<TSyncTask>();
  task->m_Kind = kind;
  task->m_State = std::move(state);
  task->m_Version = version;
  task->m_PeerQueue.assign(peers.begin(), peers.end());
  task->m_Total = static_cast<int>(peers.size());
  std::lock_guard lock(m_Lock);
  m_SyncQueue.push_back(std::move(task));
}

size_t TSyncManager::QueuedTasks() const {
  std::lock_guard lock(m_Lock);
  return m_SyncQueue.size() + (m_CurrentSyncTask ? 1 : 0);
}

bool TSyncManager::RunOneSync() {
  std::shared_ptr<TSyncTask> task;
  TSyncPeer peer;
  {
    std::lock_guard lock(m_Lock);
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
  const bool ok = Push(*task, peer);
  (ok ? task->m_Ok : task->m_Failed)++;
  m_Logger.info(std::string("Synching ") + (ok ? "successful." : "failed."));
  return true;
}

bool TSyncManager::Push(const TSyncTask& task, const TSyncPeer& peer) {
  TKind& kind = m_Kinds[task.m_Kind];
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
    client.SetContentType(kOctetStream);
    client.SetAccept(kOctetStream);
    client.SetConnectTimeout(kConnectTimeoutMs);
    client.SetReadTimeout(kReadTimeoutMs);
    client.SetMaxResponseBytes(TPeerDiscovery::kMaxMessageBytes);
    client.AddHeader("Connection", "close");
    std::string answer;
    if (!client.Post(request, answer)) {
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
    m_Logger.warn("Exception sending HTTP sync request: " + Describe(e));
    return false;
  }
}

void TSyncManager::AnswerSyncAction(TPageContext& context) {
  THttpRequest& request = context.GetRequest();
  THttpResponse& response = context.GetResponse();
  if (m_Logger.IsDebugEnabled()) {
    m_Logger.debug("Http request [" + request.GetRequestURI() + "] \r\n" + request.ToString());
  }
  if (!request.IsPOST()) {
    response.SetErrorResult(405, "Method Not Allowed");
    return;
  }
  const std::string& body = request.GetPostBody();
  if (body.empty()) {
    response.SetErrorResult(400, "Bad Request");
    return;
  }
  if (body.size() > TPeerDiscovery::kMaxMessageBytes) {
    response.SetErrorResult(413, "Payload Too Large");
    return;
  }
  try {
    const std::string answer = AnswerSync(m_Envelope.Open(TPeerMessageKind::pmSyncRequest, body));
    response.SetContentText(m_Envelope.Seal(TPeerMessageKind::pmSyncAnswer, answer, body));
    response.SetContentType(kOctetStream);
    response.SetResult(200, "OK");
  } catch (const std::exception& e) {
    // Another pass phrase, a forgery, a replay, or not a message at all.
    m_Logger.warn("Invalid sync request: " + Describe(e));
    response.SetErrorResult(400, "Bad Request");
  }
}

std::string TSyncManager::AnswerSync(const std::string& body) {
  m_Logger.debug("Sync request: " + std::to_string(body.size()) + " bytes");
  const TSyncMessage message = ReadSyncMessage(body);
  const TVersion received = TVersion::Parse(message.m_Version);
  bool updated = false;
  std::optional<TKindIndex> pushed;
  if (message.m_Settings) {
    pushed = kSettings;
  } else if (message.m_Switches) {
    pushed = kSwitches;
  }
  if (pushed && !Refused(*pushed, received, "request")) {
    TKind& kind = m_Kinds[*pushed];
    const std::string name = kind.m_Name;
    m_Logger.info("Sync " + name + " request received with version: " + received.Id());
    if (kind.m_Sync) {
      const TJSONObject& state = *pushed == kSettings ? *message.m_Settings : *message.m_Switches;
      updated = TakeReceived(*pushed, state, received.Id(), message.m_PeerId);
    } else {
      m_Logger.info("Sync " + name + " is disabled.");
    }
  }
  TJSONObjectPtr answer = TJSONObject::CreateObject();
  answer->SetValueBoolean("updated", updated);
  answer->SetValueString("peerId", OwnPeerId());
  if (updated) {
    answer->SetValueString("version", received.Id());
  } else if (pushed && m_Kinds[*pushed].m_Sync && !m_Kinds[*pushed].m_History.GetIsEmpty()) {
    // The sender is behind or raced us: it gets what we hold.
    TKind& kind = m_Kinds[*pushed];
    std::lock_guard lock(kind.m_Lock);
    if (!kind.m_State.empty()) {
      answer->SetValueString("version", kind.m_History.CurrentId());
      answer->SetValue(kind.m_Name, TJSONObject::Parse(kind.m_State));
    }
  }
  const std::string text = answer->Serialize();
  m_Logger.debug("Sync response: " + std::to_string(text.size()) + " bytes");
  return text;
}

TSyncManager::TReceived TSyncManager::Judge(TKindIndex index, const TVersion& received) const {
  const TKind& kind = m_Kinds[index];
  if (kind.m_History.Contains(&received)) {
    return TReceived::rKnown;
  }
  TVersion highest;
  {
    std::lock_guard lock(kind.m_Lock);
    highest = kind.m_Highest;
  }
  // Below the newest ever held, also one the history forgot (a reset, or
  // synchronisation off and on): taking it would bring back what a later
  // version deleted.
  if (highest.IsHigherThan(&received)) {
    return TReceived::rOlder;
  }
  // Taking it would put the newest ever held out of reach for good.
  const int64_t latest = (UnixMilliseconds(m_Links.m_Clock) + TPeerEnvelope::kWindowMs) / 1000;
  if (received.Timestamp() > latest) {
    return TReceived::rFromTheFuture;
  }
  return TReceived::rNewer;
}

bool TSyncManager::Refused(TKindIndex index, const TVersion& received,
                           const char* direction) const {
  const char* why = nullptr;
  switch (Judge(index, received)) {
    case TReceived::rNewer:
      return false;
    case TReceived::rKnown:
      why = " with known version: ";
      break;
    case TReceived::rOlder:
      why = " with older version: ";
      break;
    case TReceived::rFromTheFuture:
      why = " with a version from the future: ";
      break;
  }
  m_Logger.info(std::string("Ignoring ") + m_Kinds[index].m_Name + " sync " + direction + why +
                received.Id());
  return true;
}

void TSyncManager::RaiseHighest(TKindIndex index, const TVersion& version) {
  TKind& kind = m_Kinds[index];
  std::lock_guard lock(kind.m_Lock);
  if (version.IsHigherThan(&kind.m_Highest)) {
    kind.m_Highest = version;
  }
}

bool TSyncManager::TakeReceived(TKindIndex index, const TJSONObject& state,
                                const std::string& versionId, const std::string& peerId) {
  TKind& kind = m_Kinds[index];
  // One received state at a time; the held state's lock is not held while
  // the application applies it, as a local save takes the locks the other
  // way round.
  std::lock_guard receiving(kind.m_ReceiveLock);
  const TVersion version = TVersion::Parse(versionId);
  const TReceived verdict = Judge(index, version);
  if (verdict == TReceived::rKnown) {
    m_Logger.info(std::string(kind.m_Capital) + " sync previously received: " + versionId);
    return false;
  }
  if (verdict != TReceived::rNewer) {
    // A newer state was taken since it was judged.
    return false;
  }
  std::optional<TSyncPeer> sender;
  {
    std::lock_guard lock(m_Lock);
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
  {
    std::lock_guard lock(kind.m_Lock);
    kind.m_State = state.Serialize();
  }
  kind.m_History.Add(version);
  RaiseHighest(index, version);
  RefreshAdvertisedProperties();
  {
    std::lock_guard lock(m_Lock);
    m_LastSync = m_Links.m_Clock.Now();
  }
  RecordPeerVersion(index, peerId, versionId);
  SaveToFile();
  return true;
}

void TSyncManager::RecordPeerVersion(TKindIndex kind, const std::string& peerId,
                                     const std::string& version) {
  std::lock_guard lock(m_Lock);
  const auto found = m_Peers.find(peerId);
  if (found == m_Peers.end()) {
    return;
  }
  (kind == kSettings ? found->second.m_SettingsVersion : found->second.m_SwitchesVersion) = version;
  found->second.m_LastContacted = m_Links.m_Clock.Now();
}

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
    if (TJSONObjectPtr state = HeldState(index)) {
      QueueTask(index, std::move(state), m_Kinds[index].m_History.CurrentId(), *peers);
    }
  }
}

TJSONObjectPtr TSyncManager::HeldState(TKindIndex index) const {
  std::lock_guard lock(m_Kinds[index].m_Lock);
  const std::string& state = m_Kinds[index].m_State;
  return state.empty() ? nullptr : TJSONObject::Parse(state);
}

void TSyncManager::RegisterPeer(const TPeer& peer, TPeerStatus previous, int flag) {
  const std::optional<TPeerEndPoint> preferred = peer.GetPreferredEndPoint();
  if (!peer.m_Verified || !preferred) {
    return;
  }
  {
    std::lock_guard lock(m_Lock);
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
  if (!peer.m_Additional.empty()) {
    const TJSONObjectPtr additional = TJSONObject::Parse(peer.m_Additional);
    if (additional && additional->IsObject()) {
      syncPeer.m_Version = additional->GetValueString("v", "");
      syncPeer.m_SyncSwitches = additional->GetValueBoolean("sw", false);
      syncPeer.m_SyncSettings = additional->GetValueBoolean("sett", false);
      syncPeer.m_SettingsVersion = additional->GetValueString("settv", "");
      syncPeer.m_SwitchesVersion = additional->GetValueString("swv", "");
    }
  }
  bool added = false;
  AddOrUpdate(syncPeer, &added, true);
  const bool nowActive =
      peer.m_Status == TPeerStatus::psActive && previous != TPeerStatus::psActive;
  if (added && (flag == 0 || nowActive) && m_OnPeerFound) {
    m_OnPeerFound(syncPeer);
  }
}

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

void TSyncManager::AddOrUpdate(TSyncPeer peer, bool* added, bool save) {
  const bool compatible = Compatible(peer.m_Version);
  {
    std::lock_guard lock(m_Lock);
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

void TSyncManager::RefreshAdvertisedProperties() {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValueString("v", m_CurrentVersion);
  json->SetValueBoolean("sw", SyncingSwitches());
  json->SetValueBoolean("sett", SyncingSettings());
  json->SetValueString("settv", m_Kinds[kSettings].m_History.CurrentId());
  json->SetValueString("swv", m_Kinds[kSwitches].m_History.CurrentId());
  m_Discovery->SetAdditionalProperties(json->Serialize());
}

void TSyncManager::RegisterActions(TWebServer& server) {
  TWebApplicationContext* context = server.GetAppContext(kContext);
  if (context == nullptr) {
    throw Exception("Undefined application context on web server");
  }
  server.AllowNoAuthentication().Add(context->GetUrlPrefix() + "_sync.do");
  server.RegisterActionEvent(*context, "_sync",
                             [this](TWebServer&, TPageContext& page) { AnswerSyncAction(page); });
  m_Discovery->Setup(server, kContext);
}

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
  const bool wanted = m_Started && (SyncingSettings() || SyncingSwitches()) && HasPassPhrase();
  if (wanted) {
    StartNetwork();
  } else {
    StopNetwork();
  }
}

void TSyncManager::StartNetwork() {
  std::lock_guard lock(m_NetworkLock);
  if (m_ExecutorSvc) {
    return;
  }
  m_Logger.info("Starting the peer network");
  m_Discovery->Start();
  m_ExecutorSvc = std::make_unique<TExecutorService>(m_Links.m_ExecutorName);
  const TLifetime::THandle owner = m_Lifetime.Handle();
  for (int i = 1; i <= kWorkers; ++i) {
    m_ExecutorSvc->Submit(
        Task("sync-out-" + std::to_string(i), 3000, 10'000, owner, [this] { RunOneSync(); }));
    m_ExecutorSvc->Submit(Task("peer-check-" + std::to_string(i), 30'000, 20'000, owner,
                               [this] { CheckKnownPeer(); }));
  }
  m_ExecutorSvc->Submit(Task("sync-monitor", 3000, 30'000, owner, [this] { MonitorPeers(); }));
  m_ExecutorSvc->Submit(
      Task("check-peers", 20'000, 600'000, owner, [this] { QueueKnownPeerChecks(); }));
  m_ExecutorSvc->Submit(Task("sync-net-explorer",
                             static_cast<int>(m_Links.m_ExplorerFirstDelay.count()), 1'800'000,
                             owner, [this] { ExploreNetworks(); }));
}

void TSyncManager::StopNetwork() {
  std::lock_guard lock(m_NetworkLock);
  if (!m_ExecutorSvc) {
    return;
  }
  m_Logger.info("Stopping the peer network");
  m_ExecutorSvc.reset();
  m_Discovery->Stop();
}

void TSyncManager::QueueKnownPeerChecks() {
  std::lock_guard lock(m_Lock);
  m_CheckPeersQueue.clear();
  for (const auto& [id, peer] : m_Peers) {
    m_CheckPeersQueue.push_back(id);
  }
}

void TSyncManager::CheckKnownPeer() {
  if (!SyncingSettings() && !SyncingSwitches()) {
    return;
  }
  std::optional<TSyncPeer> peer;
  {
    std::lock_guard lock(m_Lock);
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
    std::lock_guard lock(m_Lock);
    for (const std::string& address : local) {
      const std::string prefix = NetworkPrefix(address);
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
      m_Logger.warn("Unexpected exception in network explorer:" + ExceptionClassName(e) + ":" +
                    e.what() + " - " + address);
    }
  }
  watch.Stop();
  m_Logger.info("Explored " + std::to_string(candidates.size()) + " addresses in " +
                watch.ToString() + ". " + std::to_string(found) + " possible peers found.");
}

void TSyncManager::Reset() {
  m_Logger.info("Resetting sync...");
  {
    std::scoped_lock kinds(m_Kinds[kSettings].m_Lock, m_Kinds[kSwitches].m_Lock);
    std::lock_guard lock(m_Lock);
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
  SaveToFile();
}

void TSyncManager::RemovePeer(const std::string& id, bool blockPeer) {
  m_Discovery->Remove(id);
  {
    std::lock_guard lock(m_Lock);
    m_Peers.erase(id);
  }
  if (blockPeer) {
    m_Discovery->BlockPeer(id);
  }
}

TSyncPeerMap TSyncManager::GetSyncPeers() const {
  std::lock_guard lock(m_Lock);
  return m_Peers;
}

void TSyncManager::GetCurrentVersions(std::string& settingsVersion,
                                      std::string& switchesVersion) const {
  settingsVersion = m_Kinds[kSettings].m_History.CurrentId();
  switchesVersion = m_Kinds[kSwitches].m_History.CurrentId();
}

TDateTime TSyncManager::GetLastSyncTime() const {
  std::lock_guard lock(m_Lock);
  return m_LastSync;
}

size_t TSyncManager::PeerCount() const {
  std::lock_guard lock(m_Lock);
  return m_Peers.size();
}

void TSyncManager::LoadFromFile() {
  const std::string path = m_Links.m_DataDir + kSyncFile;
  if (!fs::exists(path)) {
    m_Logger.warn("Peer data file not found.");
    return;
  }
  try {
    const TJSONObjectPtr json = TJSONObject::LoadFromFile(path);
    if (json == nullptr || !json->IsObject()) {
      throw JSONException("Invalid peer data file");
    }
    if (const TJSONObject* peers = json->GetValue("peers")) {
      TSyncPeerMap loaded = SyncPeersFromJSON(*peers);
      const TDateTime now = m_Links.m_Clock.Now();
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
      std::lock_guard lock(m_Lock);
      m_Peers = std::move(loaded);
    }
    if (const TJSONObject* table = json->GetValue("p2p")) {
      m_Discovery->LoadFromJson(*table);
    }
    if (const TJSONObject* blocked = json->GetValue("blocked")) {
      m_Discovery->LoadBlockedFromJson(*blocked);
    }
    for (const TKindIndex index : {kSwitches, kSettings}) {
      if (const TJSONObject* versions = json->GetValue(kHistoryKeys[index])) {
        m_Kinds[index].m_History.LoadFromJSON(*versions);
        // A file written before the newest version was kept apart.
        for (int i = 0; versions->IsArray() && i < versions->Count(); ++i) {
          RaiseHighest(index, TVersion::Parse(versions->GetArrayString(i)));
        }
      }
      RaiseHighest(index, TVersion::Parse(json->GetValueString(kHighestKeys[index], "")));
    }
    const TDateTime lastSync = json->GetValueDateTime("lastSync", 0);
    const std::string networks = json->GetValueString("multicastNetworks", "");
    std::lock_guard lock(m_Lock);
    m_LastSync = lastSync;
    m_MulticastNetworks.clear();
    for (const std::string& prefix : SplitList(',', networks)) {
      if (!prefix.empty()) {
        m_MulticastNetworks.insert(prefix);
      }
    }
    m_Logger.info("Peer data file loaded.");
  } catch (const std::exception& e) {
    m_Logger.error("Unable to read sync.dat: " + Describe(e));
  }
}

void TSyncManager::SaveToFile() {
  try {
    TJSONObjectPtr json = TJSONObject::CreateObject();
    std::string networks;
    TDateTime lastSync = 0;
    {
      std::lock_guard lock(m_Lock);
      json->SetValue("peers", SyncPeersToJSON(m_Peers));
      for (const std::string& prefix : m_MulticastNetworks) {
        networks += (networks.empty() ? "" : ",") + prefix;
      }
      lastSync = m_LastSync;
    }
    json->SetValue("p2p", m_Discovery->SaveToJson());
    json->SetValue("blocked", m_Discovery->SaveBlockedToJson());
    for (const TKindIndex index : {kSwitches, kSettings}) {
      json->SetValue(kHistoryKeys[index], m_Kinds[index].m_History.SaveToJSON());
      std::lock_guard lock(m_Kinds[index].m_Lock);
      json->SetValueString(kHighestKeys[index], m_Kinds[index].m_Highest.Id());
    }
    json->SetValueDateTime("lastSync", lastSync);
    json->SetValueString("multicastNetworks", networks);
    std::lock_guard lock(m_FileSaveLock);
    json->SaveToFile(m_Links.m_DataDir + kSyncFile, true);
  } catch (const std::exception& e) {
    m_Logger.error("Unable to write sync.dat: " + Describe(e));
  }
}
