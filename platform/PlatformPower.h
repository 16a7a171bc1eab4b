#pragma once

#include <memory>
#include <string>

// The four power operations. The numbers are the design's power kinds.
enum class TPowerKind { pkRestart = 0, pkPowerOff = 1, pkSleep = 2, pkHibernate = 3 };

// Carries out a power operation. Power off and restart return while the
// system goes down; sleep and hibernate return after the machine resumed.
// Failures are not reported.
class IPowerBackend {
 public:
  virtual ~IPowerBackend() = default;
  virtual void ExecutePowerAction(TPowerKind kind) = 0;
};

// "system": the real operations; "dry-run": only recorded, never executed.
enum class TPowerMode { pmSystem, pmDryRun };

// "dry-run" or "system" (any case); false for anything else.
bool ParsePowerMode(const std::string& text, TPowerMode& mode);
const char* PowerModeName(TPowerMode mode);
