/*
 * Chooses the power backend. Dry-run mode gets the dry-run backend, which is given the data
 * folder; every other mode gets the logind backend with an empty address.
 */
#include <memory>

#include "platform/DryRunPowerBackend.h"
#include "platform/PlatformPower.h"
#include "platform/linux/LogindPowerBackend.h"

std::unique_ptr<IPowerBackend> CreatePowerBackend(TPowerMode mode, const std::string& dataDir,
                                                  TLogger& logger) {
  if (mode == TPowerMode::pmDryRun) {
    return std::make_unique<TDryRunPowerBackend>(dataDir, logger);
  }
  // The empty address: logind on the system bus.
  return std::make_unique<TLogindPowerBackend>(std::string(), logger);
}
