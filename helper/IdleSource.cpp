/*
 * Picks the idle source to keep and does the arithmetic the sources share.
 */
#include "helper/IdleSource.h"

#include "helper/DesktopIdleSources.h"

#include <limits>

std::unique_ptr<IIdleSource> ChooseIdleSource(TIdleSources candidates) {
  for (std::unique_ptr<IIdleSource>& candidate : candidates) {
    // A source that answers 0 still counts; a null entry is skipped, and sources after the chosen
    // one are never asked.
    if (candidate && candidate->IdleMillis()) {
      return std::move(candidate);
    }
  }
  return nullptr;
}

uint32_t ClampIdleMillis(uint64_t millis) {
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  // For example, 2^32 ms becomes 4294967295 instead of wrapping round to 0.
  return static_cast<uint32_t>(millis < kMax ? millis : kMax);
}

uint32_t IdleFromSinceHint(bool idleHint, uint64_t sinceMicros, uint64_t nowMicros) {
  if (!idleHint || sinceMicros >= nowMicros) {
    return 0;
  }
  return ClampIdleMillis((nowMicros - sinceMicros) / 1000);
}

TIdleSources DesktopIdleSources() {
  TIdleSources sources;
  sources.push_back(CreateX11IdleSource());
  sources.push_back(CreateMutterIdleSource());
  sources.push_back(CreateLogindIdleSource());
  return sources;
}
