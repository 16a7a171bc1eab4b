// Parsing and writing a switch list of 1,000 switches, as the service keeps
// it under "switch-data", with our JSON against nlohmann-json on the same
// text in the same run. Compare the ratios, not the times.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "foundation/json/JSON.h"

namespace {

// Number of switches in the generated list. Each one takes condition type i % 7, so types 0 to 6
// all occur.
constexpr int Switches = 1000;

// The condition members of each condition type, as the switch model writes them.
void AddCondition(TJSONObject& cond, int type, int i) {
  cond.SetValueNumber("condition", type);
  // Type 0 matches no case, so its cond holds only the "condition" member.
  switch (type) {
    case 1:
      // Gives hours from 10 to 23, always two digits. For example, i=20 gives 10 + 6, so
      // "16:30:00".
      cond.SetValueString("hour", std::to_string(10 + i % 14) + ":30:00");
      break;
    case 2:
      cond.SetValueString("process", "backup-tool-" + std::to_string(i) + ".exe");
      cond.SetValueBoolean("processRunning", i % 2 == 0);
      break;
    case 3:
      cond.SetValueNumber("idleTime", 15 + i % 45);
      cond.SetValueString("idleUser", "user" + std::to_string(i % 7));
      break;
    case 4:
      cond.SetValueNumber("pingTime", 5);
      cond.SetValueString("pingHost", "https://host-" + std::to_string(i) + ".example.org/");
      cond.SetValueDateTime("lastCheck", 45123.4567890123 + i);
      cond.SetValueDateTime("lastOk", 45123.1234567891 + i);
      break;
    case 5:
      cond.SetValueString("tweetAccount", "@account" + std::to_string(i));
      cond.SetValueString("oauthtoken", "1234567890-abcdefghijklmnopqrstuvwxyzABCDEFGHIJ");
      cond.SetValueString("oauthtokensec", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ");
      // Holds non-ASCII bytes, so each writer has to escape them when writing.
      cond.SetValueString("tweetText", "apaga el equipo \xE2\x9A\xA1 ahora");
      // Exceeds the 32-bit range, so both parsers must keep 64-bit integers.
      cond.SetValueNumber("lastId", 1700000000000000000LL + i);
      cond.SetValueDateTime("lastCheck", 45124.75 + i);
      break;
    case 6:
      cond.SetValueNumber("battertLevel", 10 + i % 80);
      break;
    default:
      break;
  }
}

std::string SwitchListText() {
  auto list = TJSONObject::CreateArray();
  for (int i = 0; i < Switches; ++i) {
    auto item = TJSONObject::CreateObject();
    item->SetValueNumber("id", i + 1);
    item->SetValueString("name", "Apagado nocturno n\xC2\xBA " + std::to_string(i));
    item->SetValueNumber("action", 1 + i % 3);
    item->SetValueBoolean("paused", i % 5 == 0);
    item->SetValueDateTime("modified", 45000.5 + i / 7.0);
    // Every third switch (i % 3 == 0) stores 0 here.
    item->SetValueDateTime("activated", i % 3 == 0 ? 0 : 45100.25 + i / 3.0);
    item->SetValueNumber("version", i % 11);
    item->SetValueBoolean("sync", i % 2 == 1);
    auto period = TJSONObject::CreateObject();
    period->SetValueNumber("period", i % 4);
    // The period cycles with i % 4: 0 sets no dates or days, 1 sets only startDate, 2 sets only
    // days, and 3 sets both dates.
    period->SetValueString("startDate", i % 4 == 1 || i % 4 == 3 ? "2024-03-01" : "");
    period->SetValueString("endDate", i % 4 == 3 ? "2024-12-31" : "");
    period->SetValueString("days", i % 4 == 2 ? "1,2,3,4,5" : "");
    item->SetValue("period", std::move(period));
    auto cond = TJSONObject::CreateObject();
    AddCondition(*cond, i % 7, i);
    item->SetValue("cond", std::move(cond));
    list->AddArrayItem(std::move(item));
  }
  // Compact text from our own writer. It is the input both parsers read.
  return list->Serialize();
}

const std::string& Document() {
  // Built once on first use, so building the document is never timed and every benchmark sees
  // identical text.
  static const std::string text = SwitchListText();
  return text;
}

// All six benchmarks report the compact document size per iteration, pretty-printing included, so
// MB/s always refers to the same input size.
void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(Document().size()));
}

void BM_Parse_Ours(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(TJSONObject::Parse(Document()));
  }
  SetBytes(state);
}

void BM_Parse_Nlohmann(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(nlohmann::json::parse(Document()));
  }
  SetBytes(state);
}

void BM_Serialize_Ours(benchmark::State& state) {
  // Parsed once before the loop, so only Serialize is timed.
  const TJSONObjectPtr value = TJSONObject::Parse(Document());
  for (auto _ : state) {
    benchmark::DoNotOptimize(value->Serialize());
  }
  SetBytes(state);
}

// ensure_ascii: nlohmann escapes non-ASCII as \uXXXX too, like our writer.
void BM_Serialize_Nlohmann(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(Document());
  for (auto _ : state) {
    // An indent of -1 gives compact output, and true turns on ensure_ascii.
    benchmark::DoNotOptimize(value.dump(-1, ' ', true));
  }
  SetBytes(state);
}

void BM_PrettyPrint_Ours(benchmark::State& state) {
  const TJSONObjectPtr value = TJSONObject::Parse(Document());
  for (auto _ : state) {
    // With true, ToString pretty-prints. It is compared with nlohmann's dump at indent 2 below.
    benchmark::DoNotOptimize(value->ToString(true));
  }
  SetBytes(state);
}

void BM_PrettyPrint_Nlohmann(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(Document());
  for (auto _ : state) {
    benchmark::DoNotOptimize(value.dump(2, ' ', true));
  }
  SetBytes(state);
}

BENCHMARK(BM_Parse_Ours);
BENCHMARK(BM_Parse_Nlohmann);
BENCHMARK(BM_Serialize_Ours);
BENCHMARK(BM_Serialize_Nlohmann);
BENCHMARK(BM_PrettyPrint_Ours);
BENCHMARK(BM_PrettyPrint_Nlohmann);

}  // namespace
