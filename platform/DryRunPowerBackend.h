#pragma once

#include <chrono>
#include <string>

#include "foundation/runtime/Clock.h"
#include "platform/PlatformPower.h"

class TLogger;

// Records power actions instead of carrying them out (--power=dry-run). Each
// action appends one JSON line to "power-actions.log" in the data folder:
//
//   {"action":"poweroff","kind":1,"time":"2026-12-12T23:40:17"}
//
// action: "restart", "poweroff", "sleep" or "hibernate"; kind: the power kind
// number; time: local date-time of the request, "yyyy-mm-ddThh:nn:ss". The
// same line is logged at warn level as "Dry-run power action: " + line. Sleep
// and hibernate then pause for a while, as if the machine slept.
//
// Lines are appended with one write each (file mode 0600), so concurrent
// calls never mix their lines. Set the pause before the first call.
class TDryRunPowerBackend : public IPowerBackend {
 public:
  static constexpr const char* kLogFileName = "power-actions.log";

  // The logger and the clock must outlive the backend.
  TDryRunPowerBackend(const std::string& dataDir, TLogger& logger,
                      const TClock& clock = TClock::System());

  void ExecutePowerAction(TPowerKind kind) override;
  TPowerMode Mode() const override { return TPowerMode::pmDryRun; }

  const std::string& LogFilePath() const { return m_LogFilePath; }
  // The simulated sleep; default 2 seconds.
  void SetSleepPause(std::chrono::milliseconds pause) { m_SleepPause = pause; }

 private:
  const std::string m_LogFilePath;
  TLogger& m_Logger;
  const TClock& m_Clock;
  std::chrono::milliseconds m_SleepPause{2000};
};
