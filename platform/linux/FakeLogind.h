#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "foundation/runtime/Mutex.h"

class TTempDir;

// Test doubles for the platform tests: a private message bus and a logind
// that lives on it. Tests that talk to "logind" always use these, never the
// system bus, so nothing can reach the machine's real power operations.

// A dbus-daemon of the test's own, on a socket in a temporary folder. Stopped
// (by its pid) when the object goes away.
class TPrivateBus {
 public:
  explicit TPrivateBus(const TTempDir& dir);
  ~TPrivateBus();
  TPrivateBus(const TPrivateBus&) = delete;
  TPrivateBus& operator=(const TPrivateBus&) = delete;

  bool Running() const;
  // "unix:path=..." of the private socket; never empty.
  std::string Address() const { return "unix:path=" + m_Socket; }

 private:
  std::string m_Socket;
  pid_t m_Pid = 0;
};

// One method call that reached the fake logind.
struct TLogindCall {
  std::string m_Method;                          // "PowerOffWithFlags", "Suspend", "Inhibit", ...
  uint64_t m_Flags = 0;                          // argument of the *WithFlags methods
  bool m_InteractiveArgument = false;            // argument of PowerOff, Reboot, Suspend, Hibernate
  bool m_AllowInteractiveAuthorization = false;  // the message header's flag
};

// An inhibitor lock as ListInhibitors lists it.
struct TFakeInhibitor {
  std::string m_What;  // "shutdown", "sleep", "shutdown:sleep", ...
  std::string m_Who;
  std::string m_Why;
  std::string m_Mode;  // "block" or "delay"
};

// Plays logind on a private bus, on a thread of its own.
// - Inhibit hands out a delay lock (a pipe whose far end the test watches)
//   and then announces a shutdown with PrepareForShutdown(true).
// - PowerOff/Reboot/Suspend/Hibernate and their *WithFlags forms are
//   recorded and answered; flags outside the accepted set get InvalidArgs,
//   as an older logind does, and without the *WithFlags methods those get
//   UnknownMethod. Suspend and Hibernate are followed by the configured
//   PrepareForSleep signals.
// - ListInhibitors lists the configured locks, or answers an error.
// Configure it before the calls; any thread may read the calls.
class TFakeLogind {
 public:
  explicit TFakeLogind(const std::string& address);
  ~TFakeLogind();
  TFakeLogind(const TFakeLogind&) = delete;
  TFakeLogind& operator=(const TFakeLogind&) = delete;

  bool Ready() const { return m_Ready; }

  // The delay lock of Inhibit.
  bool LockTaken() const { return m_LockReadEnd >= 0; }
  // Held while some process still has the write end open.
  bool LockHeld() const;

  // Default: every flag accepted, *WithFlags methods present, and
  // PrepareForSleep(true) then PrepareForSleep(false) after a sleep call.
  void SetAcceptedFlags(uint64_t flags);
  void SetWithFlagsMethods(bool present);
  void SetSleepSignals(std::vector<bool> signals);
  // Answers every power call with this D-Bus error; empty: no such error.
  void SetPowerCallError(std::string name);
  void SetInhibitors(std::vector<TFakeInhibitor> inhibitors);
  // Answers ListInhibitors with this D-Bus error; empty: the list.
  void SetListInhibitorsError(std::string name);
  // Sends PrepareForSleep(starting) from the fake's thread.
  void EmitPrepareForSleep(bool starting);

  std::vector<TLogindCall> Calls() const;
  // Waits until at least count power or Inhibit calls arrived; false after the limit.
  bool WaitForCalls(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  static int OnCall(sd_bus_message* m, void* self, sd_bus_error* error);
  int HandleInhibit(sd_bus_message* m);
  int HandlePowerCall(sd_bus_message* m, const std::string& method);
  int HandleListInhibitors(sd_bus_message* m);
  void Loop();

  sd_bus* m_Bus = nullptr;  // used on m_Thread only, after the constructor
  bool m_Ready = false;
  std::atomic<int> m_LockReadEnd{-1};
  std::atomic<bool> m_AnnounceShutdown{false};
  std::atomic<bool> m_Quit{false};

  mutable TMutex m_Lock;
  mutable std::condition_variable m_CallsChanged;
  uint64_t m_AcceptedFlags NODRIX_GUARDED_BY(m_Lock) = ~uint64_t{0};
  bool m_WithFlagsMethods NODRIX_GUARDED_BY(m_Lock) = true;
  std::vector<bool> m_SleepSignals NODRIX_GUARDED_BY(m_Lock){true, false};
  std::vector<bool> m_PendingSignals NODRIX_GUARDED_BY(m_Lock);
  std::string m_PowerCallError NODRIX_GUARDED_BY(m_Lock);
  std::vector<TLogindCall> m_Calls NODRIX_GUARDED_BY(m_Lock);
  std::vector<TFakeInhibitor> m_Inhibitors NODRIX_GUARDED_BY(m_Lock);
  std::string m_ListInhibitorsError NODRIX_GUARDED_BY(m_Lock);

  std::thread m_Thread;
};
