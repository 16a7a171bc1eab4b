/*
 * Checks the load readings in two layers. Table cases feed text straight to ParseProcStat and
 * ParseProcNetDev, and pairs of readings to CpuBusyPercent and NetKBps. LoadConditionTest then
 * writes fake /proc files into a temporary directory, moves a fake clock and asks
 * TConditionEvaluators, whose samplers read those files, whether a load condition holds. Each step
 * writes the files before evaluating, so the reading taken sees that step's load. A sequence's
 * answers are compared as one string with one "y" or "." per step.
 */
#include "switch/LoadSampling.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/fake/FakeProbes.h"
#include "switch/ConditionEvaluators.h"
#include "switch/SwitchConditions.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/TempDir.h"

namespace {

// The two heading lines ParseProcNetDev requires before any interface line; a text without them
// fails to parse even when its interface lines are well formed.
constexpr const char* kNetHeading =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n";

// Sixteen numbers follow the colon: received is the first, sent the ninth, and packet counts and
// zeros fill the rest. A name may carry leading spaces; the expected maps use it without them.
std::string NetLine(const std::string& name, uint64_t received, uint64_t sent) {
  return name + ": " + std::to_string(received) + " 10 0 0 0 0 0 0 " + std::to_string(sent) +
         " 20 0 0 0 0 0 0\n";
}

// First case: the first eight numbers sum to 531 (10+20+30+400+50+6+7+8), so guest and guest_nice
// are left out; busy drops idle 400 and iowait 50, giving 81. The cpu0 line is ignored. Four
// numbers suffice: "cpu 1 2 3 4" gives total 10 and busy 6. A per-core line alone, fewer than four
// numbers, a letter or a minus sign each leave the text unparsable.
TEST(LoadReadingsTest, ProcStatReadsTheAggregateLine) {
  const struct {
    const char* Text;
    bool Parses;
    uint64_t Busy;
    uint64_t Total;
  } cases[] = {
      // user nice system idle iowait irq softirq steal guest guest_nice
      {"cpu  10 20 30 400 50 6 7 8 90 100\ncpu0 1 2 3 4 5 6 7 8 9 10\n", true, 81, 531},
      {"intr 5 6\ncpu 1 2 3 4\n", true, 6, 10},
      {"cpu 1 2 3 4 5\n", true, 6, 15},
      {"cpu0 1 2 3 4 5 6 7 8\n", false, 0, 0},
      {"cpu 1 2 3\n", false, 0, 0},
      {"cpu 1 2 x 4 5\n", false, 0, 0},
      {"cpu 1 2 -3 4 5\n", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::optional<TCpuTimes> times = ParseProcStat(c.Text);
    ASSERT_EQ(times.has_value(), c.Parses);
    if (times) {
      EXPECT_EQ(times->m_Busy, c.Busy);
      EXPECT_EQ(times->m_Total, c.Total);
    }
  }
}

// Loopback is left out although its 1800 bytes are the most; eth0 sums 100 + 20. A file with only
// loopback parses into an empty map, not none. replace(6, 1, "x") turns the received count of
// "eth0: 1 ..." into a letter. The line without a colon has sixteen numbers, so only the missing
// colon fails it.
TEST(LoadReadingsTest, ProcNetDevSumsEachInterfaceButLoopback) {
  const std::string heading = kNetHeading;
  const struct {
    std::string Text;
    std::optional<TNetBytes> Bytes;
  } cases[] = {
      {heading + NetLine("    lo", 900, 900) + NetLine("  eth0", 100, 20) + NetLine("wlan0", 5, 0),
       TNetBytes{{"eth0", 120}, {"wlan0", 5}}},
      {heading + NetLine("lo", 900, 900), TNetBytes{}},
      {heading + "eth0:1 2 3\n", std::nullopt},
      {heading + "eth0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", std::nullopt},
      {heading + NetLine("eth0", 1, 2).replace(6, 1, "x"), std::nullopt},
      {NetLine("eth0", 1, 2), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ParseProcNetDev(c.Text), c.Bytes);
  }
}

// 25 busy ticks of 100 are 25 %. In the idle case busy grows by 50 while total grows by only 40,
// so idle falls from 900 to 890.
TEST(LoadReadingsTest, RatesBetweenReadingsThatCanCount) {
  const struct {
    TCpuTimes From;
    TCpuTimes To;
    std::optional<double> Percent;
  } cpu[] = {
      {{100, 1000}, {125, 1100}, 25.0},         {{100, 1000}, {100, 1100}, 0.0},
      {{100, 1000}, {100, 1000}, std::nullopt},  // no tick passed
      {{100, 1000}, {5, 1100}, std::nullopt},    // busy counter went back
      {{100, 1000}, {150, 1040}, std::nullopt},  // idle counter went back
      {{100, 1000}, {10, 90}, std::nullopt},     // all went back: a reset
  };
  for (const auto& c : cpu) {
    EXPECT_EQ(CpuBusyPercent(c.From, c.To, 10'000), c.Percent)
        << c.To.m_Busy << "/" << c.To.m_Total;
  }
  // 50,000 bytes in 10 s are 5 kB/s; wlan0's 20,000 bytes give 2 kB/s while eth0 stands still. Two
  // empty readings count as 0, not none, whereas zero milliseconds give none.
  const struct {
    TNetBytes From;
    TNetBytes To;
    int64_t Milliseconds;
    std::optional<double> KBps;
  } net[] = {
      {{{"eth0", 1000}}, {{"eth0", 51'000}}, 10'000, 5.0},
      {{{"eth0", 1000}, {"wlan0", 0}}, {{"eth0", 1000}, {"wlan0", 20'000}}, 10'000, 2.0},
      {{}, {}, 10'000, 0.0},
      {{{"eth0", 4'294'967'000}}, {{"eth0", 200}}, 10'000, std::nullopt},        // a wrap
      {{{"eth0", 1000}}, {{"eth0", 1000}, {"wlan0", 0}}, 10'000, std::nullopt},  // appeared
      {{{"eth0", 1000}, {"wlan0", 0}}, {{"eth0", 1000}}, 10'000, std::nullopt},  // gone
      {{{"eth0", 1000}}, {{"wlan0", 1000}}, 10'000, std::nullopt},               // replaced
      {{{"eth0", 1000}}, {{"eth0", 2000}}, 0, std::nullopt},
  };
  for (const auto& c : net) {
    EXPECT_EQ(NetKBps(c.From, c.To, c.Milliseconds), c.KBps) << c.To.size();
  }
}

// The evaluators on fake /proc files and a fake clock: each step advances
// the clock by 10 s (plus any gap), writes the files and evaluates.
class LoadConditionTest : public ::testing::Test {
 protected:
  // A step of a sequence: the load during the 10 s before the reading ("5":
  // 5 % busy or 5 kB/s), or an event: "wrap" (the counters start again from
  // zero), "bad" (a malformed file), "none" (no file), "gap" (30 s more pass
  // with nobody asking, the load staying low), "newif" / "dropif" (an
  // interface appears or goes).
  void Step(const std::string& step, TSwitchConditionType type) {
    // "gap" adds 30 s to the step's 10, so the 40 s since the last reading exceed kGapSeconds and
    // the sampler starts its run again.
    m_Clock.AdvanceSeconds(10 + (step == "gap" ? 30 : 0));
    const bool cpu = type == TSwitchConditionType::condCpuLoad;
    const std::string& path = cpu ? m_CpuPath : m_NetPath;
    // Neither file is written and the counters stay as they were; after the failed read the next
    // good step only starts a new run.
    if (step == "none") {
      std::remove(path.c_str());
      return;
    }
    // Only the file of the condition's kind is spoilt, with too few numbers for its parser; the
    // other file keeps its last text.
    if (step == "bad") {
      WriteFileText(path, cpu ? "cpu 1 2\n" : "garbage\n");
      return;
    }
    // All counters fall to zero, below the previous reading, so the rate function gives none and
    // the run restarts. This step adds no load.
    if (step == "wrap") {
      m_Busy = m_Idle = 0;
      m_Interfaces = {{"eth0", 0}};
    } else if (step == "newif") {
      m_Interfaces["wlan0"] = 0;
    } else if (step == "dropif") {
      m_Interfaces.erase("wlan0");
    } else if (step != "gap") {
      // Each step adds 100 ticks in all, load of them busy, so the busy share is load percent: "5"
      // adds 5 busy and 95 idle. eth0 gains load × 10,000 bytes, which over 10 s is load kB/s.
      const uint64_t load = std::stoull(step);
      m_Busy += load;  // 100 ticks each 10 s
      m_Idle += 100 - std::min<uint64_t>(load, 100);
      m_Interfaces["eth0"] += load * 10'000;  // kB/s during 10 s
    }
    // 50,000,000 bytes each way per 10 s would be far above every limit here, so any condition
    // holding shows loopback is left out.
    m_Loopback += 50'000'000;  // loopback traffic never counts
    WriteFileText(m_CpuPath, "cpu  " + std::to_string(m_Busy) + " 0 0 " + std::to_string(m_Idle) +
                                 " 0 0 0 0 0 0\ncpu0 0 0 0 0 0 0 0 0 0 0\nctxt 7\n");
    std::string net = std::string(kNetHeading) + NetLine("    lo", m_Loopback, m_Loopback);
    for (const auto& [name, bytes] : m_Interfaces) {
      // Splits each total between received and sent so their sum, what ParseProcNetDev counts, is
      // the total.
      net += NetLine(name, bytes / 2, bytes - bytes / 2);
    }
    WriteFileText(m_NetPath, net);
  }

  // "y" where the condition holds after the step, "." where not.
  std::string Run(TSwitchConditionLoad& condition, const std::vector<std::string>& steps) {
    std::string holds;
    for (const std::string& step : steps) {
      Step(step, condition.GetType());
      holds += m_Evaluators.Evaluate(condition) ? "y" : ".";
    }
    return holds;
  }

  static TSwitchConditionLoad Load(TSwitchConditionType type, int64_t below, int64_t minutes) {
    TSwitchConditionLoad condition(type);
    condition.SetBelow(below);
    condition.SetLoadTimeMin(minutes);
    return condition;
  }

  TTempDir m_Dir;
  const std::string m_CpuPath = m_Dir.File("stat");
  const std::string m_NetPath = m_Dir.File("net-dev");
  // The counters carry over from one sequence to the next within a test; only their increases
  // between readings matter.
  uint64_t m_Busy = 5000;
  uint64_t m_Idle = 90'000;
  uint64_t m_Loopback = 0;
  std::map<std::string, uint64_t> m_Interfaces = {{"eth0", 7'000'000}};

  TFakeClock m_Clock{EncodeDateTime(2026, 12, 14, 22, 0, 0)};
  TFakeProcessList m_Processes;
  TFakeBatteryStatus m_Battery;
  TFakeIcmpEcho m_Icmp;
  TFakeHttpProbe m_Http;
  // The evaluators read CPU and network load from the two temporary files; the other probes are
  // fakes or absent.
  TConditionEvaluators m_Evaluators{
      TConditionProbes{m_Processes, m_Battery, m_Icmp, m_Http, nullptr, nullptr, nullptr, m_CpuPath,
                       m_NetPath},
      "1.2.3.4", m_Clock};
  // Captures the "switch" logger's messages, counted by the log-once test.
  TScopedCapture m_Capture{*TLogger::GetLogger("switch", true)};
};

// "low from the start": the first step starts the run and steps two to seven add six 10 s samples,
// so the seventh step holds. After "bad" at the seventh step, the eighth only restarts the run, so
// the fourteenth holds.
struct TSequence {
  const char* Description;
  std::vector<std::string> Steps;
  const char* Holds;
};

// The first step starts the run; a minute of samples below the limit later
// (six steps) the condition holds.
const TSequence kCommonSequences[] = {
    {"low from the start", {"0", "5", "9", "5", "5", "5", "5", "5", "5"}, "......yyy"},
    {"at the limit is not below", {"0", "10", "10", "10", "10", "10", "10", "10"}, "........"},
    {"a spike starts the minute again",
     {"0", "5", "5", "60", "5", "5", "5", "5", "5", "5", "5"},
     ".........yy"},
    {"high at the end", {"0", "5", "5", "5", "5", "5", "5", "5", "80"}, "......yy."},
    {"counters going back start again",
     {"0", "5", "5", "wrap", "5", "5", "5", "5", "5", "5", "5"},
     ".........yy"},
    {"a malformed file does not hold and starts again",
     {"0", "5", "5", "5", "5", "5", "bad", "5", "5", "5", "5", "5", "5", "5"},
     ".............y"},
    {"a missing file does not hold and starts again",
     {"0", "5", "5", "5", "5", "5", "5", "none", "5", "5", "5", "5", "5", "5", "5"},
     "......y.......y"},
    {"nobody asking for a while starts again",
     {"0", "5", "5", "5", "5", "gap", "5", "5", "5", "5", "5", "5"},
     "...........y"},
};

TEST_F(LoadConditionTest, CpuBusyBelowItsLimitForItsMinutes) {
  std::vector<TSequence> sequences(std::begin(kCommonSequences), std::end(kCommonSequences));
  sequences.push_back(
      {"a busy machine never", {"0", "50", "50", "50", "50", "50", "50", "50"}, "........"});
  for (const TSequence& sequence : sequences) {
    SCOPED_TRACE(sequence.Description);
    // Limit 10 % for one minute: "9" counts as below, "10" does not.
    TSwitchConditionLoad condition = Load(TSwitchConditionType::condCpuLoad, 10, 1);
    // Each sequence starts after a gap, so that nothing of the last one counts.
    m_Clock.AdvanceSeconds(3600);
    EXPECT_EQ(Run(condition, sequence.Steps), sequence.Holds);
  }
}

TEST_F(LoadConditionTest, NetworkTrafficBelowItsLimitForItsMinutes) {
  // "newif" restarts the run; five samples follow before "dropif" restarts it again, short of a
  // minute, so only the sixth sample after "dropif" holds. "two minutes" needs twelve samples: the
  // thirteenth step holds.
  std::vector<TSequence> sequences(std::begin(kCommonSequences), std::end(kCommonSequences));
  sequences.push_back(
      {"an interface appearing or going starts again",
       {"0", "5", "5", "newif", "5", "5", "5", "5", "5", "dropif", "5", "5", "5", "5", "5", "5"},
       "...............y"});
  sequences.push_back({"two minutes",
                       {"0", "5", "5", "5", "5", "5", "5", "5", "5", "5", "5", "5", "5", "5"},
                       "............yy"});
  for (TSequence& sequence : sequences) {
    SCOPED_TRACE(sequence.Description);
    const int64_t minutes = std::string(sequence.Description) == "two minutes" ? 2 : 1;
    TSwitchConditionLoad condition = Load(TSwitchConditionType::condNetLoad, 10, minutes);
    m_Clock.AdvanceSeconds(3600);
    EXPECT_EQ(Run(condition, sequence.Steps), sequence.Holds);
  }
}

// quiet needs two minutes below 10 %, calm one minute below 30 %. Step "20" is below 30 but not
// 10, so quiet has seven samples below (70 s, one whole minute) and calm eight. Both CPU
// conditions share one sampler, so evaluating calm right after reads nothing new.
TEST_F(LoadConditionTest, ConditionsShareOneReadingPerTenSecondsAndKnowTheMinutesSoFar) {
  TSwitchConditionLoad quiet = Load(TSwitchConditionType::condCpuLoad, 10, 2);
  TSwitchConditionLoad calm = Load(TSwitchConditionType::condCpuLoad, 30, 1);
  Run(quiet, {"0", "20", "5", "5", "5", "5", "5", "5", "5"});
  // 70 s below 10 %, 80 s below 30 %.
  EXPECT_EQ(m_Evaluators.LoadMinutesSoFar(quiet), 1);
  EXPECT_FALSE(m_Evaluators.Evaluate(quiet));
  EXPECT_TRUE(m_Evaluators.Evaluate(calm)) << "the same readings count for every limit";
  // A high load written now is not read before ten seconds have passed.
  m_Busy += 100;
  Step("5", TSwitchConditionType::condCpuLoad);
  // Five seconds after the last reading is under kSampleSeconds less a second, so the file is not
  // read and calm still holds; back at ten seconds it is read and 52.5 % ends the run.
  m_Clock.AdvanceSeconds(-5);
  EXPECT_TRUE(m_Evaluators.Evaluate(calm));
  m_Clock.AdvanceSeconds(5);
  EXPECT_FALSE(m_Evaluators.Evaluate(calm));
  EXPECT_EQ(m_Evaluators.LoadMinutesSoFar(calm), std::nullopt);
  // Nobody asking: the minutes so far are unknown, not stale.
  TSwitchConditionLoad network = Load(TSwitchConditionType::condNetLoad, 10, 1);
  // The network sampler has never read a file, so it has no last reading and reports none.
  EXPECT_EQ(m_Evaluators.LoadMinutesSoFar(network), std::nullopt);
}

// The first "bad" logs; the second and both missing-file reads follow a failure and stay silent.
// The two good reads reset that, so the next "bad" logs again. No step holds: the good reads give
// only one sample.
TEST_F(LoadConditionTest, AFileThatCannotBeReadIsLoggedOnceUntilItCanAgain) {
  TSwitchConditionLoad condition = Load(TSwitchConditionType::condCpuLoad, 10, 1);
  const std::string steps = Run(condition, {"bad", "bad", "none", "none", "5", "5", "bad", "bad"});
  EXPECT_EQ(steps, "........");
  int warnings = 0;
  for (const std::string& message : m_Capture.Handler().Messages()) {
    warnings += message.find("The CPU load file " + m_CpuPath) != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(warnings, 2) << "once for the first failures, once after the good readings";
}

// Every step's load is 0, below limit 10, yet minutes of 0 or -1 must still never hold; limits of
// -1 and 0 likewise.
TEST_F(LoadConditionTest, LimitsOrMinutesOutOfRangeNeverHold) {
  for (const auto& [below, minutes] :
       std::vector<std::pair<int64_t, int64_t>>{{-1, 1}, {0, 1}, {10, 0}, {10, -1}}) {
    TSwitchConditionLoad condition = Load(TSwitchConditionType::condNetLoad, below, minutes);
    m_Clock.AdvanceSeconds(3600);
    EXPECT_EQ(Run(condition, {"0", "0", "0", "0", "0", "0", "0", "0"}), "........")
        << below << " " << minutes;
  }
}

}  // namespace
