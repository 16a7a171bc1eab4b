/*
 * Builds the event-log key for a power action, marking dry runs.
 */
#include "switch/PowerEvents.h"

#include "platform/PlatformPower.h"

std::string PowerEventId(const std::string& id, const IPowerBackend& power) {
  return power.Mode() == TPowerMode::pmDryRun ? id + ".dryrun" : id;
}
