#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>

// Listens on the system bus for logind's PrepareForShutdown(true) and holds a
// "delay" inhibitor lock meanwhile, so the service gets to stop in order
// before the machine goes down. Single-threaded: the service host's loop
// polls Fd() and calls Process().
class TLogindShutdownWatch {
 public:
  TLogindShutdownWatch() = default;
  ~TLogindShutdownWatch();
  TLogindShutdownWatch(const TLogindShutdownWatch&) = delete;
  TLogindShutdownWatch& operator=(const TLogindShutdownWatch&) = delete;

  // Connects and subscribes. False, with the reason, when no system bus is
  // reachable (build machines, containers).
  bool Connect(std::string& reason);
  // Whether the delay lock was granted (logind may refuse or be absent).
  bool HoldsInhibitor() const { return m_InhibitorFd >= 0; }

  int Fd() const;
  short PollEvents() const;
  // Milliseconds until the bus wants Process() called anyway, -1 for none.
  int PollTimeoutMs() const;
  // Handles what arrived. True once a shutdown was announced. A broken bus
  // connection raises std::runtime_error.
  bool Process();
  // Lets the shutdown go on.
  void ReleaseInhibitor();

 private:
  static int OnPrepareForShutdown(sd_bus_message* message, void* self, sd_bus_error* error);
  void TakeInhibitor();

  sd_bus* m_Bus = nullptr;
  sd_bus_slot* m_Match = nullptr;
  int m_InhibitorFd = -1;
  bool m_ShutdownAnnounced = false;
};
