/*
 * Keeps a connection to the system bus that reports logind's announcement of a shutdown, and holds
 * a delay inhibitor until the caller releases it. Connect opens the bus, installs a match whose
 * callback sets a flag on PrepareForShutdown(true), and then asks logind for the inhibitor file
 * descriptor. The caller's loop polls Fd() for PollEvents() with PollTimeoutMs() and calls
 * Process(), which drains pending messages and reports the flag. Every method after Connect uses
 * m_Bus, so Connect must succeed first.
 */
#include "platform/linux/LogindShutdownWatch.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "platform/linux/LogindBus.h"

namespace {

// Five seconds, in the microseconds sd_bus_call takes.
constexpr uint64_t kInhibitTimeoutUsec = 5'000'000;

}  // namespace

// Releasing the inhibitor first lets a pending shutdown go on. The match slot is dropped before
// the bus it belongs to is flushed and closed.
TLogindShutdownWatch::~TLogindShutdownWatch() {
  ReleaseInhibitor();
  sd_bus_slot_unref(m_Match);
  sd_bus_flush_close_unref(m_Bus);
}

// On failure the reason comes from the negated error code. The bus is closed and reset to null, so
// no half-open connection stays behind. An inhibitor that cannot be taken does not fail Connect;
// HoldsInhibitor() reports it instead.
bool TLogindShutdownWatch::Connect(std::string& reason) {
  int r = sd_bus_open_system(&m_Bus);
  if (r >= 0) {
    r = sd_bus_match_signal(m_Bus, &m_Match, kLogin1Service, kLogin1Path, kLogin1Manager,
                            "PrepareForShutdown", &TLogindShutdownWatch::OnPrepareForShutdown,
                            this);
  }
  if (r < 0) {
    reason = std::strerror(-r);
    sd_bus_flush_close_unref(m_Bus);
    m_Bus = nullptr;
    return false;
  }
  TakeInhibitor();
  return true;
}

// Each step runs only if the previous one succeeded. The four strings are what to inhibit, who,
// why and the mode. Any failure leaves m_InhibitorFd at -1.
void TLogindShutdownWatch::TakeInhibitor() {
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_message_new_method_call(m_Bus, &call, kLogin1Service, kLogin1Path, kLogin1Manager,
                                         "Inhibit");
  if (r >= 0) {
    r = sd_bus_message_append(call, "ssss", "shutdown", "Vantiro Nodrix",
                              "Stopping the service in order", "delay");
  }
  if (r >= 0) {
    r = sd_bus_call(m_Bus, call, kInhibitTimeoutUsec, &error, &reply);
  }
  int fd = -1;
  if (r >= 0 && sd_bus_message_read_basic(reply, 'h', &fd) >= 0) {
    // The fd belongs to the reply; keep our own copy.
    m_InhibitorFd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
}

void TLogindShutdownWatch::ReleaseInhibitor() {
  if (m_InhibitorFd >= 0) {
    close(m_InhibitorFd);
    m_InhibitorFd = -1;
  }
}

// PrepareForShutdown(false) or an unreadable body leaves the flag as it was. Once set, the flag is
// never cleared.
int TLogindShutdownWatch::OnPrepareForShutdown(sd_bus_message* message, void* self,
                                               sd_bus_error* /*error*/) {
  int starting = 0;
  if (sd_bus_message_read_basic(message, 'b', &starting) >= 0 && starting) {
    static_cast<TLogindShutdownWatch*>(self)->m_ShutdownAnnounced = true;
  }
  return 0;
}

int TLogindShutdownWatch::Fd() const {
  return sd_bus_get_fd(m_Bus);
}

short TLogindShutdownWatch::PollEvents() const {
  const int events = sd_bus_get_events(m_Bus);
  // An error from sd_bus_get_events becomes "no events" rather than a negative mask.
  return static_cast<short>(events < 0 ? 0 : events);
}

// The bus gives an absolute CLOCK_MONOTONIC time in microseconds, with UINT64_MAX meaning none.
// The rest rounds up: 1500 µs left gives (1500+999)/1000 = 2 ms, and a deadline already passed
// gives 0.
int TLogindShutdownWatch::PollTimeoutMs() const {
  uint64_t until = 0;
  if (sd_bus_get_timeout(m_Bus, &until) < 0 || until == UINT64_MAX) {
    return -1;
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t nowUsec = static_cast<uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
  return until <= nowUsec ? 0 : static_cast<int>((until - nowUsec + 999) / 1000);
}

// sd_bus_process handles one item per call and returns positive while there may be more, so the
// loop runs until it returns 0 and then reports the sticky flag.
bool TLogindShutdownWatch::Process() {
  for (;;) {
    const int r = sd_bus_process(m_Bus, nullptr);
    if (r < 0) {
      throw std::runtime_error(std::string("system bus: ") + std::strerror(-r));
    }
    if (r == 0) {
      return m_ShutdownAnnounced;
    }
  }
}
