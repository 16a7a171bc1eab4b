#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/PlatformPower.h"

class TLogger;

// Power operations through systemd-logind: PowerOffWithFlags, RebootWithFlags,
// SuspendWithFlags and HibernateWithFlags on org.freedesktop.login1.Manager,
// never interactive. Inhibitor locks cannot veto them: the flag that skips
// inhibitors is asked for, and where logind does not know it (before systemd
// 256) the call is made again with flags 0, under which logind lets root
// override block locks. Without the *WithFlags methods the plain
// PowerOff(false) ... Hibernate(false) are used.
//
// Sleep and hibernate subscribe to PrepareForSleep before the call and return
// on PrepareForSleep(false); without that signal they return once the clock
// shows the machine was suspended, or after the resume wait (awake time).
//
// Every call uses a connection of its own, so calls from several threads do
// not interfere. Set the options before the first call. Failures are logged
// at debug level, never raised.
class TLogindPowerBackend : public IPowerBackend {
 public:
  // Milliseconds the machine has spent suspended since boot.
  using TSuspendedClock = std::function<int64_t()>;

  // busAddress: the D-Bus address of the bus where logind is, empty for the
  // system bus. The logger must outlive the backend.
  TLogindPowerBackend(std::string busAddress, TLogger& logger);

  void ExecutePowerAction(TPowerKind kind) override;
  TPowerMode Mode() const override { return TPowerMode::pmSystem; }

  const std::string& BusAddress() const { return m_BusAddress; }
  // How long sleep and hibernate wait for the resume signal, counted in time
  // the machine is awake. Default 5 minutes.
  void SetResumeWait(std::chrono::milliseconds wait) { m_ResumeWait = wait; }
  void SetSuspendedClockForTesting(TSuspendedClock clock) { m_SuspendedClock = std::move(clock); }

 private:
  const std::string m_BusAddress;
  TLogger& m_Logger;
  std::chrono::milliseconds m_ResumeWait = std::chrono::minutes(5);
  TSuspendedClock m_SuspendedClock;
};
