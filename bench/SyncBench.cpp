// The synchronisation: the page answers with a hundred peers (the status and
// the peer table, as "syncStatus" and "getDiagnostics" compute them), and a
// push of a 1,000-switch list from one service to another over HTTP on
// loopback (encryption, the request, the receiver's checks and callback).
// References in the same run: serialising the same peer table, and
// serialising and parsing the same switch list, without anything else.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "config/Configuration.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/i18n/LanguageTimeSettings.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/logging/Logger.h"
#include "peers/SyncManager.h"
#include "platform/fake/FakeProbes.h"
#include "switch/ProgrammedSwitch.h"
#include "switch/ProgrammedSwitchList.h"
#include "switch/SwitchEngine.h"
#include "switch/SwitchSettings.h"
#include "switch/SwitchTexts.h"
#include "tests/support/TempDir.h"
#include "webapp/LogActions.h"
#include "webapp/PagePreparation.h"
#include "webapp/SyncActions.h"
#include "webserver/WebServer.h"

namespace {

// A single version string is given to every sync manager, the pages and each peer AsPeer builds,
// so all sides report the same version.
constexpr const char* kVersion = "1.0.0.0";

TPeerDiscoveryLinks QuietDiscovery(const std::string& address, const std::string& executor) {
  // Discovery whose address list returns only the given address. The executor name keeps each
  // instance's work under its own name.
  return TPeerDiscoveryLinks{*TLogger::GetLogger("p2p", true),
                             TClock::System(),
                             "bench",
                             [address] { return std::vector<std::string>{address}; },
                             nullptr,
                             nullptr,
                             executor};
}

// The page side of one service, with a hundred made-up peers.
struct TPageSide {
  // Turns on switch sync in both the manager and the settings before loading the 100 test peers
  // that the page answers list.
  TPageSide() {
    m_Sync.SetCurrentVersion(kVersion);
    m_Sync.SetSyncSwitches(true);
    m_Settings.Set(&TSettingsValues::m_SwitchesSync, true);
    m_Actions.LoadTestPeers(100);
  }
  // Members are built in declaration order. m_Config, m_Settings and m_Power must come before
  // m_Engine, and m_Sync, m_Engine and m_Log before m_Actions, because each takes references to
  // the earlier ones.
  TTempDir m_Dir;
  TFileIOManager m_Files;
  TConfigurationFile m_Config{m_Files};
  TSettings m_Settings;
  TEventLog m_EventLog;
  TRecordingPowerBackend m_Power;
  TLanguageTimeSettings m_Time{TResourceManager::Instance()};
  TSwitchEngine m_Engine{m_Config, m_Dir.File("nodrix.cfg"), m_Settings, m_Power,
                         TSwitchEngineLinks{[](TSwitchCondition&) { return false; }, nullptr,
                                            nullptr, nullptr, nullptr, nullptr}};
  TPagePreparation m_Pages{kVersion, "bench", m_Power.Mode(), TResourceManager::Instance()};
  TLogActions m_Log{
      m_EventLog, m_Config, m_Dir.File("nodrix.cfg"), TResourceManager::Instance(), m_Time,
      m_Pages,    nullptr};
  TSyncManager m_Sync{TSyncManagerLinks{
      *TLogger::GetLogger("server", true), QuietDiscovery("127.0.0.2", "p2p-bench-pages"),
      m_Dir.Path(), m_Files, TClock::System(), "sync-bench-pages"}};
  TSwitchTexts m_Texts{TResourceManager::Instance(), m_Time};
  TSyncActions m_Actions{TSyncActionsLinks{m_Sync, m_Settings, m_Engine, m_EventLog, m_Config,
                                           m_Dir.File("nodrix.cfg"), TResourceManager::Instance(),
                                           m_Log, m_Texts, kVersion}};
};

void BM_SyncStatus100Peers(benchmark::State& state) {
  TPageSide side;
  for (auto _ : state) {
    // Both building the status object and serialising it fall inside the timed loop.
    benchmark::DoNotOptimize(side.m_Actions.SyncStatus(1)->Serialize());
  }
}
BENCHMARK(BM_SyncStatus100Peers)->Unit(benchmark::kMicrosecond);

void BM_PeerTable100Peers(benchmark::State& state) {
  TPageSide side;
  for (auto _ : state) {
    benchmark::DoNotOptimize(side.m_Actions.PeerTable(1)->Serialize());
  }
}
BENCHMARK(BM_PeerTable100Peers)->Unit(benchmark::kMicrosecond);

void BM_Reference_SerializePeerTable(benchmark::State& state) {
  TPageSide side;
  // The table is built once, so this measures only serialisation. The gap to BM_PeerTable100Peers
  // is the cost of building the table.
  const TJSONObjectPtr table = side.m_Actions.PeerTable(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(table->Serialize());
  }
}
BENCHMARK(BM_Reference_SerializePeerTable)->Unit(benchmark::kMicrosecond);

std::unique_ptr<TProgrammedSwitchList> Switches(int count) {
  // Only id (1 to count) and name are set on each switch.
  auto list = std::make_unique<TProgrammedSwitchList>();
  for (int i = 1; i <= count; ++i) {
    auto item = std::make_unique<TProgrammedSwitch>();
    item->SetId(i);
    item->SetName("Switch " + std::to_string(i));
    list->Add(std::move(item));
  }
  return list;
}

// One service's synchronisation serving on its own loopback address.
struct TNode {
  TNode(const std::string& address, const std::string& name) : m_Address(address) {
    m_Server.SetIp(address);
    // Port 0 leaves the port to the server at Start. AsPeer reads the actual port with
    // GetListeningPort afterwards.
    m_Server.SetPort(0);
    m_Server.AddApplicationContext("nodrix");
    m_Sync.SetCurrentVersion(kVersion);
    m_Sync.SetPassPhrase("bench network words");
    // Actions are registered before Start, so the handlers exist before any request can arrive.
    m_Sync.RegisterActions(m_Server);
    m_Sync.Discovery().Prepare();
    // A failed start throws with the failure's text, which ends the benchmark setup.
    if (const TResult<void> started = m_Server.Start(); !started) {
      throw std::runtime_error(started.error().Text());
    }
    m_Sync.SetSyncSwitches(true);
    // Stores the size of the last list received. After the loop it therefore reflects the final
    // push.
    m_Sync.m_OnSwitchesReceived = [this](const TProgrammedSwitchList& list, const TSyncPeer&) {
      m_Received = list.GetCount();
    };
    (void)name;
  }
  ~TNode() { m_Server.Stop(); }
  TSyncPeer AsPeer() const {
    TSyncPeer peer;
    peer.m_GlobalId = m_Sync.OwnPeerId();
    peer.m_Ip = m_Address;
    peer.m_Port = m_Server.GetListeningPort();
    peer.m_Version = kVersion;
    peer.m_SyncSwitches = true;
    return peer;
  }
  // Declared first because m_Sync's initialiser reads m_Address, and members are built in
  // declaration order.
  std::string m_Address;
  TTempDir m_Dir;
  TFileIOManager m_Files;
  TWebServer m_Server{TResourceManager::Instance()};
  TSyncManager m_Sync{TSyncManagerLinks{
      *TLogger::GetLogger("server", true), QuietDiscovery(m_Address, "p2p-bench-" + m_Address),
      m_Dir.Path(), m_Files, TClock::System(), "sync-bench-" + m_Address}};
  int m_Received = 0;
};

void BM_Push1000Switches(benchmark::State& state) {
  // Raises the "server" logger to WARNING, so lower-level messages from each request are dropped
  // during the run.
  TLogger::GetLogger("server", true)->SetLevel(TLevel::WARNING());
  TNode a("127.0.0.2", "a");
  TNode b("127.0.0.3", "b");
  // Each node knows the other as a peer with its real address and listening port.
  a.m_Sync.AddDummyPeer(b.AsPeer());
  b.m_Sync.AddDummyPeer(a.AsPeer());
  const std::unique_ptr<TProgrammedSwitchList> switches = Switches(1000);
  for (auto _ : state) {
    a.m_Sync.SyncSwitches(*switches);
    // RunOneSync is called until it returns false, so each iteration includes the whole push.
    while (a.m_Sync.RunOneSync()) {
    }
  }
  // Checked once after all iterations: node b must have received all 1000 switches.
  if (b.m_Received != 1000) {
    state.SkipWithError("the list did not arrive");
  }
}
// Wall-clock time is used so that time spent in the HTTP exchange on loopback is counted as well.
BENCHMARK(BM_Push1000Switches)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reference_SwitchListJson(benchmark::State& state) {
  const std::unique_ptr<TProgrammedSwitchList> switches = Switches(1000);
  for (auto _ : state) {
    // Round-trips through pretty-printed text, building the JSON, writing it, parsing it and
    // loading the list, with no encryption or HTTP.
    const std::string text = switches->SaveToJSON()->ToString(true);
    TProgrammedSwitchList copy;
    copy.LoadFromJSON(*TJSONObject::Parse(text));
    benchmark::DoNotOptimize(copy.GetCount());
  }
}
BENCHMARK(BM_Reference_SwitchListJson)->Unit(benchmark::kMillisecond);

}  // namespace
