#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/runtime/TextCase.h"
#include "platform/PlatformPower.h"
#include "platform/PlatformProbes.h"

// Test doubles for the machine's probes and power: each answers what the
// test set and remembers what it was asked. Safe to use from any thread.

class TFakeProcessList : public IProcessList {
 public:
  void Set(std::vector<TProcessInfo> processes) {
    std::lock_guard lock(m_Lock);
    m_Processes = std::move(processes);
  }
  int Calls() const { return m_Calls; }
  std::vector<TProcessInfo> ListProcesses() override {
    ++m_Calls;
    std::lock_guard lock(m_Lock);
    return m_Processes;
  }

 private:
  std::mutex m_Lock;
  std::vector<TProcessInfo> m_Processes;
  std::atomic<int> m_Calls{0};
};

class TFakeBatteryStatus : public IBatteryStatus {
 public:
  void Set(int level) { m_Level = level; }
  int Calls() const { return m_Calls; }
  int GetBatteryLevel() override {
    ++m_Calls;
    return m_Level;
  }

 private:
  std::atomic<int> m_Level{kNoBattery};
  std::atomic<int> m_Calls{0};
};

class TFakeIcmpEcho : public IIcmpEcho {
 public:
  void SetReachable(bool reachable) { m_Reachable = reachable; }
  int Calls() const { return m_Calls; }
  TPingReply Ping(const std::string& /*host*/, int /*timeoutMs*/) override {
    ++m_Calls;
    TPingReply reply;
    reply.m_Success = m_Reachable;
    reply.m_ErrorDescription = m_Reachable ? "" : "Request timed out";
    reply.m_RoundTripMs = m_Reachable ? 1 : 0;
    reply.m_Ttl = m_Reachable ? 64 : 0;
    return reply;
  }

 private:
  std::atomic<bool> m_Reachable{true};
  std::atomic<int> m_Calls{0};
};

class TFakeHttpProbe : public IHttpProbe {
 public:
  void SetResult(THttpProbeResult result) {
    std::lock_guard lock(m_Lock);
    m_Result = std::move(result);
  }
  std::string LastUserAgent() const {
    std::lock_guard lock(m_Lock);
    return m_LastUserAgent;
  }
  THttpProbeResult Get(const std::string& /*url*/, const std::string& userAgent) override {
    std::lock_guard lock(m_Lock);
    m_LastUserAgent = userAgent;
    return m_Result;
  }

 private:
  mutable std::mutex m_Lock;
  THttpProbeResult m_Result;
  std::string m_LastUserAgent;
};

// A user database of the names the test sets. Like some databases, it finds
// a name in any letter case and answers the spelling it holds.
class TFakeUserAccounts : public IUserAccounts {
 public:
  void Set(std::vector<std::string> names) {
    std::lock_guard lock(m_Lock);
    m_Names = std::move(names);
  }
  std::optional<std::string> FindUser(const std::string& name) override {
    std::lock_guard lock(m_Lock);
    for (const std::string& known : m_Names) {
      if (SameText(known, name)) {
        return known;
      }
    }
    return std::nullopt;
  }

 private:
  std::mutex m_Lock;
  std::vector<std::string> m_Names;
};

// Remembers the power actions instead of carrying them out. It stands in for
// the system's backend unless the test sets another mode (before use).
class TRecordingPowerBackend : public IPowerBackend {
 public:
  void ExecutePowerAction(TPowerKind kind) override {
    std::lock_guard lock(m_Lock);
    m_Kinds.push_back(kind);
  }
  TPowerMode Mode() const override { return m_Mode; }
  void SetMode(TPowerMode mode) { m_Mode = mode; }
  std::vector<TPowerKind> Kinds() const {
    std::lock_guard lock(m_Lock);
    return m_Kinds;
  }

 private:
  mutable std::mutex m_Lock;
  std::vector<TPowerKind> m_Kinds;
  TPowerMode m_Mode = TPowerMode::pmSystem;
};
