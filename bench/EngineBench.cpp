// The switch engine with many switches: how long it takes to start, how much
// memory the tasks take, and how much CPU the idle evaluation costs. The
// switches have time conditions twelve hours away, so none fires; the figures
// are the cost of looking at them every five seconds.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "config/Configuration.h"
#include "foundation/eventlog/EventLog.h"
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

TJSONObjectPtr SwitchList(int count) {
  const TDateTime later = IncMilliseconds(TClock::System().Now(), 12 * 3'600'000);
  const TDateTimeParts hour = DecodeDateTime(later);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour.Hour, hour.Minute, hour.Second);
  TJSONObjectPtr list = TJSONObject::CreateArray();
  for (int i = 1; i <= count; ++i) {
    list->AddArrayItem(TJSONObject::Parse(
        "{\"id\":" + std::to_string(i) + ",\"name\":\"Switch " + std::to_string(i) +
        "\",\"action\":1,\"cond\":{\"condition\":1,\"hour\":\"" + text + "\"}}"));
  }
  return list;
}

void BM_EngineIdle(benchmark::State& state) {
  const int switches = static_cast<int>(state.range(0));
  const int measureSeconds = 12;
  std::string folder = (std::filesystem::temp_directory_path() / "nodrix-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  for (auto _ : state) {
    TConfigurationFile config;
    config.SetValueJSON(TSwitchEngine::kSwitchDataKey, SwitchList(switches));
    TSettings settings;
    TRecordingPowerBackend power;
    TFakeProcessList processes;
    TFakeBatteryStatus battery;
    TFakeIcmpEcho icmp;
    TFakeHttpProbe http;
    TConditionEvaluators evaluators({processes, battery, icmp, http, nullptr}, "bench");
    TEventLog eventLog;
    TSwitchEngineLinks links;
    links.m_Evaluate = evaluators.AsEvaluator();
    TSwitchEngine engine(config, folder + "/nodrix.cfg", settings, power, std::move(links));
    engine.SetEventLog(&eventLog);

    const double memoryBefore = ResidentMegabytes();
    const auto started = std::chrono::steady_clock::now();
    engine.Start();
    const double startupMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    const double cpuBefore = CpuMilliseconds();
    std::this_thread::sleep_for(std::chrono::seconds(measureSeconds));
    const double cpuPerMinute = (CpuMilliseconds() - cpuBefore) * 60.0 / measureSeconds;
    const double memoryGrowth = ResidentMegabytes() - memoryBefore;
    engine.Stop();

    state.SetIterationTime(startupMs / 1000.0);
    state.counters["startup_ms"] = startupMs;
    state.counters["rss_growth_MB"] = memoryGrowth;
    state.counters["cpu_ms_per_min"] = cpuPerMinute;
    state.counters["cpu_ms_per_switch_min"] = cpuPerMinute / switches;
    state.counters["kB_per_switch"] = memoryGrowth * 1024.0 / switches;
  }
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_EngineIdle)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
