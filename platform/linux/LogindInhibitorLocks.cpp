/*
 * Reads logind's inhibitor list over a fresh bus connection for each call, and keeps the block
 * locks that cover the kind of a power operation as who/why pairs, in list order.
 */
#include "platform/linux/LogindInhibitorLocks.h"

#include <memory>

#include "foundation/logging/Logger.h"
#include "foundation/misc/TextUtils.h"
#include "platform/linux/LogindBus.h"

namespace {

struct TMessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using TMessagePtr = std::unique_ptr<sd_bus_message, TMessageUnref>;

// What logind calls the operations of a kind in a lock's "what".
const char* LockedWhat(TPowerKind kind) {
  return IsSleepKind(kind) ? "sleep" : "shutdown";
}

// Compares exactly against each colon-separated name, so "shutdown:sleep:idle" names "sleep" but
// "shutdownx" does not name "shutdown".
bool Names(const std::string& what, const char* operation) {
  for (const std::string& name : SplitList(':', what)) {
    if (name == operation) {
      return true;
    }
  }
  return false;
}

}  // namespace

TLogindInhibitorLocks::TLogindInhibitorLocks(std::string busAddress, TLogger& logger)
    : m_BusAddress(std::move(busAddress)), m_Logger(logger) {}

std::vector<TInhibitorLock> TLogindInhibitorLocks::BlockingLocks(TPowerKind kind) {
  TBusPtr bus;
  int r = OpenBus(m_BusAddress, bus);
  if (r < 0) {
    m_Logger.debug("Cannot read the inhibitor locks: no bus connection: " + TBusError().Text(r));
    return {};
  }
  TBusError error;
  sd_bus_message* reply = nullptr;
  r = sd_bus_call_method(bus.get(), kLogin1Service, kLogin1Path, kLogin1Manager, "ListInhibitors",
                         &error.m_Error, &reply, "");
  // Owns the reply from here on, so it is released on every return below, the failure paths
  // included.
  TMessagePtr owned(reply);
  if (r < 0) {
    m_Logger.debug("Cannot read the inhibitor locks: " + error.Text(r));
    return {};
  }
  std::vector<TInhibitorLock> locks;
  // The reply is an array of (what, who, why, mode, uid, pid) structs; if entering it fails, r
  // stays negative, the loop is skipped and the error path below runs.
  r = sd_bus_message_enter_container(reply, 'a', "(ssssuu)");
  const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
  uint32_t uid = 0, pid = 0;
  while (r >= 0 &&
         (r = sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid)) > 0) {
    if (std::string(mode) == "block" && Names(what, LockedWhat(kind))) {
      locks.push_back({who, why});
    }
  }
  // A read error partway through discards the locks gathered so far. The fresh TBusError makes the
  // text the errno text of r.
  if (r < 0) {
    m_Logger.debug("Cannot read the inhibitor locks: " + TBusError().Text(r));
    return {};
  }
  return locks;
}

std::unique_ptr<IInhibitorLocks> CreateInhibitorLocks(TLogger& logger) {
  // The empty address: logind on the system bus.
  return std::make_unique<TLogindInhibitorLocks>(std::string(), logger);
}
