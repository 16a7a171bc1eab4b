// The switch engine with many switches: how long it takes to start, how much
// memory the tasks take, and how much CPU the idle evaluation costs (time
// conditions twelve hours away, so none fires: each is looked at once a
// minute). And how close to its second a time switch acts on the real clock.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "config/Configuration.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/runtime/Mutex.h"
#include "platform/fake/FakeProbes.h"
#include "switch/ConditionEvaluators.h"
#include "switch/SwitchEngine.h"
#include "switch/SwitchSettings.h"

namespace {

double ResidentMegabytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::stod(line.substr(6)) / 1024.0;
    }
  }
  return 0;
}

double CpuMilliseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// "hh:mm:ss" of an instant.
std::string HourText(TDateTime instant) {
  const TDateTimeParts hour = DecodeDateTime(instant);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour.Hour, hour.Minute, hour.Second);
  return text;
}

// count shutdown switches at the time of day of instant.
TJSONObjectPtr SwitchList(int count, TDateTime instant) {
  const std::string hour = HourText(instant);
  TJSONObjectPtr list = TJSONObject::CreateArray();
  for (int i = 1; i <= count; ++i) {
    list->AddArrayItem(TJSONObject::Parse(
        "{\"id\":" + std::to_string(i) + ",\"name\":\"Switch " + std::to_string(i) +
        "\",\"action\":1,\"cond\":{\"condition\":1,\"hour\":\"" + hour + "\"}}"));
  }
  return list;
}

// An engine on a configuration of its own, with fake probes and a power
// backend that only records; the clock is the real one.
class TBenchEngine {
 public:
  TBenchEngine(const std::string& folder, TJSONObjectPtr switches, IPowerBackend& power)
      : m_Evaluators({m_Processes, m_Battery, m_Icmp, m_Http, nullptr}, "bench") {
    m_Config.SetValueJSON(TSwitchEngine::kSwitchDataKey, std::move(switches));
    TSwitchEngineLinks links;
    links.m_Evaluate = m_Evaluators.AsEvaluator();
    m_Engine = std::make_unique<TSwitchEngine>(m_Config, folder + "/nodrix.cfg", m_Settings, power,
                                               std::move(links));
    m_Engine->SetEventLog(&m_EventLog);
  }
  TSwitchEngine& operator*() { return *m_Engine; }
  TSwitchEngine* operator->() { return m_Engine.get(); }

 private:
  TFileIOManager m_Files;
  TConfigurationFile m_Config{m_Files};
  TSettings m_Settings;
  TFakeProcessList m_Processes;
  TFakeBatteryStatus m_Battery;
  TFakeIcmpEcho m_Icmp;
  TFakeHttpProbe m_Http;
  TConditionEvaluators m_Evaluators;
  TEventLog m_EventLog;
  std::unique_ptr<TSwitchEngine> m_Engine;
};

std::string TempFolder() {
  std::string folder = (std::filesystem::temp_directory_path() / "nodrix-bench-XXXXXX").string();
  return mkdtemp(folder.data()) != nullptr ? folder : std::string();
}

void BM_EngineIdle(benchmark::State& state) {
  const int switches = static_cast<int>(state.range(0));
  // Past the first checks (3 s after the start), then one whole minute: the
  // longest wait of a time condition.
  const auto settle = std::chrono::seconds(5);
  const int measureSeconds = 60;
  const std::string folder = TempFolder();
  if (folder.empty()) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  for (auto _ : state) {
    TRecordingPowerBackend power;
    const TDateTime later = IncMilliseconds(TClock::System().Now(), 12 * 3'600'000);
    TBenchEngine engine(folder, SwitchList(switches, later), power);

    const double memoryBefore = ResidentMegabytes();
    const auto started = std::chrono::steady_clock::now();
    engine->Start();
    const double startupMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    std::this_thread::sleep_for(settle);
    const double cpuBefore = CpuMilliseconds();
    std::this_thread::sleep_for(std::chrono::seconds(measureSeconds));
    const double cpuPerMinute = (CpuMilliseconds() - cpuBefore) * 60.0 / measureSeconds;
    const double memoryGrowth = ResidentMegabytes() - memoryBefore;
    engine->Stop();

    state.SetIterationTime(startupMs / 1000.0);
    state.counters["startup_ms"] = startupMs;
    state.counters["rss_growth_MB"] = memoryGrowth;
    state.counters["cpu_ms_per_min"] = cpuPerMinute;
    state.counters["cpu_ms_per_switch_min"] = cpuPerMinute / switches;
    state.counters["kB_per_switch"] = memoryGrowth * 1024.0 / switches;
  }
  std::filesystem::remove_all(folder);
}

// Records when the action came, on the real clock.
class TTimedPowerBackend : public IPowerBackend {
 public:
  void ExecutePowerAction(TPowerKind) override {
    TMutexLock lock(m_Lock);
    m_ActedAt = TClock::System().Now();
    m_Acted.notify_all();
  }
  TPowerMode Mode() const override { return TPowerMode::pmDryRun; }
  // The instant of the action, or 0 when none came within the limit.
  TDateTime WaitForAction(std::chrono::seconds limit) {
    TUniqueLock lock(m_Lock);
    lock.WaitFor(m_Acted, limit, [this]() NODRIX_REQUIRES(m_Lock) { return m_ActedAt != 0; });
    return m_ActedAt;
  }

 private:
  TMutex m_Lock;
  std::condition_variable m_Acted;
  TDateTime m_ActedAt NODRIX_GUARDED_BY(m_Lock) = 0;
};

// A time switch due a few whole seconds after the start (past its first
// check, so it waits for its second): how late it acts.
void BM_TimeSwitchLateness(benchmark::State& state) {
  const std::string folder = TempFolder();
  if (folder.empty()) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  double latest = 0;
  double total = 0;
  for (auto _ : state) {
    TTimedPowerBackend power;
    // The next whole second, then 6 s more: the hour has whole seconds.
    const TDateTime now = TClock::System().Now();
    const TDateTime due =
        IncMilliseconds(now, 7'000 - MillisecondsBetween(DateOf(now), now) % 1000);
    TBenchEngine engine(folder, SwitchList(1, due), power);
    engine->Start();
    const TDateTime acted = power.WaitForAction(std::chrono::seconds(30));
    engine->Stop();
    if (acted == 0) {
      state.SkipWithError("the switch did not act");
      break;
    }
    const double lateMs = static_cast<double>(MillisecondsBetween(due, acted));
    state.SetIterationTime(lateMs / 1000.0);
    latest = std::max(latest, lateMs);
    total += lateMs;
  }
  state.counters["late_ms_max"] = latest;
  state.counters["late_ms_mean"] = total / static_cast<double>(state.iterations());
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_EngineIdle)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_TimeSwitchLateness)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
