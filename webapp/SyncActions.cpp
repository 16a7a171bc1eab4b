/*
 * Gives the web pages their view of peer synchronisation and carries local changes out to it.
 * Register wires JSON actions to SyncStatus, PeerTable and LoadTestPeers; these and Computers read
 * peers and versions from TSyncManager and online state from its discovery table, then sort and
 * format them for the pages. Local events (switches changed, settings saved, pass phrase set) push
 * data to the manager and save its file, while what peers send is applied to the engine and
 * written to the event log. All shared state lives in the objects of m_Links.
 */
#include "webapp/SyncActions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "config/Configuration.h"
#include "foundation/crypt/PassPhraseStrength.h"
#include "foundation/crypt/Random.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/misc/MiscUtils.h"
#include "peers/PeerDiscovery.h"
#include "peers/SyncManager.h"
#include "switch/ProgrammedSwitchList.h"
#include "switch/SwitchEngine.h"
#include "switch/SwitchSettings.h"
#include "switch/SwitchTexts.h"
#include "webapp/FormValues.h"
#include "webapp/LogActions.h"
#include "webserver/HttpRequest.h"
#include "webserver/PageContext.h"
#include "webserver/WebServer.h"

namespace {

// Below this many seconds since the last sync the status stays "syncing", even with every peer
// current.
constexpr int64_t kSyncedAfterSeconds = 5;
// Up to this many seconds since the last sync, peers that still differ count as in progress; past
// it they are an error.
constexpr int64_t kSyncingForSeconds = 60;

// Its last check answered.
bool IsOnline(const TPeerMap& checked, const std::string& id) {
  const auto found = checked.find(id);
  return found != checked.end() && found->second.m_Status == TPeerStatus::psActive;
}

// Sixteen random bytes written as 32 uppercase hex digits, high nibble first: a byte 0xA7 gives
// "A7".
std::string HexId() {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string id;
  for (uint8_t byte : TRandom().NextBytes(16)) {
    id += kDigits[byte >> 4];
    id += kDigits[byte & 15];
  }
  return id;
}

// Logs an app event whose two parameters are the peer's host, then its IP, in that order.
void LogPeerEvent(TEventLog& eventLog, const char* id, const TSyncPeer& peer) {
  TEventLogEntryPtr entry = eventLog.New(id, TLogCategory::lcApp, TLogSeverityLevel::slNormal);
  entry->AddParam(peer.m_Host);
  entry->AddParam(peer.m_Ip);
  eventLog.Log(std::move(entry));
}

}  // namespace

TSyncActions::TSyncActions(TSyncActionsLinks links) : m_Links(std::move(links)) {}

void TSyncActions::Register(TWebServer& server, TWebApplicationContext& application) {
  // The manager's own actions are registered on the same server before the page actions.
  m_Links.m_Sync.RegisterActions(server);
  server.RegisterActionEvent(application, "syncStatus", [this](TWebServer&, TPageContext& context) {
    TJSONObjectPtr answer = SyncStatus(context.GetRequest().GetLanguageId());
    context.SetJSONResponse(answer);
  });
  server.RegisterActionEvent(
      application, "getDiagnostics", [this](TWebServer&, TPageContext& context) {
        TJSONObjectPtr answer = PeerTable(context.GetRequest().GetLanguageId());
        context.SetJSONResponse(answer);
      });
  // Both change the state: never on a plain link.
  server.RegisterActionEvent(
      application, "resetSync", {THttpMethod::hmPOST}, [this](TWebServer&, TPageContext& context) {
        // Reset runs before the table is built, so the answer shows the emptied registry and the
        // test expects "n" to be 0.
        m_Links.m_Sync.Reset();
        TJSONObjectPtr answer = PeerTable(context.GetRequest().GetLanguageId());
        context.SetJSONResponse(answer);
      });
  server.RegisterActionEvent(application, "loadTestSync", {THttpMethod::hmPOST},
                             [this](TWebServer&, TPageContext& context) {
                               // A missing or unreadable "n" gives 0, which LoadTestPeers raises
                               // to kMinTestPeers.
                               LoadTestPeers(FormInt64(context.GetRequest(), "n", 0));
                               TJSONObjectPtr answer = TJSONObject::CreateObject();
                               answer->SetValueBoolean("ok", true);
                               context.SetJSONResponse(answer);
                             });
}

TJSONObjectPtr TSyncActions::SyncStatus(int language) const {
  TJSONObjectPtr status = TJSONObject::CreateObject();
  TSyncManager& sync = m_Links.m_Sync;
  const bool settings = sync.SyncingSettings();
  const bool switches = sync.SyncingSwitches();
  status->SetValueBoolean("syncEnabled", settings || switches);
  // With neither kind synchronised the answer holds only "syncEnabled": false, with no status or
  // message.
  if (!settings && !switches) {
    return status;
  }
  std::string settingsVersion;
  std::string switchesVersion;
  sync.GetCurrentVersions(settingsVersion, switchesVersion);
  int outOfSync = 0;
  // A peer counts once however many kinds differ, and a kind counts only when both this computer
  // and the peer synchronise it.
  for (const auto& [id, peer] : sync.GetSyncPeers()) {
    if ((switches && peer.m_SyncSwitches && peer.m_SwitchesVersion != switchesVersion) ||
        (settings && peer.m_SyncSettings && peer.m_SettingsVersion != settingsVersion)) {
      ++outOfSync;
    }
  }
  const TDateTime last = sync.GetLastSyncTime();
  // Whole seconds since the last sync, taken from the injected clock so tests can move time
  // forward.
  const int64_t seconds = MillisecondsBetween(last, m_Links.m_Clock.Now()) / 1000;
  const TResourceManager& resources = m_Links.m_Resources;
  // Worked cases: no peer differing at 10 s gives "synced"; no peer differing at 3 s, or 3 peers
  // differing at 30 s, gives "syncing"; 3 peers differing at 61 s gives "error" with "3" in the
  // message.
  if (outOfSync == 0 && seconds > kSyncedAfterSeconds) {
    status->SetValueString("status", "synced");
    status->SetValueString("msg",
                           FormatPlaceholders(resources.GetString("w.sync.status.synced", language),
                                              m_Links.m_Log.TimeStampText(last, language)));
  } else if (seconds <= kSyncingForSeconds) {
    status->SetValueString("status", "syncing");
    status->SetValueString("msg", resources.GetString("w.sync.status.syncing", language));
  } else {
    status->SetValueString("status", "error");
    status->SetValueString("msg",
                           FormatPlaceholders(resources.GetString("w.sync.status.error", language),
                                              std::to_string(outOfSync)));
  }
  return status;
}

TJSONObjectPtr TSyncActions::PeerTable(int language) const {
  TSyncManager& sync = m_Links.m_Sync;
  std::string settingsVersion;
  std::string switchesVersion;
  sync.GetCurrentVersions(settingsVersion, switchesVersion);
  std::vector<TSyncPeer> peers;
  // The peers are copied so they can be sorted without touching the manager's registry.
  for (const auto& [id, peer] : sync.GetSyncPeers()) {
    peers.push_back(peer);
  }
  // Oldest contact first; stable_sort keeps registry order among peers with equal times, such as
  // all never-contacted ones.
  std::stable_sort(peers.begin(), peers.end(), [](const TSyncPeer& a, const TSyncPeer& b) {
    return a.m_LastContacted < b.m_LastContacted;
  });
  const std::string synced = m_Links.m_Resources.GetString("log.synced", language);
  const std::string outOfSync = m_Links.m_Resources.GetString("log.outofsync", language);
  // "-" when the kind is not synchronised on both sides, else the localized synced or out-of-sync
  // text.
  const auto state = [&](bool both, bool same) -> std::string {
    return !both ? "-" : (same ? synced : outOfSync);
  };
  // One snapshot of the discovery table serves every row.
  const TPeerMap checked = sync.Discovery().ExportPeerTable();
  TJSONObjectPtr list = TJSONObject::CreateArray();
  for (const TSyncPeer& peer : peers) {
    const bool settingsSame = peer.m_SettingsVersion == settingsVersion;
    const bool switchesSame = peer.m_SwitchesVersion == switchesVersion;
    TJSONObjectPtr row = TJSONObject::CreateObject();
    row->SetValueString("id", peer.m_GlobalId);
    row->SetValueString("hs", peer.m_Host);
    row->SetValueString("ip", peer.m_Ip);
    row->SetValueString("v", peer.m_Version);
    row->SetValueString("ts", m_Links.m_Log.TimeStampText(peer.m_LastContacted, language));
    row->SetValueString("syncsett",
                        state(peer.m_SyncSettings && sync.SyncingSettings(), settingsSame));
    row->SetValueString("syncsw",
                        state(peer.m_SyncSwitches && sync.SyncingSwitches(), switchesSame));
    // These report version equality whether or not the kind is synchronised, unlike "syncsett" and
    // "syncsw".
    row->SetValueBoolean("syncsettupd", settingsSame);
    row->SetValueBoolean("syncswupd", switchesSame);
    // Not answering, and it told how to wake it.
    row->SetValueBoolean("wake",
                         !IsOnline(checked, peer.m_GlobalId) && !peer.m_MacAddresses.empty());
    list->AddArrayItem(std::move(row));
  }
  TJSONObjectPtr table = TJSONObject::CreateObject();
  table->SetValueNumber("n", static_cast<int64_t>(peers.size()));
  table->SetValue("l", std::move(list));
  return table;
}

std::vector<TKnownComputer> TSyncActions::Computers() const {
  const TSyncManager& sync = m_Links.m_Sync;
  const TPeerMap table = sync.Discovery().ExportPeerTable();
  std::vector<TKnownComputer> computers;
  for (const auto& [id, peer] : sync.GetSyncPeers()) {
    // The table.at below cannot throw, since online means IsOnline found the id in the same table.
    const bool online = IsOnline(table, id);
    TKnownComputer computer{peer.m_GlobalId,      peer.m_Host,      peer.m_Ip,          online,
                            peer.m_LastContacted, TComputerState(), peer.m_MacAddresses};
    if (online) {
      // Only an online peer's state is read, so an offline one keeps the empty TComputerState and
      // its row shows no pending or next action.
      computer.m_State = ComputerStateFromJson(TPeerDiscovery::StateOf(table.at(id)).get());
    }
    computers.push_back(std::move(computer));
  }
  // Sorted by name; peers sharing a name keep registry order.
  std::stable_sort(
      computers.begin(), computers.end(),
      [](const TKnownComputer& a, const TKnownComputer& b) { return a.m_Name < b.m_Name; });
  return computers;
}

TJSONObjectPtr TSyncActions::ComputerList(int language) const {
  TJSONObjectPtr list = TJSONObject::CreateArray();
  for (const TKnownComputer& computer : Computers()) {
    TJSONObjectPtr row = TJSONObject::CreateObject();
    row->SetValueString("id", computer.m_Id);
    row->SetValueString("name", computer.m_Name);
    row->SetValueString("address", computer.m_Address);
    row->SetValueBoolean("online", computer.m_Online);
    row->SetValueBoolean("wake", !computer.m_Online && !computer.m_MacAddresses.empty());
    row->SetValueString("lastSeen", m_Links.m_Log.TimeStampText(computer.m_LastSeen, language));
    // A pending action that names a switch gets the countdown text; one without a switch gets the
    // plain pending text.
    if (const std::optional<TComingAction>& pending = computer.m_State.m_Pending) {
      row->SetValueString(
          "pending",
          ComingActionText(pending->m_Switch.empty() ? "w.dash.pc.pending" : "w.dash.pc.countdown",
                           *pending, language));
    }
    if (const std::optional<TComingAction>& next = computer.m_State.m_Next) {
      row->SetValueString("next", ComingActionText("w.dash.pc.next", *next, language));
    }
    list->AddArrayItem(std::move(row));
  }
  return list;
}

std::string TSyncActions::ComingActionText(const char* resourceId, const TComingAction& coming,
                                           int language) const {
  // Fills the three placeholders in order: the action as text, the due time as the log's tables
  // write it, and the switch name, which may be empty.
  return m_Links.m_Resources.FormatString(
      resourceId, language, m_Links.m_Texts.ActionAsText(language, coming.m_Action),
      m_Links.m_Log.TimeStampText(coming.m_Due, language), coming.m_Switch);
}

void TSyncActions::LoadTestPeers(int64_t count) {
  // The manager keeps at most its limit of peers anyway.
  const int64_t k = std::clamp<int64_t>(count, kMinTestPeers, TSyncManager::kMaxPeers);
  // Settings are read once, so every test peer takes this computer's synchronisation flags.
  const TSettingsValues settings = m_Links.m_Settings.GetValues();
  for (int64_t i = 0; i < k; ++i) {
    TSyncPeer peer;
    // A fresh random id per peer keeps the added peers distinct in the registry.
    peer.m_GlobalId = HexId();
    peer.m_Host = "host" + std::to_string(i);
    peer.m_Ip = "192.168.0." + std::to_string(i + 100);
    peer.m_Port = 2388;
    // Test peers report this program's own version, so the peer table shows them on the same
    // version.
    peer.m_Version = m_Links.m_Version;
    peer.m_SyncSettings = settings.m_SettingsSync;
    peer.m_SyncSwitches = settings.m_SwitchesSync;
    m_Links.m_Sync.AddDummyPeer(peer);
  }
  // Saved once after all peers are added rather than once per peer.
  m_Links.m_Sync.SaveToFile();
}

void TSyncActions::SwitchesChanged() {
  // Nothing is pushed or saved while switch synchronisation is off in the settings.
  if (!m_Links.m_Settings.Get(&TSettingsValues::m_SwitchesSync)) {
    return;
  }
  m_Links.m_Sync.SyncSwitches(*m_Links.m_Engine.GetSwitches());
  m_Links.m_Sync.SaveToFile();
}

void TSyncActions::SettingsSaved(const TSettings& settings) {
  const TSettingsValues values = settings.GetValues();
  TSyncManager& sync = m_Links.m_Sync;
  // The pushes follow the values just saved, not the manager's current flags.
  if (values.m_SwitchesSync) {
    sync.SyncSwitches(*m_Links.m_Engine.GetSwitches());
  }
  if (values.m_SettingsSync) {
    sync.SyncSettings(settings);
  }
  // The flags change only after pushing and saving, so during the pushes the manager's flags still
  // hold their previous values.
  sync.SaveToFile();
  sync.SetSyncSwitches(values.m_SwitchesSync);
  sync.SetSyncSettings(values.m_SettingsSync);
}

bool TSyncActions::HasPassPhrase() const {
  // One stored before the strength check counts as none: the network stays
  // off with it, and the page asks for another.
  return JudgePassPhrase(m_Links.m_Config.GetValueString(kPassPhraseKey, "")) ==
         TPassPhraseStrength::psStrong;
}

void TSyncActions::SetPassPhrase(const std::string& passPhrase) {
  // Stored and saved to m_ConfigPath first, so the file already holds the phrase by the time the
  // manager uses it.
  m_Links.m_Config.SetValueString(kPassPhraseKey, passPhrase);
  m_Links.m_Config.SaveToFile(m_Links.m_ConfigPath);
  m_Links.m_Sync.SetPassPhrase(passPhrase);
}

void TSyncActions::StartSync(TWebServer& server) {
  TSyncManager& sync = m_Links.m_Sync;
  const TSettingsValues values = m_Links.m_Settings.GetValues();
  // The manager gets the pass phrase, the settings and the switches before Start and the
  // synchronisation flags only after it; an empty string is passed when no phrase is stored.
  sync.SetPassPhrase(m_Links.m_Config.GetValueString(kPassPhraseKey, ""));
  sync.SetSettings(m_Links.m_Settings);
  sync.SetSwitches(*m_Links.m_Engine.GetSwitches());
  sync.Start(server);
  sync.SetSyncSwitches(values.m_SwitchesSync);
  sync.SetSyncSettings(values.m_SettingsSync);
}

void TSyncActions::SwitchesReceived(const TProgrammedSwitchList& switches, const TSyncPeer& from) {
  // The peer's list is handed to the engine first; only then is an event naming the peer's host
  // and IP logged.
  m_Links.m_Engine.SetSwitches(switches);
  LogPeerEvent(m_Links.m_EventLog, "log-event.sync.switches.from", from);
}

void TSyncActions::PeerFound(const TSyncPeer& peer) {
  LogPeerEvent(m_Links.m_EventLog, "log-event.sync.peer.found", peer);
}
