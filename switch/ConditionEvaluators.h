#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/runtime/Clock.h"
#include "foundation/runtime/Mutex.h"
#include "platform/PlatformProbes.h"
#include "switch/LoadSampling.h"
#include "switch/ProgrammedSwitch.h"

class IHttpProbe;
class IIcmpEcho;
class TLogger;
class TSwitchConditionLoad;
class TSwitchConditionPing;
class TSwitchConditionTweet;

// What one read of an account's latest tweets brought back.
struct TTweetTimeline {
  struct TTweet {
    int64_t m_Id = 0;
    std::string m_Text;
  };
  bool m_Success = false;
  int m_StatusCode = 0;  // HTTP status; 401: the account's tokens were refused
  std::string m_Status;  // the call's outcome, for the log
  bool m_HasMessages = false;
  std::vector<TTweet> m_Messages;
  std::string m_MessagesText;  // for the log
};

// What the conditions ask of the machine and of the desktop sessions.
struct TConditionProbes {
  IProcessList& m_Processes;
  IBatteryStatus& m_Battery;
  IIcmpEcho& m_Icmp;
  IHttpProbe& m_Http;
  // The desktop service's answers: have all users that reported lately been
  // idle for at least that many milliseconds? Has that one user (whose
  // helper must have reported lately)?
  std::function<bool(uint32_t idleMilliseconds)> m_UsersIdleTimeFor;
  std::function<bool(const std::string& user, uint32_t idleMilliseconds)> m_UserIdleTimeFor =
      nullptr;
  // The tweets of the condition's account newer than its last id, read with
  // its tokens. Empty when the service has no Twitter link.
  std::function<TTweetTimeline(const TSwitchConditionTweet& condition)> m_ReadTweets = nullptr;
  // Where the load conditions read the CPU's times and the network's bytes;
  // nodrix.cfg may name other files (tests feed made-up readings).
  static constexpr const char* kProcStatPathKey = "proc.stat.path";
  static constexpr const char* kProcNetDevPathKey = "proc.net.dev.path";
  std::string m_ProcStatPath = "/proc/stat";
  std::string m_ProcNetDevPath = "/proc/net/dev";
};

// A probe's answer, shared by the evaluations of one check round: read again
// only when the last read is a round old (or in the future: the clock was set
// back). Any thread may call Get.
template <class T>
class TProbeRound {
 public:
  static constexpr int64_t kRoundMilliseconds = 1'000;

  T Get(TDateTime now, const std::function<T()>& read) {
    TMutexLock lock(m_Lock);
    const int64_t age = m_Value ? MillisecondsBetween(m_ReadAt, now) : -1;
    if (age < 0 || age >= kRoundMilliseconds) {
      m_Value = read();
      m_ReadAt = now;
    }
    return *m_Value;
  }

 private:
  TMutex m_Lock;
  std::optional<T> m_Value NODRIX_GUARDED_BY(m_Lock);
  TDateTime m_ReadAt NODRIX_GUARDED_BY(m_Lock) = 0;
};

// Answers, for each kind of condition, whether it holds now. Ping and tweet
// conditions keep their state in the condition (the engine writes it back);
// the load conditions share the evaluators' readings, one run per kind. A
// condition this version does not know never holds.
// Any thread may call Evaluate, on conditions of its own.
class TConditionEvaluators {
 public:
  static constexpr int kPingTimeoutMs = 10'000;
  // Hosts are probed, and timelines read, at most once in this time.
  static constexpr int64_t kProbeIntervalSeconds = 45;

  // programVersion goes into the User-Agent of the HTTP probe.
  TConditionEvaluators(TConditionProbes probes, std::string programVersion,
                       const TClock& clock = TClock::System());

  bool Evaluate(TSwitchCondition& condition);
  // For how many whole minutes a load condition's load has stayed below its
  // limit, from the readings its evaluations took; none when it is not below
  // or nothing has been read lately.
  std::optional<int64_t> LoadMinutesSoFar(const TSwitchConditionLoad& condition);
  // Evaluate, in the form the switch engine takes.
  TConditionEvaluator AsEvaluator() {
    return [this](TSwitchCondition& condition) { return Evaluate(condition); };
  }

 private:
  bool EvaluateTime(const TSwitchCondition& condition) const;
  bool EvaluateProcess(const TSwitchCondition& condition);
  bool EvaluateBattery(const TSwitchCondition& condition);
  bool EvaluateIdle(const TSwitchCondition& condition) const;
  bool EvaluatePing(TSwitchConditionPing& condition);
  bool EvaluateTweet(TSwitchConditionTweet& condition);
  bool EvaluateLoad(const TSwitchConditionLoad& condition);
  bool ProbeHttp(const std::string& url);
  bool ProbeIcmp(const std::string& host);

  TConditionProbes m_Probes;
  // The machine-wide probes that many switches share.
  TProbeRound<std::vector<TProcessInfo>> m_ProcessRound;
  TProbeRound<int> m_BatteryRound;
  const std::string m_UserAgent;
  const TClock& m_Clock;
  TLogger& m_Logger;  // "switch"
  // Read only while load conditions are evaluated.
  TLoadSampler<TCpuTimes> m_CpuLoad;
  TLoadSampler<TNetBytes> m_NetLoad;
};

// False when Evaluate, asked now, cannot find the condition holding, so that
// it need not probe or read anything to say so: a ping condition without a
// reference time takes now as one, so only one of no minutes can hold yet; a
// tweet condition's first read only fixes where it starts.
bool MayHoldAtOnce(const TSwitchCondition& condition);
