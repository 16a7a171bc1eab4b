#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/runtime/Clock.h"
#include "switch/ProgrammedSwitch.h"

class IBatteryStatus;
class IHttpProbe;
class IIcmpEcho;
class IProcessList;
class TLogger;
class TSwitchConditionPing;

// What the conditions ask of the machine and of the desktop sessions.
struct TConditionProbes {
  IProcessList& m_Processes;
  IBatteryStatus& m_Battery;
  IIcmpEcho& m_Icmp;
  IHttpProbe& m_Http;
  // The desktop service's answer: have all users that reported lately been
  // idle for at least that many milliseconds?
  std::function<bool(uint32_t idleMilliseconds)> m_UsersIdleTimeFor;
};

// Answers, for each kind of condition, whether it holds now. Ping conditions
// keep their probe times in the condition (the engine writes them back).
// Any thread may call Evaluate, on conditions of its own.
class TConditionEvaluators {
 public:
  static constexpr int kPingTimeoutMs = 10'000;
  static constexpr int64_t kProbeIntervalSeconds = 45;

  // programVersion goes into the User-Agent of the HTTP probe.
  TConditionEvaluators(TConditionProbes probes, std::string programVersion,
                       const TClock& clock = TClock::System());

  bool Evaluate(TSwitchCondition& condition);
  // Evaluate, in the form the switch engine takes.
  TConditionEvaluator AsEvaluator() {
    return [this](TSwitchCondition& condition) { return Evaluate(condition); };
  }

 private:
  bool EvaluateTime(const TSwitchCondition& condition) const;
  bool EvaluateProcess(const TSwitchCondition& condition) const;
  bool EvaluateBattery(const TSwitchCondition& condition) const;
  bool EvaluateIdle(const TSwitchCondition& condition) const;
  bool EvaluatePing(TSwitchConditionPing& condition);
  bool ProbeHttp(const std::string& url);
  bool ProbeIcmp(const std::string& host);

  TConditionProbes m_Probes;
  const std::string m_UserAgent;
  const TClock& m_Clock;
  TLogger& m_Logger;  // "switch"
};
