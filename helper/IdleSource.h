#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One way of reading how long the session's user has not touched keyboard or
// mouse. Which one works depends on the desktop, so the helper tries them in
// order at start and keeps the first that answers.
class IIdleSource {
 public:
  virtual ~IIdleSource() = default;
  virtual std::string Name() const = 0;
  // Milliseconds since the last input; none when the source cannot tell now.
  virtual std::optional<uint32_t> IdleMillis() = 0;
};

using TIdleSources = std::vector<std::unique_ptr<IIdleSource>>;

// The first candidate that answers; null when none does.
std::unique_ptr<IIdleSource> ChooseIdleSource(TIdleSources candidates);

// The service takes idle times up to the largest unsigned 32-bit number; a
// longer time is reported as that.
uint32_t ClampIdleMillis(uint64_t millis);

// logind: a session that is not idle has an idle time of 0; an idle one has
// been idle since the hint changed. Both times in microseconds of the same
// monotonic clock; a hint "in the future" counts as 0.
uint32_t IdleFromSinceHint(bool idleHint, uint64_t sinceMicros, uint64_t nowMicros);

// The sources of a Linux desktop, best first: the X server's screen-saver
// extension (X11), GNOME's idle monitor on the session bus (Wayland), and
// the session's idle hint at logind.
TIdleSources DesktopIdleSources();
