#pragma once

#include <systemd/sd-bus.h>

#include <memory>
#include <string>

// systemd-logind's names on the bus.
inline constexpr const char* kLogin1Service = "org.freedesktop.login1";
inline constexpr const char* kLogin1Path = "/org/freedesktop/login1";
inline constexpr const char* kLogin1Manager = "org.freedesktop.login1.Manager";

struct TBusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using TBusPtr = std::unique_ptr<sd_bus, TBusCloser>;

struct TBusSlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using TBusSlotPtr = std::unique_ptr<sd_bus_slot, TBusSlotUnref>;

// An sd_bus_error that frees itself.
struct TBusError {
  sd_bus_error m_Error = SD_BUS_ERROR_NULL;
  TBusError() = default;
  ~TBusError() { sd_bus_error_free(&m_Error); }
  TBusError(const TBusError&) = delete;
  TBusError& operator=(const TBusError&) = delete;

  bool Is(const char* name) const { return sd_bus_error_has_name(&m_Error, name) != 0; }
  // "name: message", or the errno text of r when the error carries no name.
  std::string Text(int r) const;
};

// A bus client connection: the system bus for an empty address, else the bus
// at that D-Bus address ("unix:path=..."). Returns a negative errno on
// failure and leaves bus empty.
int OpenBus(const std::string& address, TBusPtr& bus);
