/*
 * Opens sd-bus client connections and turns sd-bus failures into text for the log.
 */
#include "platform/linux/LogindBus.h"

#include <cstring>

std::string TBusError::Text(int r) const {
  if (sd_bus_error_is_set(&m_Error)) {
    return std::string(m_Error.name) + ": " + (m_Error.message ? m_Error.message : "");
  }
  return std::strerror(r < 0 ? -r : r);
}

int OpenBus(const std::string& address, TBusPtr& bus) {
  sd_bus* raw = nullptr;
  int r = 0;
  if (address.empty()) {
    r = sd_bus_open_system(&raw);
  } else {
    r = sd_bus_new(&raw);
    if (r >= 0) {
      r = sd_bus_set_address(raw, address.c_str());
    }
    if (r >= 0) {
      r = sd_bus_set_bus_client(raw, 1);
    }
    if (r >= 0) {
      r = sd_bus_start(raw);
    }
  }
  if (r < 0) {
    // A partly built connection is released, and bus is reset only on success, so on failure it
    // keeps whatever it held.
    sd_bus_flush_close_unref(raw);
    return r;
  }
  bus.reset(raw);
  return 0;
}
