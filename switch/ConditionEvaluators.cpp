#include "switch/ConditionEvaluators.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/logging/Logger.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/TextCase.h"
#include "platform/PlatformProbes.h"
#include "switch/FoldCase.h"
#include "switch/SwitchConditions.h"

namespace {

int64_t WholeSecondsBetween(TDateTime a, TDateTime b) {
  return std::llabs(MillisecondsBetween(a, b)) / 1000;
}

}  // namespace

TConditionEvaluators::TConditionEvaluators(TConditionProbes probes, std::string programVersion,
                                           const TClock& clock)
    : m_Probes(std::move(probes)),
      m_UserAgent("Mozilla/5.0 (VantiroNodrix/" + programVersion + ")"),
      m_Clock(clock),
      m_Logger(*TLogger::GetLogger("switch", true)),
      m_CpuLoad(TLoadFile("CPU", m_Probes.m_ProcStatPath, m_Logger), ParseProcStat, CpuBusyPercent),
      m_NetLoad(TLoadFile("network", m_Probes.m_ProcNetDevPath, m_Logger), ParseProcNetDev,
                NetKBps) {}

bool TConditionEvaluators::Evaluate(TSwitchCondition& condition) {
  switch (condition.GetType()) {
    case TSwitchConditionType::condNone:
      return true;
    case TSwitchConditionType::condTime:
      return EvaluateTime(condition);
    case TSwitchConditionType::condProcess:
      return EvaluateProcess(condition);
    case TSwitchConditionType::condIdle:
      return EvaluateIdle(condition);
    case TSwitchConditionType::condPing:
      return EvaluatePing(static_cast<TSwitchConditionPing&>(condition));
    case TSwitchConditionType::condBattery:
      return EvaluateBattery(condition);
    case TSwitchConditionType::condTweet:
      return EvaluateTweet(static_cast<TSwitchConditionTweet&>(condition));
    case TSwitchConditionType::condCpuLoad:
    case TSwitchConditionType::condNetLoad:
      return EvaluateLoad(static_cast<const TSwitchConditionLoad&>(condition));
    case TSwitchConditionType::condUnknown:
      break;
  }
  return false;
}

// Every sample of the last minutes below the limit, and at least that many
// minutes sampled. A limit or a time out of range never holds.
bool TConditionEvaluators::EvaluateLoad(const TSwitchConditionLoad& condition) {
  if (condition.GetBelow() < 1 || condition.GetLoadTimeMin() < 1) {
    return false;
  }
  const auto limit = static_cast<double>(condition.GetBelow());
  const TDateTime now = m_Clock.Now();
  const std::optional<int64_t> minutes = condition.GetType() == TSwitchConditionType::condCpuLoad
                                             ? m_CpuLoad.MinutesBelow(limit, now)
                                             : m_NetLoad.MinutesBelow(limit, now);
  return minutes && *minutes >= condition.GetLoadTimeMin();
}

std::optional<int64_t> TConditionEvaluators::LoadMinutesSoFar(
    const TSwitchConditionLoad& condition) {
  const auto limit = static_cast<double>(condition.GetBelow());
  const TDateTime now = m_Clock.Now();
  return condition.GetType() == TSwitchConditionType::condCpuLoad
             ? m_CpuLoad.MinutesSoFar(limit, now)
             : m_NetLoad.MinutesSoFar(limit, now);
}

// From the hour of the day until two whole minutes later.
bool TConditionEvaluators::EvaluateTime(const TSwitchCondition& condition) const {
  return static_cast<const TSwitchConditionTime&>(condition)
      .WindowHolding(m_Clock.Now())
      .has_value();
}

// A process matches by its full path or its file name, without letter case.
bool TConditionEvaluators::EvaluateProcess(const TSwitchCondition& condition) {
  const auto& process = static_cast<const TSwitchConditionProcess&>(condition);
  const std::string wanted = FoldCase(process.GetProcessId());
  bool found = false;
  const std::vector<TProcessInfo> processes =
      m_ProcessRound.Get(m_Clock.Now(), [this] { return m_Probes.m_Processes.ListProcesses(); });
  for (const TProcessInfo& info : processes) {
    if (FoldCase(info.m_Path) == wanted || FoldCase(info.m_Name) == wanted) {
      if (m_Logger.IsTraceEnabled()) {
        m_Logger.trace("Target process found: " + FoldCase(info.m_Path));
      }
      found = true;
      break;
    }
  }
  return process.GetRunning() ? found : !found;
}

// At or below the level; a machine without battery reports 255.
bool TConditionEvaluators::EvaluateBattery(const TSwitchCondition& condition) {
  const auto& battery = static_cast<const TSwitchConditionBattery&>(condition);
  return battery.GetBatteryLevel() >=
         m_BatteryRound.Get(m_Clock.Now(), [this] { return m_Probes.m_Battery.GetBatteryLevel(); });
}

// Every logged-on user's idle time counts, or the named user's only. A
// negative number of minutes (the value of a missing field) never holds.
bool TConditionEvaluators::EvaluateIdle(const TSwitchCondition& condition) const {
  const auto& idle = static_cast<const TSwitchConditionIdle&>(condition);
  const int64_t minutes = idle.GetIdleTimeMin();
  if (minutes < 0 || minutes * 60'000 > UINT32_MAX) {
    return false;
  }
  const auto milliseconds = static_cast<uint32_t>(minutes * 60'000);
  if (idle.GetIdleUser().empty()) {
    return m_Probes.m_UsersIdleTimeFor && m_Probes.m_UsersIdleTimeFor(milliseconds);
  }
  return m_Probes.m_UserIdleTimeFor && m_Probes.m_UserIdleTimeFor(idle.GetIdleUser(), milliseconds);
}

// The outage counts from the last answer (or the first run); the host is
// probed at most once per 45 seconds. As for idle, a negative number of
// minutes (a missing field) never holds: such a switch would act on the
// first probe that goes unanswered.
bool TConditionEvaluators::EvaluatePing(TSwitchConditionPing& condition) {
  if (condition.GetPingTimeMin() < 0) {
    return false;
  }
  const TDateTime now = m_Clock.Now();
  if (condition.GetLastOk() == 0) {
    condition.SetLastOk(now);
    m_Logger.debug("Setting reference time: " + FormatISODateTime(now));
  }
  if (WholeSecondsBetween(condition.GetLastCheck(), now) < kProbeIntervalSeconds) {
    return false;
  }
  const std::string host = LowerCase(condition.GetHost());
  const bool reached = host.rfind("http:", 0) == 0 || host.rfind("https:", 0) == 0
                           ? ProbeHttp(condition.GetHost())
                           : ProbeIcmp(condition.GetHost());
  const TDateTime checked = m_Clock.Now();
  condition.SetLastCheck(checked);
  if (reached) {
    condition.SetLastOk(checked);
    return false;
  }
  const int64_t minutes = std::llabs(MillisecondsBetween(condition.GetLastOk(), checked)) / 60'000;
  m_Logger.debug(std::to_string(minutes) + " minutes since last ok");
  return minutes >= condition.GetPingTimeMin();
}

// The timeline is read at most once per 45 seconds. The first read only
// fixes the starting point (the newest id), so a tweet older than the switch
// never fires it; later reads ask only for newer tweets, so each fires once.
// A refused token is forgotten: the account must be linked again.
bool TConditionEvaluators::EvaluateTweet(TSwitchConditionTweet& condition) {
  if (WholeSecondsBetween(condition.GetLastCheck(), m_Clock.Now()) < kProbeIntervalSeconds ||
      !m_Probes.m_ReadTweets) {
    return false;
  }
  const TTweetTimeline timeline = m_Probes.m_ReadTweets(condition);
  condition.SetLastCheck(m_Clock.Now());
  if (m_Logger.IsDebugEnabled()) {
    m_Logger.debug("Twitter response: " + timeline.m_Status);
    if (timeline.m_HasMessages) {
      m_Logger.debug("Twitter messages: " + timeline.m_MessagesText);
    }
  }
  bool matched = false;
  if (timeline.m_Success && timeline.m_HasMessages) {
    const std::string wanted = FoldCase(condition.GetTweetText());
    int64_t newest = 0;
    for (const TTweetTimeline::TTweet& tweet : timeline.m_Messages) {
      matched = matched || FoldCase(tweet.m_Text).find(wanted) != std::string::npos;
      newest = std::max(newest, tweet.m_Id);
    }
    if (condition.GetLastId() == 0) {
      condition.SetLastId(newest);
      return false;
    }
    condition.SetLastId(std::max(condition.GetLastId(), newest));
  }
  if (timeline.m_StatusCode == 401) {
    m_Logger.warn("Twitter request unauthorized: " + timeline.m_Status);
    condition.SetOAuthToken("");
    condition.SetOAuthTokenSecret("");
  }
  return matched;
}

bool TConditionEvaluators::ProbeHttp(const std::string& url) {
  m_Logger.debug("Http request: " + url);
  const THttpProbeResult result = m_Probes.m_Http.Get(url, m_UserAgent);
  if (result.m_StatusCode != 0) {
    m_Logger.debug("Http response: " + std::to_string(result.m_StatusCode) + " " +
                   result.m_StatusText + ";" + url);
  }
  if (!result.m_ErrorClass.empty()) {
    m_Logger.warn("Exception sending HTTP request: " + result.m_ErrorClass + ": " +
                  result.m_ErrorMessage);
  }
  return result.m_Success;
}

bool TConditionEvaluators::ProbeIcmp(const std::string& host) {
  if (m_Logger.IsInfoEnabled()) {
    m_Logger.info("Sending PING request to: " + host);
  }
  const TPingReply reply = m_Probes.m_Icmp.Ping(host, kPingTimeoutMs);
  if (m_Logger.IsInfoEnabled()) {
    m_Logger.info("Response from " + host + ": " + reply.m_ErrorDescription + " ,Roundtrip=" +
                  std::to_string(reply.m_RoundTripMs) + " TTL=" + std::to_string(reply.m_Ttl));
  }
  return reply.m_Success;
}

bool MayHoldAtOnce(const TSwitchCondition& condition) {
  switch (condition.GetType()) {
    case TSwitchConditionType::condPing: {
      const auto& ping = static_cast<const TSwitchConditionPing&>(condition);
      return ping.GetPingTimeMin() <= 0 || ping.GetLastOk() != 0;
    }
    case TSwitchConditionType::condTweet:
      return static_cast<const TSwitchConditionTweet&>(condition).GetLastId() != 0;
    default:
      return true;
  }
}
