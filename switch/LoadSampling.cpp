/*
 * Parses the kernel's CPU and network counter files, turns two readings into a load, and keeps a
 * history of loads to say how long a load has stayed below a limit. ParseProcStat and
 * ParseProcNetDev give cumulative counters. CpuBusyPercent and NetKBps compare two such readings
 * and give none when counters went backwards or the set of interfaces changed. TLoadHistory keeps
 * samples within a window. TLoadFile reads a whole file and logs a warning only on the first
 * failure while m_Failing is set.
 */
#include "switch/LoadSampling.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#include "foundation/logging/Logger.h"

namespace {

// The whitespace-separated words of a line.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (true) {
    // Space, tab and CR separate words, so a CRLF line ends cleanly; a blank line gives no words.
    at = line.find_first_not_of(" \t\r", at);
    if (at == std::string_view::npos) {
      return words;
    }
    // std::min turns npos into the line's end for the last word.
    const size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end;
  }
}

std::optional<uint64_t> Counter(std::string_view word) {
  uint64_t value = 0;
  // The whole word must be digits: "12x", "-1" or a value beyond uint64_t give none.
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) {
    return std::nullopt;
  }
  return value;
}

// A final line without '\n' is kept, a trailing '\n' adds no empty line, and an empty line in the
// middle stays as an empty view.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    lines.push_back(text.substr(0, end));
    // Without std::min, a last line with no '\n' would remove one character past the end.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// user nice system idle iowait irq softirq steal; guest time is in user's.
constexpr size_t kCpuFields = 8;
constexpr size_t kIdleField = 3;
constexpr size_t kIoWaitField = 4;
// Receive: bytes packets errs drop fifo frame compressed multicast; then
// the same eight for transmit.
constexpr size_t kNetFields = 16;
constexpr size_t kSentField = 8;

}  // namespace

std::optional<TCpuTimes> ParseProcStat(std::string_view text) {
  // Only the line whose first word is exactly "cpu" counts, the total over all CPUs; "cpu0" and
  // later lines are skipped.
  for (const std::string_view line : Lines(text)) {
    const std::vector<std::string_view> words = Words(line);
    if (words.empty() || words[0] != "cpu") {
      continue;
    }
    if (words.size() < 1 + 4) {
      return std::nullopt;
    }
    TCpuTimes times;
    // Only the fields present, up to eight, are summed. For example, "cpu 10 0 5 80 5" gives total
    // 100 and busy 15.
    for (size_t i = 0; i < kCpuFields && i + 1 < words.size(); ++i) {
      const std::optional<uint64_t> ticks = Counter(words[i + 1]);
      if (!ticks) {
        return std::nullopt;
      }
      times.m_Total += *ticks;
      if (i != kIdleField && i != kIoWaitField) {
        times.m_Busy += *ticks;
      }
    }
    return times;
  }
  return std::nullopt;
}

std::optional<double> CpuBusyPercent(const TCpuTimes& from, const TCpuTimes& to,
                                     int64_t /*milliseconds*/) {
  // No elapsed ticks, or busy or idle time going backwards, means the counters restarted, and no
  // percentage can be derived.
  if (to.m_Total <= from.m_Total || to.m_Busy < from.m_Busy ||
      to.m_Total - to.m_Busy < from.m_Total - from.m_Busy) {
    return std::nullopt;
  }
  // From busy 15 of 100 to busy 45 of 200: 30 of 100 ticks, 30%.
  return 100.0 * static_cast<double>(to.m_Busy - from.m_Busy) /
         static_cast<double>(to.m_Total - from.m_Total);
}

std::optional<TNetBytes> ParseProcNetDev(std::string_view text) {
  const std::vector<std::string_view> lines = Lines(text);
  // The first two lines are the column headers, each containing '|'.
  if (lines.size() < 2 || lines[0].find('|') == std::string_view::npos ||
      lines[1].find('|') == std::string_view::npos) {
    return std::nullopt;
  }
  TNetBytes bytes;
  for (size_t i = 2; i < lines.size(); ++i) {
    if (Words(lines[i]).empty()) {
      continue;
    }
    const size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) {
      return std::nullopt;
    }
    const std::vector<std::string_view> name = Words(lines[i].substr(0, colon));
    const std::vector<std::string_view> fields = Words(lines[i].substr(colon + 1));
    // The name before ':' must be one word, and all sixteen counters must be present.
    if (name.size() != 1 || fields.size() < kNetFields) {
      return std::nullopt;
    }
    const std::optional<uint64_t> received = Counter(fields[0]);
    const std::optional<uint64_t> sent = Counter(fields[kSentField]);
    if (!received || !sent) {
      return std::nullopt;
    }
    if (name[0] != "lo") {
      // Loopback traffic is left out; each interface keeps received plus sent bytes.
      bytes[std::string(name[0])] = *received + *sent;
    }
  }
  return bytes;
}

std::optional<double> NetKBps(const TNetBytes& from, const TNetBytes& to, int64_t milliseconds) {
  // Equal sizes plus every name found below mean that both readings cover the same interfaces.
  if (milliseconds <= 0 || from.size() != to.size()) {
    return std::nullopt;
  }
  uint64_t total = 0;
  for (const auto& [name, bytes] : to) {
    const auto before = from.find(name);
    if (before == from.end() || bytes < before->second) {
      return std::nullopt;
    }
    total += bytes - before->second;
  }
  // Bytes per millisecond are kB per second.
  return static_cast<double>(total) / static_cast<double>(milliseconds);
}

void TLoadHistory::Restart(TDateTime at) {
  m_Start = at;
  m_Samples.clear();
}

void TLoadHistory::Add(TDateTime at, double value) {
  m_Samples.push_back({at, value});
  // The newest sample is never dropped; each dropped sample's time becomes m_Start, so a run never
  // counts from before the kept window.
  while (MillisecondsBetween(m_Samples.front().m_At, at) > kKeptMinutes * 60'000) {
    m_Start = m_Samples.front().m_At;
    m_Samples.pop_front();
  }
}

std::optional<int64_t> TLoadHistory::MinutesBelow(double limit) const {
  // None when there are no samples or the newest is at or above the limit.
  if (m_Samples.empty() || m_Samples.back().m_Value >= limit) {
    return std::nullopt;
  }
  TDateTime runStart = m_Start;
  for (auto sample = m_Samples.rbegin(); sample != m_Samples.rend(); ++sample) {
    if (sample->m_Value >= limit) {
      // The run counts from the newest sample at or above the limit. For example, 10:01 at 80,
      // 10:02 at 20 and 10:05 at 10 against a limit of 50 give 4 minutes.
      runStart = sample->m_At;
      break;
    }
  }
  // Integer division keeps whole minutes only: 4 min 59 s gives 4.
  return MillisecondsBetween(runStart, m_Samples.back().m_At) / 60'000;
}

TDateTime TLoadHistory::LastReading() const {
  return m_Samples.empty() ? m_Start : m_Samples.back().m_At;
}

TLoadFile::TLoadFile(const char* name, std::string path, TLogger& logger)
    : m_Name(name), m_Path(std::move(path)), m_Logger(logger) {}

std::optional<std::string> TLoadFile::Read() {
  std::ifstream file(m_Path, std::ios::binary);
  std::ostringstream text;
  if (file) {
    text << file.rdbuf();
  }
  // Covers a file that cannot be opened as well as a read error midway.
  if (!file || file.bad()) {
    Fail("cannot be read");
    return std::nullopt;
  }
  return text.str();
}

void TLoadFile::Malformed() {
  Fail("is not in the expected form");
}

void TLoadFile::Fail(const std::string& why) {
  // m_Failing is never cleared here, so a file that keeps failing is logged once.
  if (!m_Failing) {
    m_Logger.warn(std::string("The ") + m_Name + " load file " + m_Path + " " + why +
                  ": its load conditions do not hold");
  }
  m_Failing = true;
}
