#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Mutex.h"

class TLogger;

// The machine's load as the load conditions see it: readings of the kernel's
// counters, the rate between two readings, and how long the rate has stayed
// below a limit.

// The aggregate "cpu" line of /proc/stat, in clock ticks since boot: all of
// them (user, nice, system, idle, iowait, irq, softirq, steal) and the busy
// ones (all but idle and iowait).
struct TCpuTimes {
  uint64_t m_Busy = 0;
  uint64_t m_Total = 0;
};
// None when the text has no aggregate line of at least four numbers.
std::optional<TCpuTimes> ParseProcStat(std::string_view text);
// The busy share in percent between two readings; none when a counter went
// back (a wrap or a reset) or no tick passed.
std::optional<double> CpuBusyPercent(const TCpuTimes& from, const TCpuTimes& to,
                                     int64_t milliseconds);

// Bytes received + sent of each interface of /proc/net/dev but loopback.
using TNetBytes = std::map<std::string, uint64_t, std::less<>>;
// None when the text does not have the file's two heading lines and, on each
// further line, a name, a colon and at least sixteen numbers.
std::optional<TNetBytes> ParseProcNetDev(std::string_view text);
// kB/s (1 kB = 1000 bytes) between two readings; none when an interface
// appeared or disappeared, a counter went back (a wrap or a reset) or no
// time passed: such a pair says nothing about the traffic.
std::optional<double> NetKBps(const TNetBytes& from, const TNetBytes& to, int64_t milliseconds);

// The samples of one uninterrupted run of readings: each spans from the
// previous reading (the first from the run's start) to its own.
class TLoadHistory {
 public:
  // Older samples are dropped: no condition waits longer.
  static constexpr int64_t kKeptMinutes = 1440;

  // The run starts again with a reading at instant, without samples.
  void Restart(TDateTime at);
  // The sample from the last reading until at.
  void Add(TDateTime at, double value);
  // For how many whole minutes, up to the newest sample, every sample has
  // been below limit; none without samples or when the newest is not below.
  std::optional<int64_t> MinutesBelow(double limit) const;
  // The newest reading's instant, 0 before the first.
  TDateTime LastReading() const;

 private:
  struct TSample {
    TDateTime m_At;
    double m_Value;
  };
  TDateTime m_Start = 0;
  std::deque<TSample> m_Samples;
};

// The file a load is read from, with its failures logged once: again only
// after a reading has succeeded in between.
class TLoadFile {
 public:
  // name: "CPU" or "network", for the log.
  TLoadFile(const char* name, std::string path, TLogger& logger);

  // The file's text; none (logged) when it cannot be read.
  std::optional<std::string> Read();
  // The text read could not be parsed (logged).
  void Malformed();
  void Succeeded() { m_Failing = false; }

 private:
  void Fail(const std::string& why);

  const char* m_Name;
  const std::string m_Path;
  TLogger& m_Logger;
  bool m_Failing = false;
};

// One kind of load read from its file while load conditions ask: at most
// once per kSampleSeconds (less a second of timer slack). No reading is
// taken, and nothing runs, while no condition asks. A gap of more than
// kGapSeconds between readings (no switch asked: outside its days, after a
// restart of the service), a reading that fails or a pair that cannot count
// starts the run again, so the minutes count anew. Any thread may call it.
template <class TReading>
class TLoadSampler {
 public:
  static constexpr int64_t kSampleSeconds = 10;
  static constexpr int64_t kGapSeconds = 30;

  using TParse = std::optional<TReading> (*)(std::string_view text);
  using TRate = std::optional<double> (*)(const TReading& from, const TReading& to,
                                          int64_t milliseconds);

  TLoadSampler(TLoadFile file, TParse parse, TRate rate)
      : m_File(std::move(file)), m_Parse(parse), m_Rate(rate) {}

  // Reads the file when due, then MinutesSoFar.
  std::optional<int64_t> MinutesBelow(double limit, TDateTime now) {
    TMutexLock lock(m_Lock);
    const int64_t age = m_Last ? MillisecondsBetween(m_History.LastReading(), now) : -1;
    if (age < 0 || age >= (kSampleSeconds - 1) * 1000) {
      Sample(now, age);
    }
    return SoFar(limit, now);
  }

  // For how many whole minutes the load has stayed below limit, without
  // reading: none when it is not below or the readings have stopped.
  std::optional<int64_t> MinutesSoFar(double limit, TDateTime now) {
    TMutexLock lock(m_Lock);
    return SoFar(limit, now);
  }

 private:
  void Sample(TDateTime now, int64_t age) NODRIX_REQUIRES(m_Lock) {
    const std::optional<std::string> text = m_File.Read();
    std::optional<TReading> reading = text ? m_Parse(*text) : std::nullopt;
    if (text && !reading) {
      m_File.Malformed();
    }
    if (!reading) {
      m_Last.reset();
      m_History.Restart(0);
      return;
    }
    m_File.Succeeded();
    const std::optional<double> rate = m_Last && age >= 0 && age <= kGapSeconds * 1000
                                           ? m_Rate(*m_Last, *reading, age)
                                           : std::nullopt;
    if (rate) {
      m_History.Add(now, *rate);
    } else {
      m_History.Restart(now);
    }
    m_Last = std::move(reading);
  }

  std::optional<int64_t> SoFar(double limit, TDateTime now) const NODRIX_REQUIRES(m_Lock) {
    const int64_t age = MillisecondsBetween(m_History.LastReading(), now);
    if (!m_Last || age < 0 || age > kGapSeconds * 1000) {
      return std::nullopt;
    }
    return m_History.MinutesBelow(limit);
  }

  TMutex m_Lock;
  TLoadFile m_File NODRIX_GUARDED_BY(m_Lock);
  const TParse m_Parse;
  const TRate m_Rate;
  std::optional<TReading> m_Last NODRIX_GUARDED_BY(m_Lock);
  TLoadHistory m_History NODRIX_GUARDED_BY(m_Lock);
};
