/*
 * Carries out power operations by calling logind's Manager methods over a connection opened for
 * each action. TPowerCall first tries the flagged method with the skip-inhibitors flag. Depending
 * on the error name logind returns, it then retries with flags 0 or falls back to the plain
 * method. For sleep and hibernate, ExecutePowerAction subscribes to PrepareForSleep before the
 * call. It then pumps the bus until the signal arrives, the suspended-time clock jumps or the
 * resume deadline passes.
 */
#include "platform/linux/LogindPowerBackend.h"

#include <time.h>

#include <algorithm>

#include "foundation/logging/Logger.h"
#include "platform/linux/LogindBus.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// SD_LOGIND_SKIP_INHIBITORS: ignore every inhibitor lock (logind 256 and
// later; older versions refuse it as an invalid argument).
constexpr uint64_t kSkipInhibitors = uint64_t{1} << 4;
// A jump of at least this much between the boot-time and the monotonic
// clock means the machine was suspended.
constexpr int64_t kSuspendedJumpMs = 2000;
// The resume wait looks at the clocks at least this often.
constexpr milliseconds kWaitSlice{1000};

struct TPowerMethods {
  const char* m_WithFlags;
  const char* m_Plain;
};

TPowerMethods MethodsOf(TPowerKind kind) {
  switch (kind) {
    case TPowerKind::pkRestart:
      return {"RebootWithFlags", "Reboot"};
    case TPowerKind::pkPowerOff:
      return {"PowerOffWithFlags", "PowerOff"};
    case TPowerKind::pkSleep:
      return {"SuspendWithFlags", "Suspend"};
    case TPowerKind::pkHibernate:
      return {"HibernateWithFlags", "Hibernate"};
  }
  return {"PowerOffWithFlags", "PowerOff"};
}

int64_t ToMilliseconds(const timespec& t) {
  // Nanoseconds are truncated to whole milliseconds: 5 s and 250,999,999 ns give 5250.
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// CLOCK_BOOTTIME goes on while the machine is suspended, CLOCK_MONOTONIC does
// not; unlike the wall clock, neither moves when someone sets the time.
int64_t MillisecondsSuspended() {
  timespec boot{};
  timespec monotonic{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  clock_gettime(CLOCK_MONOTONIC, &monotonic);
  // Boot time minus monotonic time: with 10,000 ms and 7,500 ms, the machine has spent 2,500 ms
  // suspended since boot.
  return ToMilliseconds(boot) - ToMilliseconds(monotonic);
}

// resumed points at the flag of ExecutePowerAction. It is only ever set to true here, and stays
// unchanged when the argument cannot be read as a boolean.
int OnPrepareForSleep(sd_bus_message* message, void* resumed, sd_bus_error* /*error*/) {
  int starting = 0;
  // PrepareForSleep(true) comes before the sleep, possibly more than once;
  // only false says the machine is awake again.
  if (sd_bus_message_read_basic(message, 'b', &starting) >= 0 && !starting) {
    *static_cast<bool*>(resumed) = true;
  }
  return 0;
}

class TPowerCall {
 public:
  TPowerCall(sd_bus* bus, TLogger& logger) : m_Bus(bus), m_Logger(logger) {}

  // True when logind accepted the request.
  bool Run(TPowerKind kind) {
    const TPowerMethods methods = MethodsOf(kind);
    TBusError error;
    int r = CallWithFlags(methods.m_WithFlags, kSkipInhibitors, error);
    // InvalidArgs means the method exists but rejects the flag, so the same method is retried with
    // no flags, and its error goes to a fresh TBusError.
    if (r < 0 && error.Is(SD_BUS_ERROR_INVALID_ARGS)) {
      m_Logger.debug(std::string("logind does not know the flag to skip inhibitors (") +
                     error.Text(r) + "); calling " + methods.m_WithFlags + " with flags 0");
      TBusError retryError;
      r = CallWithFlags(methods.m_WithFlags, 0, retryError);
      return Report(methods.m_WithFlags, r, retryError);
    }
    if (r < 0 && error.Is(SD_BUS_ERROR_UNKNOWN_METHOD)) {
      m_Logger.debug(std::string("logind has no ") + methods.m_WithFlags + "; calling " +
                     methods.m_Plain);
      TBusError plainError;
      // The plain methods take one boolean, interactive, passed here as false.
      r = sd_bus_call_method(m_Bus, kLogin1Service, kLogin1Path, kLogin1Manager, methods.m_Plain,
                             &plainError.m_Error, nullptr, "b", 0);
      return Report(methods.m_Plain, r, plainError);
    }
    return Report(methods.m_WithFlags, r, error);
  }

 private:
  int CallWithFlags(const char* method, uint64_t flags, TBusError& error) {
    return sd_bus_call_method(m_Bus, kLogin1Service, kLogin1Path, kLogin1Manager, method,
                              &error.m_Error, nullptr, "t", flags);
  }

  // Logs the outcome of the call made last and turns r into the accepted-or-refused answer.
  bool Report(const char* method, int r, const TBusError& error) {
    if (r < 0) {
      m_Logger.debug(std::string("Power action ") + method + " failed: " + error.Text(r));
      return false;
    }
    m_Logger.debug(std::string("Power action ") + method + " accepted by logind");
    return true;
  }

  sd_bus* m_Bus;
  TLogger& m_Logger;
};

}  // namespace

TLogindPowerBackend::TLogindPowerBackend(std::string busAddress, TLogger& logger)
    : m_BusAddress(std::move(busAddress)),
      m_Logger(logger),
      m_SuspendedClock(&MillisecondsSuspended) {}

void TLogindPowerBackend::ExecutePowerAction(TPowerKind kind) {
  TBusPtr bus;
  int r = OpenBus(m_BusAddress, bus);
  if (r < 0) {
    m_Logger.debug(std::string("Power action ") + PowerKindName(kind) +
                   " failed: no bus connection: " + TBusError().Text(r));
    return;
  }
  const bool sleeps = IsSleepKind(kind);
  bool resumed = false;
  // Declared after bus and resumed, so the match is released before either of them is destroyed on
  // return.
  TBusSlotPtr match;
  if (sleeps) {
    // Subscribed before the call, so the signal cannot slip by.
    sd_bus_slot* slot = nullptr;
    r = sd_bus_match_signal(bus.get(), &slot, kLogin1Service, kLogin1Path, kLogin1Manager,
                            "PrepareForSleep", &OnPrepareForSleep, &resumed);
    match.reset(slot);
    if (r < 0) {
      m_Logger.debug("Cannot follow PrepareForSleep; sleep returns after the resume wait: " +
                     TBusError().Text(r));
    }
  }
  // Read before the call, so a suspend that happens while the call blocks still shows up as a jump
  // in the loop below.
  const int64_t suspendedBefore = m_SuspendedClock();
  // A refused call or a kind that does not sleep returns at once; only an accepted sleep waits.
  if (!TPowerCall(bus.get(), m_Logger).Run(kind) || !sleeps) {
    return;
  }

  const auto deadline = steady_clock::now() + m_ResumeWait;
  for (;;) {
    do {
      // sd_bus_process handles one message per call and returns a positive value while it did
      // work. This loop therefore drains all pending messages and runs OnPrepareForSleep for any
      // signal among them.
      r = sd_bus_process(bus.get(), nullptr);
    } while (r > 0);
    if (r < 0) {
      m_Logger.debug("Bus connection lost while waiting for the resume: " + TBusError().Text(r));
      return;
    }
    if (resumed) {
      m_Logger.debug("Resumed (PrepareForSleep false)");
      return;
    }
    // A jump of 2,000 ms or more since the call counts as a resume even when the signal was
    // missed.
    if (m_SuspendedClock() - suspendedBefore >= kSuspendedJumpMs) {
      m_Logger.debug("Resumed (the clocks show the machine was suspended)");
      return;
    }
    const auto now = steady_clock::now();
    if (now >= deadline) {
      m_Logger.debug("No resume signal from logind; going on");
      return;
    }
    // Waits at most one second, so the clock check runs even without bus traffic: 300 ms before
    // the deadline the wait is 300,000 µs, otherwise it is 1,000,000 µs.
    const auto slice = std::min<steady_clock::duration>(deadline - now, kWaitSlice);
    sd_bus_wait(bus.get(),
                static_cast<uint64_t>(
                    std::chrono::duration_cast<std::chrono::microseconds>(slice).count()));
  }
}
